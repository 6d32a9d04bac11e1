// The loupe in real headless frames: the photo it shows, the pictures it picks, zoom and pan,
// the start of the full-size render and the frame it asks for, the overlays and their toggles,
// the zoom bar, and what it shows for a photo whose preview failed.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/views/loupe.hpp"
#include "app/views/loupe_overlays.hpp"
#include "draw_bounds.hpp"
#include "icons.hpp"
#include "theme.hpp"
#include "support/gate.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "view_host.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_loupe_test {

namespace {

namespace fs = std::filesystem;
using app::App;
using orva::shell::Rect;
using std::chrono::milliseconds;
using std::chrono::steady_clock;
using ImageResult = std::variant<decoder::PixelImage, std::string>;

// The area starts away from the origin, so a mix-up of area and screen coordinates shows. Its 1000
// × 600 are the base of the numbers expected in the zoom and pan tests.
constexpr Rect kArea{100, 50, 1000, 600};
const ImVec2 kCentre(kArea.x + kArea.w / 2, kArea.y + kArea.h / 2);

std::vector<fs::path> photos(std::size_t n) {
    std::vector<fs::path> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(fs::path("/shoot") / ("IMG_" + std::to_string(i) + ".jpg"));
    return out;
}

// A plain texture of four bytes a pixel, all 200. w is widened before the product so that it is
// not computed in int. The tests tell textures apart by id, not by content.
orva::shell::Texture texture(orva::shell::Context& ctx, const std::string& name, int w, int h) {
    return ctx.load_texture(name, orva::shell::RgbaImage{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4, 200)});
}

std::shared_ptr<const decoder::PixelImage> image(std::uint32_t w, std::uint32_t h) {
    return std::make_shared<const decoder::PixelImage>(decoder::PixelImage{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4, 90)});
}

// Two calls with the same brightness give equal values, which is how the tests mark a render as
// current or stale.
model::AdjustParams values(float brightness) {
    model::AdjustParams p;
    p.brightness = brightness;
    return p;
}

// The screen box of everything drawn in the last frame with `texture_id`, or none.
std::optional<draw_bounds::Bounds> drawn(const ImDrawData* data, ImTextureID texture_id) {
    // Joins the boxes of all commands with this texture. Only min and max grow; the uv range stays
    // that of the first command, so checks on it suit a picture drawn by one command.
    std::optional<draw_bounds::Bounds> out;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback || cmd.TextureId != texture_id || cmd.ElemCount == 0) continue;
            // Indices count from the command's own vertex offset within the list, so that offset
            // goes along with the index range.
            const draw_bounds::Bounds b = draw_bounds::of_indices(list, cmd.VtxOffset, cmd.IdxOffset, cmd.IdxOffset + cmd.ElemCount);
            if (!out) out = b;
            out->min = ImVec2(std::min(out->min.x, b.min.x), std::min(out->min.y, b.min.y));
            out->max = ImVec2(std::max(out->max.x, b.max.x), std::max(out->max.y, b.max.y));
        }
    }
    return out;
}

// The screen box of the vertices of exactly colour `col` in the last frame, or none.
std::optional<draw_bounds::Bounds> coloured(const ImDrawData* data, ImU32 col) {
    std::optional<draw_bounds::Bounds> out;
    for (int l = 0; l < data->CmdListsCount; ++l)
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
            // Compares alpha too: overlays of one colour but different strength stay apart, and
            // the transparent edge vertices ImGui adds to smoothed shapes are left out.
            if (v.col != col) continue;
            if (!out) out = draw_bounds::Bounds{v.pos, v.pos};
            out->min = ImVec2(std::min(out->min.x, v.pos.x), std::min(out->min.y, v.pos.y));
            out->max = ImVec2(std::max(out->max.x, v.pos.x), std::max(out->max.y, v.pos.y));
        }
    return out;
}

// Draws app::loupe_view in kArea through a headless host. A test sets App state, calls frame, then
// reads the App state again, the rectangles noted under a key, or the draw data. The App's clock
// is replaced by fake_now, while repaint deadlines run on the real steady clock. host is declared
// before a and ctx, which refer into it.
class Loupe : public ::testing::Test {
protected:
    Loupe() : a(host.app()), ctx(host.ctx()) {
        host.show([](App& app, orva::shell::Context& c) { app::loupe_view(app, c, kArea); });
        // Unless a test says otherwise, preview decodes fail at once (held ones would each
        // keep a pool thread).
        a.preview_loader = [](const fs::path&) { return ImageResult(std::string("no preview here")); };
        // Reads fake_now at each call, so moving it takes effect in the next frame.
        a.clock = [this] { return fake_now; };
    }

    // The loupe on photo `i` of `list`, in the Loupe view.
    void show(std::vector<fs::path> list, std::size_t i = 0) {
        // Writes displayed directly, without a folder list, and leaves the band, zoom and
        // loupe_last_path as they were.
        a.displayed = std::move(list);
        a.current_index = i;
        a.view_mode = model::ViewMode::Loupe;
    }
    // Photo 0 of a fresh list with a preview of w × h.
    fs::path with_preview(int w = 1000, int h = 600) {
        // The path is the same at each call. Loops that call this again set zoom and pan
        // themselves, as the App lives on between their cases.
        const fs::path p = photos(1)[0];
        show({p});
        a.preview_cache.insert(p, texture(ctx, "preview", w, h));
        return p;
    }
    std::optional<Rect> noted(const std::string& key) { return ctx.noted_item(key); }
    Rect image_rect() {
        // Not ASSERT, which needs a function returning void; value_or lets the caller go on with
        // an empty rectangle after the failure.
        const std::optional<Rect> r = noted("loupe/image");
        EXPECT_TRUE(r.has_value());
        return r.value_or(Rect{});
    }
    void frame() { host.h.frame(); }
    void wheel(ImVec2 at, float steps) {
        host.h.move_mouse(at.x, at.y);
        frame();
        ImGui::GetIO().MouseWheel = steps;
        frame();
    }
    void drag(ImVec2 from, ImVec2 by) {
        host.h.move_mouse(from.x, from.y);
        frame();
        host.h.mouse_button(0, true);
        frame();
        for (int i = 1; i <= 4; ++i) {
            host.h.move_mouse(from.x + by.x * static_cast<float>(i) / 4, from.y + by.y * static_cast<float>(i) / 4);
            frame();
        }
        host.h.mouse_button(0, false);
        frame();
    }
    // ASSERT leaves only this helper; the test goes on after a missed click with the failure
    // recorded.
    void click(const std::string& key) { ASSERT_TRUE(host.h.click_item(key)) << key; }

    app_ui::ViewHost host;
    App& a;
    orva::shell::Context& ctx;
    testing_support::Gate held;
    steady_clock::time_point fake_now = steady_clock::now();
};

}  // namespace

// ------------------------------------------------------------------------- the photo shown

TEST_F(Loupe, ShowsTheCurrentPhotoOrNothingAtAll) {
    // The band holds photos 2 and 3 and the selection is 1, so the photo shown tells which of the
    // two was used.
    const std::vector<fs::path> list = photos(4);
    const std::vector<fs::path> band = {list[2], list[3]};
    struct Case {
        const char* what;
        std::function<void(App&)> set;
        std::optional<fs::path> shown;
    };
    // A band with photos wins over the selection, and a position past its end falls back to the
    // last one: 9 in a band of two shows list[3]. An empty band counts as none. A selection of 4
    // in a list of four shows nothing instead of wrapping.
    const Case cases[] = {
        {"the selection", [](App& x) { x.current_index = 1; }, list[1]},
        {"the band's photo before the selection", [&](App& x) { x.band_list = band; x.band_position = 0; }, list[2]},
        {"the band's position past its end", [&](App& x) { x.band_list = band; x.band_position = 9; }, list[3]},
        {"an empty band", [](App& x) { x.band_list = std::vector<fs::path>{}; }, list[1]},
        {"the selection past the list", [](App& x) { x.current_index = 4; }, std::nullopt},
        {"no selection", [](App& x) { x.current_index.reset(); }, std::nullopt},
    };
    // Decodes wait at the gate, so a request is still pending when the checks look for it.
    a.preview_loader = [pass = held.pass()](const fs::path&) {
        pass();
        return ImageResult(std::string("held"));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        show(list, 1);
        a.band_list.reset();
        a.band_position = 0;
        // Cleared so that the value found after the frame was written by this frame.
        a.loupe_last_path.reset();
        c.set(a);
        const base::PathSet pending_before = a.preview_pending;
        frame();
        if (!c.shown) {
            // Not even the floating controls.
            EXPECT_FALSE(noted("loupe_minus"));
            EXPECT_FALSE(noted("loupe_t_blur"));
            EXPECT_FALSE(noted("loupe/card"));
            // Nothing asked for. The earlier cases' requests may end meanwhile: on a loaded
            // machine their jobs come to run only once those photos are no longer wanted.
            for (const fs::path& p : a.preview_pending) EXPECT_TRUE(pending_before.contains(p)) << p;
            EXPECT_FALSE(a.loupe_last_path);
            continue;
        }
        EXPECT_TRUE(a.preview_pending.contains(*c.shown));
        // list[1] is shown in two cases, so its summary may already have arrived when it comes up
        // again.
        EXPECT_TRUE(a.info_pending.contains(*c.shown) || a.photo_info.contains(*c.shown));
        EXPECT_EQ(a.loupe_last_path, c.shown);
        EXPECT_TRUE(noted("loupe_minus"));
        EXPECT_TRUE(noted("loupe_t_auto"));
    }
}

TEST_F(Loupe, AnotherPhotoStartsAtFitAndComingBackDoesNotRestoreTheZoom) {
    const std::vector<fs::path> list = photos(2);
    show(list, 0);
    // The first frame records the photo; without it the zoom set next would be reset as for a
    // newly opened photo.
    frame();
    a.loupe_zoom = 4.0f;
    a.loupe_pan = {50.0f, 20.0f};
    frame();
    EXPECT_FLOAT_EQ(a.loupe_zoom, 4.0f) << "the same photo keeps its zoom";
    // Zoom and pan belong to the view and are not kept per photo, so both changes of photo end at
    // fit.
    a.current_index = 1;
    frame();
    EXPECT_FLOAT_EQ(a.loupe_zoom, 1.0f);
    EXPECT_EQ(a.loupe_pan, (std::array<float, 2>{0, 0}));
    a.current_index = 0;
    frame();
    EXPECT_FLOAT_EQ(a.loupe_zoom, 1.0f);
}

TEST_F(Loupe, PicksTheRenderOfTheCurrentValuesThenAutoThenThePreviewThenTheThumbnail) {
    struct Case {
        const char* what;
        bool zero_values;
        bool hi, hi_matches, lo_stale, small_base, auto_on, preview, thumb;
        const char* expect;  // name of the texture drawn, "" for none
        bool loading;        // the loading line over the picture
    };
    // With non-zero values the order is: the full-size render of these values, a small render made
    // now if there is a small copy, a stale small render, a stale full-size one. With all values
    // zero it is Auto if switched on, the preview, then the thumbnail, the one case here with the
    // loading line.
    const Case cases[] = {
        {"full-size render of these values", false, true, true, true, true, true, true, true, "hi", false},
        {"small render made now", false, true, false, false, true, true, true, true, "made", false},
        {"stale small render while no small copy", false, true, false, true, false, true, true, true, "lo", false},
        {"stale full-size render, nothing else", false, true, false, false, false, true, true, true, "hi", false},
        {"all zero: renders ignored, Auto first", true, true, true, true, true, true, true, true, "auto", false},
        {"Auto off: the preview", true, true, true, true, true, false, true, true, "preview", false},
        {"no preview: the thumbnail", true, false, false, false, false, false, false, true, "thumb", true},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A path of its own for each case, since the maps filled below are keyed by path and are
        // not cleared.
        const fs::path p = fs::path("/case") / ("IMG_" + std::to_string(k++) + ".jpg");
        show({p});
        const model::AdjustParams v = values(0.5f);
        if (!c.zero_values) a.develop_values[p] = v;
        a.hi_render_in_flight = true;  // no full-size job from this test
        const auto hi = texture(ctx, "hi", 300, 200), lo = texture(ctx, "lo", 30, 20), au = texture(ctx, "auto", 300, 200),
                   pre = texture(ctx, "preview", 300, 200), th = texture(ctx, "thumb", 150, 100);
        if (c.hi) a.adjusted_hi[p] = {c.hi_matches ? v : values(0.1f), hi};
        if (c.lo_stale) a.adjusted_lo[p] = {values(0.2f), lo};
        if (c.small_base) a.small_base_images[p] = image(30, 20);
        a.auto_textures[p] = app::AutoResult{au, values(0.3f)};
        a.loupe_overlays[3] = c.auto_on;
        if (c.preview) a.preview_cache.insert(p, pre);
        if (c.thumb) a.thumbnails[p] = th;
        frame();
        const std::string expect = c.expect;
        const ImDrawData* data = host.h.draw_data();
        // All five are checked each time, so a second picture drawn under the right one also
        // fails. For the render made in the frame, none of the five may appear.
        EXPECT_EQ(drawn(data, hi.id()).has_value(), expect == "hi");
        EXPECT_EQ(drawn(data, lo.id()).has_value(), expect == "lo");
        EXPECT_EQ(drawn(data, au.id()).has_value(), expect == "auto");
        EXPECT_EQ(drawn(data, pre.id()).has_value(), expect == "preview");
        EXPECT_EQ(drawn(data, th.id()).has_value(), expect == "thumb");
        if (expect == "made") {
            // The new small render has to be stored together with the values it was made from, so
            // that it can be recognised as current.
            ASSERT_TRUE(a.adjusted_lo.contains(p));
            EXPECT_EQ(a.adjusted_lo.at(p).first, v);
            EXPECT_TRUE(drawn(data, a.adjusted_lo.at(p).second.id()).has_value());
        }
        EXPECT_EQ(noted("loupe/loading").has_value(), c.loading);
    }
}

// ------------------------------------------------------------------------ full-size render

TEST_F(Loupe, FullSizeRenderStartsAfterTheQuietTimeAndAsksForThatFrame) {
    struct Case {
        const char* what;
        int rested_ms;
        bool dragging, in_flight, failed, zero;
        bool starts;
        // None where time alone would change nothing: during a drag, with a render in flight, for
        // values that failed or with no adjustment. A frame asked for there would only redraw the
        // same state.
        std::optional<int> repaint_ms;  // the frame asked for, from now
    };
    // The render starts once more than 40 ms have passed since the last change: at 40 the view
    // asks for a frame 1 ms later, at 10 for one 31 ms later, and at 41 it starts.
    const Case cases[] = {
        {"41 ms after the change", 41, false, false, false, false, true, std::nullopt},
        {"40 ms after the change", 40, false, false, false, false, false, 1},
        {"10 ms after the change", 10, false, false, false, false, false, 31},
        {"just changed", 0, false, false, false, false, false, 41},
        {"slider dragged", 100, true, false, false, false, false, std::nullopt},
        {"render in flight", 100, false, true, false, false, false, std::nullopt},
        {"these values failed", 100, false, false, true, false, false, std::nullopt},
        {"all zero", 100, false, false, false, true, false, std::nullopt},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path p = fs::path("/gate") / ("IMG_" + std::to_string(k++) + ".jpg");
        show({p});
        // Eight by six pixels, so the render that is really started has little to do.
        a.base_images[p] = image(8, 6);
        a.develop_values[p] = c.zero ? model::AdjustParams{} : values(0.5f);
        // The failure is stored with the values that failed; as they equal the current ones, the
        // render is not tried again.
        if (c.failed) a.hi_render_failed[p] = values(0.5f);
        a.slider_dragging = c.dragging;
        a.hi_render_in_flight = c.in_flight;
        a.last_develop_change = fake_now - milliseconds(c.rested_ms);
        // The deadline comes from the real clock, read somewhere inside the frame, so it is
        // checked against the moments just before and just after.
        const auto before = steady_clock::now();
        frame();
        const auto after = steady_clock::now();
        EXPECT_EQ(a.hi_render_in_flight, c.starts || c.in_flight);
        const std::optional<steady_clock::time_point> deadline = ctx.repaint_deadline();
        ASSERT_EQ(deadline.has_value(), c.repaint_ms.has_value());
        if (deadline) {
            EXPECT_GE(*deadline, before + milliseconds(*c.repaint_ms));
            EXPECT_LE(*deadline, after + milliseconds(*c.repaint_ms));
        }
        if (c.starts) {
            // Its answer comes back (and ends the render in flight) before the next case.
            ASSERT_TRUE(testing_support::wait_until([&] {
                // The answer is taken in by a frame, so waiting without drawing would not end the
                // render in flight.
                frame();
                return !a.hi_render_in_flight;
            }));
            ASSERT_TRUE(a.adjusted_hi.contains(p));
            EXPECT_EQ(a.adjusted_hi.at(p).first, values(0.5f));
        }
        a.hi_render_in_flight = false;
        a.slider_dragging = false;
    }
}

// Once the slider is let go no input wakes the view, so the frame it asks for has to be the one
// that starts the render.
TEST_F(Loupe, AfterASliderIsLetGoTheFrameItAsksForStartsTheFullSizeRender) {
    const fs::path p = with_preview();
    a.base_images[p] = image(8, 6);
    a.develop_values[p] = values(0.4f);
    a.last_develop_change = fake_now;
    a.slider_dragging = true;  // the drag's last frame
    frame();
    EXPECT_FALSE(a.hi_render_in_flight);
    a.slider_dragging = false;  // let go, no more input
    // 12 ms after the change, the view has to ask for a frame 29 ms later, at 41 ms.
    fake_now += milliseconds(12);
    const auto before = steady_clock::now();
    frame();
    ASSERT_TRUE(ctx.repaint_deadline().has_value()) << "nothing would draw the frame that starts the render";
    EXPECT_FALSE(a.hi_render_in_flight);
    // The wait is measured on the real clock and then added to the fake one, rounded up so that it
    // does not fall short.
    const auto wait = *ctx.repaint_deadline() - before;
    // The frame drawn at that moment finds the quiet time over.
    fake_now += std::chrono::ceil<milliseconds>(wait);
    frame();
    EXPECT_TRUE(a.hi_render_in_flight);
    EXPECT_TRUE(testing_support::wait_until([&] {
        frame();
        return a.adjusted_hi.contains(p);
    }));
}

// ---------------------------------------------------------------------------- zoom and pan

TEST_F(Loupe, WheelZoomKeepsTheImagePointUnderThePointer) {
    struct Case {
        float zoom;
        std::array<float, 2> pan;
        ImVec2 pointer;
        float steps;
    };
    // In the first case the pointer at (900, 200) is at u 0.8 and v 0.25 of the image. One step
    // makes the image about 1284 wide, so its left edge has to move to 900 - 0.8 × 1284, about
    // -127.
    const Case cases[] = {
        {1.0f, {0, 0}, ImVec2(kArea.x + 800, kArea.y + 150), 1.0f},
        {1.0f, {0, 0}, ImVec2(kArea.x + 120, kArea.y + 500), 2.0f},
        {2.0f, {100, -50}, ImVec2(kArea.x + 300, kArea.y + 400), -1.0f},
        {5.0f, {-300, 200}, ImVec2(kArea.x + 650, kArea.y + 220), 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "zoom " << c.zoom << ", " << c.steps << " steps");
        const fs::path p = with_preview(1000, 600);
        // Marks p as the photo already shown; otherwise the view would take it for a new one and
        // reset zoom and pan to fit.
        a.loupe_last_path = p;
        a.loupe_zoom = c.zoom;
        a.loupe_pan = c.pan;
        host.h.move_mouse(c.pointer.x, c.pointer.y);
        frame();
        const Rect r0 = image_rect();
        const float u = (c.pointer.x - r0.x) / r0.w, v = (c.pointer.y - r0.y) / r0.h;
        ImGui::GetIO().MouseWheel = c.steps;
        frame();
        // Each step multiplies the zoom by e to the power 0.25, about 1.28, and the result is held
        // between 1 and 20.
        EXPECT_NEAR(a.loupe_zoom, std::clamp(c.zoom * std::exp(0.25f * c.steps), 1.0f, 20.0f), 1e-4);
        const Rect r1 = image_rect();
        EXPECT_NEAR(r1.x + u * r1.w, c.pointer.x, 0.05);
        EXPECT_NEAR(r1.y + v * r1.h, c.pointer.y, 0.05);
    }
}

TEST_F(Loupe, WheelOutToFitRecentresAndBesideTheAreaNothingHappens) {
    const fs::path p = with_preview(1000, 600);
    a.loupe_last_path = p;
    a.loupe_zoom = 2.0f;
    a.loupe_pan = {200, 100};
    wheel(ImVec2(kArea.x - 50, kArea.y + 100), 1.0f);
    EXPECT_FLOAT_EQ(a.loupe_zoom, 2.0f);
    // Five steps out would give 2 × e^-1.25, about 0.57; the zoom stops at 1, where there is no
    // room left for a pan.
    wheel(ImVec2(kArea.x + 100, kArea.y + 100), -5.0f);
    EXPECT_FLOAT_EQ(a.loupe_zoom, 1.0f);
    EXPECT_EQ(a.loupe_pan, (std::array<float, 2>{0, 0}));
    const Rect r = image_rect();
    EXPECT_FLOAT_EQ(r.x, kArea.x);
    EXPECT_FLOAT_EQ(r.w, kArea.w);
}

TEST_F(Loupe, PanIsClampedPerAxisAndStoredBack) {
    // On each axis the pan may reach half of what the image has beyond the area, or 0 if it has
    // nothing: the square photo at 1.5× is 900 high in an area of 600, so 150.
    struct Case {
        int w, h;  // preview
        float zoom;
        std::array<float, 2> pan, kept;
    };
    const Case cases[] = {
        // 1000 × 600 fits exactly: at 2× there is 500 px across and 300 px down to spare.
        {1000, 600, 2.0f, {9999, -9999}, {500, -300}},
        {1000, 600, 2.0f, {-120, 80}, {-120, 80}},
        {1000, 600, 1.0f, {40, 40}, {0, 0}},
        // A square photo is 600 × 600 at fit: at 1.5× it is 900 wide, narrower than the area.
        {600, 600, 1.5f, {300, 300}, {0, 150}},
        // A stored crop is fitted by its own size: the left half of a 2000 × 600 photo.
        {2000, 600, 2.0f, {-9999, 9999}, {-500, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " at " << c.zoom);
        const fs::path p = with_preview(c.w, c.h);
        // The width of 2000 marks the one case with a crop. The half that is left is 1000 × 600,
        // so the limits equal those of the first case.
        if (c.w == 2000) a.crops[p] = model::CropRect{0.0f, 0.0f, 0.5f, 1.0f};
        a.loupe_last_path = p;
        a.loupe_zoom = c.zoom;
        a.loupe_pan = c.pan;
        frame();
        EXPECT_NEAR(a.loupe_pan[0], c.kept[0], 1e-3);
        EXPECT_NEAR(a.loupe_pan[1], c.kept[1], 1e-3);
        const Rect r = image_rect();
        // The picture's centre has to sit at the clamped pan, so the value drawn and the value
        // stored agree.
        EXPECT_NEAR(r.x + r.w / 2, kCentre.x + c.kept[0], 1e-3);
        EXPECT_NEAR(r.y + r.h / 2, kCentre.y + c.kept[1], 1e-3);
        a.crops.clear();
    }
}

TEST_F(Loupe, DragPansOnlyAboveFitAndDoubleClickFits) {
    struct Case {
        float zoom;
        bool pans;
    };
    // A zoom of 1.0009 is above 1 by a hair and still counts as fit, so a small remainder does not
    // let the image be dragged.
    for (const Case c : {Case{1.0f, false}, Case{1.0009f, false}, Case{3.0f, true}}) {
        SCOPED_TRACE(c.zoom);
        const fs::path p = with_preview(1000, 600);
        a.loupe_last_path = p;
        a.loupe_zoom = c.zoom;
        a.loupe_pan = {0, 0};
        drag(ImVec2(kCentre.x - 100, kCentre.y), ImVec2(80, 60));
        if (c.pans) {
            // Whatever ImGui's drag threshold ate, the image followed the pointer.
            EXPECT_GT(a.loupe_pan[0], 40.0f);
            EXPECT_GT(a.loupe_pan[1], 30.0f);
        } else {
            EXPECT_EQ(a.loupe_pan, (std::array<float, 2>{0, 0}));
        }
    }
    a.loupe_pan = {100, 100};
    host.h.click(kCentre.x, kCentre.y);
    EXPECT_FLOAT_EQ(a.loupe_zoom, 3.0f) << "one click is not a reset";
    host.h.click(kCentre.x, kCentre.y);
    frame();
    EXPECT_FLOAT_EQ(a.loupe_zoom, 1.0f);
    EXPECT_EQ(a.loupe_pan, (std::array<float, 2>{0, 0}));
}

TEST_F(Loupe, TheZoomBarAndTheStripTakeTheirClicksOverTheImage) {
    const fs::path p = with_preview(1000, 600);  // covers the whole area at fit
    frame();
    // At fit the image covers the area, so each control lies over it and a click that got through
    // would reach the photo.
    const Rect img = image_rect();
    for (const char* id : {"loupe_minus", "loupe_fit", "loupe_plus", "loupe_t_blur", "loupe_t_auto"}) {
        const std::optional<Rect> r = noted(id);
        ASSERT_TRUE(r) << id;
        EXPECT_TRUE(r->x >= img.x && r->right() <= img.right() && r->y >= img.y && r->bottom() <= img.bottom()) << id;
    }
    // Places are measured from the area's edges: (958, 606) for the minus button, and (986, 142)
    // for the third row of the strip, rows being 38 apart.
    EXPECT_EQ(*noted("loupe_minus"), (Rect{kArea.right() - 142, kArea.bottom() - 44, 24, 24}));
    EXPECT_EQ(*noted("loupe_t_under"), (Rect{kArea.right() - 114, kArea.y + 16 + 2 * 38, 98, 30}));

    click("loupe_minus");
    EXPECT_FLOAT_EQ(a.loupe_zoom, 1.0f) << "no further out than fit";
    // 1.18 to the power 20 is about 27, so the last clicks run into the limit of 20.
    for (int i = 0; i < 20; ++i) {
        click("loupe_plus");
        frame();  // clicks far apart: no double-click on anything
    }
    EXPECT_FLOAT_EQ(a.loupe_zoom, 20.0f);
    a.loupe_pan = {300, 100};
    click("loupe_fit");
    EXPECT_FLOAT_EQ(a.loupe_zoom, 1.0f);
    EXPECT_EQ(a.loupe_pan, (std::array<float, 2>{0, 0}));
    click("loupe_plus");
    EXPECT_NEAR(a.loupe_zoom, 1.18f, 1e-6);

    click("loupe_t_blur");
    click("loupe_t_auto");
    EXPECT_EQ(a.loupe_overlays, (std::array<bool, 4>{true, false, false, true}));
    click("loupe_t_blur");
    EXPECT_EQ(a.loupe_overlays, (std::array<bool, 4>{false, false, false, true}));
    EXPECT_NEAR(a.loupe_zoom, 1.18f, 1e-6) << "the strip's quick clicks are no double-click on the photo";
}

TEST_F(Loupe, CropModeShowsTheWholeFrameWithoutWheelPanOrDoubleClickButWithTheZoomBar) {
    const fs::path p = with_preview(1000, 600);
    a.crops[p] = model::CropRect{0.25f, 0.25f, 0.75f, 0.75f};
    frame();
    const auto preview = a.preview_cache.get(p);
    ASSERT_TRUE(drawn(host.h.draw_data(), preview.id()));
    // Outside the crop tool only the stored crop's part of the texture is drawn, so the texture
    // coordinates begin at 0.25.
    EXPECT_NEAR(drawn(host.h.draw_data(), preview.id())->uv_min.x, 0.25f, 1e-6);
    EXPECT_TRUE(noted("loupe/card"));

    // With the tool open the same texture runs from 0 to 1: the stored crop is not applied to the
    // picture.
    a.start_crop();
    frame();
    const draw_bounds::Bounds whole = *drawn(host.h.draw_data(), preview.id());
    EXPECT_FLOAT_EQ(whole.uv_min.x, 0.0f);
    EXPECT_FLOAT_EQ(whole.uv_max.y, 1.0f);
    EXPECT_FALSE(noted("loupe/card"));
    wheel(kCentre, 2.0f);
    EXPECT_FLOAT_EQ(a.loupe_zoom, 1.0f);
    click("loupe_plus");
    EXPECT_NEAR(a.loupe_zoom, 1.18f, 1e-6);
    // The zoom of 1.18 matters: above fit a drag would normally pan, so the zero pan comes from
    // the crop tool.
    drag(kCentre, ImVec2(100, 80));
    EXPECT_EQ(a.loupe_pan, (std::array<float, 2>{0, 0}));
    host.h.click(kCentre.x, kCentre.y);
    host.h.click(kCentre.x, kCentre.y);
    EXPECT_NEAR(a.loupe_zoom, 1.18f, 1e-6);
}

// -------------------------------------------------------------------------------- overlays

TEST(LoupeOverlayAlpha, ClippingAndBlurAtTheirThresholds) {
    struct Clip {
        std::uint8_t share, alpha;
    };
    // Shares up to 50 paint nothing; 51 starts at 60 and the strength rises to 220 at 255. 52
    // still gives 60.
    for (const Clip c : {Clip{0, 0}, Clip{50, 0}, Clip{51, 60}, Clip{52, 60}, Clip{153, 150}, Clip{221, 210}, Clip{255, 220}})
        EXPECT_EQ(app::clipping_alpha(c.share), c.alpha) << int(c.share);
    struct Blur {
        float sharpness;
        std::uint8_t alpha;
    };
    // The strength falls from 180 at sharpness 0 to 0 at 0.28, with 90 halfway at 0.14. Just below
    // 0.28 it is still 0, a negative value is held at 180, and NaN paints nothing.
    const Blur blurs[] = {
        {0.28f, 0},  {0.9f, 0}, {std::nextafter(0.28f, 0.0f), 0}, {0.14f, 90},
        {0.0f, 180}, {-1.0f, 180}, {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Blur b : blurs) EXPECT_EQ(app::blur_alpha(b.sharpness), b.alpha) << b.sharpness;
}

TEST_F(Loupe, OverlaysPaintTheirCellsOverTheWholeFrameOnly) {
    const fs::path p = with_preview(1000, 600);
    // Two cells side by side: the left one clipped both ways, the right one in the shadows only.
    a.clipping_grids[p] = decoder::ClippingGrid{2, 1, {255, 50}, {255, 152}};
    // One column of two rows: the upper is sharper than 0.28 and stays unpainted, the lower at 0
    // gets the full 180.
    a.sharpness_grids[p] = decoder::SharpnessGrid{1, 2, {0.5f, 0.0f}};
    // The alphas follow from the grid: a share of 255 gives 220 and the right cell's shadow share
    // of 152 gives 149, while its highlight share of 50 gives none.
    const ImU32 white = IM_COL32(255, 255, 255, 220), black = IM_COL32(0, 0, 0, 149);
    const ImU32 blur = (orva::slot_color(29) & ~IM_COL32_A_MASK) | (ImU32{180} << IM_COL32_A_SHIFT);
    const Rect left{kArea.x, kArea.y, 500, 600}, right{kArea.x + 500, kArea.y, 500, 600}, bottom{kArea.x, kArea.y + 300, 1000, 300};
    auto covers = [](const std::optional<draw_bounds::Bounds>& b, const Rect& r) {
        return b && std::fabs(b->min.x - r.x) < 0.01f && std::fabs(b->min.y - r.y) < 0.01f &&
               std::fabs(b->max.x - r.right()) < 0.01f && std::fabs(b->max.y - r.bottom()) < 0.01f;
    };
    struct Case {
        const char* what;
        std::array<bool, 4> toggles;
        bool cropped, crop_mode;
        bool white, black, blur;
    };
    // The grids describe the whole photo, so their cells would not line up with a cropped picture;
    // the crop tool shows the whole frame and brings them back.
    const Case cases[] = {
        {"all off", {false, false, false, false}, false, false, false, false, false},
        {"highs and lows: the highlight first", {false, true, true, false}, false, false, true, true, false},
        {"lows only", {false, false, true, false}, false, false, false, true, false},
        {"blur", {true, false, false, false}, false, false, false, false, true},
        {"a stored crop hides them", {true, true, true, false}, true, false, false, false, false},
        {"crop mode shows them", {true, true, true, false}, true, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        a.loupe_overlays = c.toggles;
        a.crops.clear();
        a.cancel_crop();
        if (c.cropped) a.crops[p] = model::CropRect{0.1f, 0.1f, 0.9f, 0.9f};
        if (c.crop_mode) a.start_crop();
        frame();
        const ImDrawData* data = host.h.draw_data();
        EXPECT_EQ(covers(coloured(data, white), left), c.white);
        // covers is also false for paint in the wrong place, so this second check is what proves
        // that nothing has the colour when none is expected.
        EXPECT_EQ(coloured(data, white).has_value(), c.white);
        EXPECT_EQ(covers(coloured(data, black), right), c.black);
        EXPECT_EQ(coloured(data, black).has_value(), c.black);
        // Lows alone paint the left cell black as well (its shadow share is 255).
        EXPECT_EQ(covers(coloured(data, IM_COL32(0, 0, 0, 220)), left), c.toggles[2] && !c.toggles[1]);
        EXPECT_EQ(covers(coloured(data, blur), bottom), c.blur);
    }
}

// ---------------------------------------------------------------------------- failed preview

TEST_F(Loupe, AFailedPreviewShowsItsErrorInsteadOfLoadingForever) {
    testing_support::TempDir dir;
    // One photo has a thumbnail and the other has no picture at all, which are the two forms of
    // the failure: a small notice with the thumbnail kept, and a larger one by itself.
    const fs::path with_thumb = dir.write("IMG_1.jpg", "not a jpeg");
    const fs::path bare = dir.write("IMG_2.jpg", "not a jpeg either");
    const std::string error = "Not a JPEG file: starts with 0x6e 0x6f";
    a.preview_loader = [error](const fs::path&) { return ImageResult(error); };
    const orva::shell::Texture thumb = texture(ctx, "thumb", 300, 200);
    a.thumbnails[with_thumb] = thumb;
    // The icons are asked for in two sizes, 14 and 22, so their ids can be found in the draw data
    // and tell the two notices apart.
    const orva::shell::Texture alert = orva::icon_texture("triangle-alert", 14);
    const orva::shell::Texture big_alert = orva::icon_texture("triangle-alert", 22);

    for (const fs::path& p : {with_thumb, bare}) {
        SCOPED_TRACE(p.filename().string());
        show({with_thumb, bare}, p == bare ? 1 : 0);
        frame();
        EXPECT_TRUE(noted("loupe/loading")) << "while the decode runs";
        ASSERT_TRUE(testing_support::wait_until([&] {
            frame();
            return a.preview_failures.contains(p);
        }));
        // More frames show that the failure lasts and does not start another round of loading.
        for (int i = 0; i < 3; ++i) frame();
        EXPECT_FALSE(noted("loupe/loading"));
        ASSERT_TRUE(noted("loupe/failed"));
        const ImDrawData* data = host.h.draw_data();
        if (p == with_thumb) {
            EXPECT_TRUE(drawn(data, thumb.id()).has_value()) << "the thumbnail stays in place";
            ASSERT_TRUE(alert);
            EXPECT_TRUE(drawn(data, alert.id()).has_value());
            EXPECT_LE(noted("loupe/failed")->bottom(), kArea.bottom() - 40 + 0.01f);
        } else {
            ASSERT_TRUE(big_alert);
            EXPECT_TRUE(drawn(data, big_alert.id()).has_value());
            EXPECT_TRUE(noted("loupe_minus")) << "the controls stay";
        }
    }
}

// -------------------------------------------------------------------------------- info card

TEST(LoupeInfoCard, CameraAndExposureLinesInBothLanguages) {
    info::PhotoInfo full;
    full.camera = "Canon EOS R5";
    full.lens = "RF 24-70mm F2.8 L";
    full.iso = 400;
    full.f_number = 2.8;
    full.shutter = "1/250";
    full.focal_length = 50.0;
    info::PhotoInfo camera_only;
    camera_only.camera = "Canon EOS R5";
    camera_only.lens = "";
    info::PhotoInfo lens_and_some;
    lens_and_some.lens = "XF 23mm";
    lens_and_some.f_number = 11.0;
    // Rounded to whole millimetres, 24 here, while the aperture keeps its one decimal even for
    // 11.0.
    lens_and_some.focal_length = 23.6;
    struct Case {
        const char* what;
        const info::PhotoInfo& info;
        orva::Language lang;
        const char* camera;
        const char* exposure;
    };
    const Case cases[] = {
        {"all, French", full, orva::Language::Fr, "Canon EOS R5 · RF 24-70mm F2.8 L", "ISO 400 · f/2,8 · 1/250 · 50 mm"},
        {"all, English", full, orva::Language::En, "Canon EOS R5 · RF 24-70mm F2.8 L", "ISO 400 · f/2.8 · 1/250 · 50 mm"},
        {"camera with an empty lens", camera_only, orva::Language::Fr, "Canon EOS R5", ""},
        {"lens, aperture and length", lens_and_some, orva::Language::Fr, "XF 23mm", "f/11,0 · 24 mm"},
        {"nothing known", info::PhotoInfo{}, orva::Language::En, "", ""},
    };
    for (const Case& c : cases) {
        orva::set_language(c.lang);
        EXPECT_EQ(app::loupe_camera_line(c.info), c.camera) << c.what;
        EXPECT_EQ(app::loupe_exposure_line(c.info), c.exposure) << c.what;
    }
    // The language outlives this test and the last case leaves it in English, so it is set to
    // French at the end.
    orva::set_language(orva::Language::Fr);
}

TEST_F(Loupe, InfoCardGrowsByEachLineKnown) {
    const fs::path p = with_preview();
    a.photo_info.erase(p);
    a.info_pending.insert(p);  // the summary stays on its way
    frame();
    const Rect bare = *noted("loupe/card");
    EXPECT_EQ(bare.x, kArea.x + 16);
    EXPECT_EQ(bare.y, kArea.y + 16);
    info::PhotoInfo info;
    info.camera = "Nikon Z 8";
    a.photo_info[p] = info;
    frame();
    const Rect with_camera = *noted("loupe/card");
    info.iso = 64;
    a.photo_info[p] = info;
    frame();
    const Rect with_both = *noted("loupe/card");
    // Each line adds its height and its gap (4 above the camera, 3 above the exposure).
    EXPECT_GT(with_camera.h, bare.h + 4);
    EXPECT_GT(with_both.h, with_camera.h + 3);
    // The exposure line has to add less height than the camera line, so the two cannot simply be
    // given the same space.
    EXPECT_LT(with_both.h - with_camera.h, with_camera.h - bare.h);
}

TEST_F(Loupe, WithoutACameraLineTheExposureLineTakesItsPlace) {
    const fs::path p = with_preview();
    // The lowest point of the card's secondary text: the exposure line's glyphs, the lowest line.
    const ImU32 secondary = orva::slot_color(20);
    // Looks inside the card only, since the colour may be used elsewhere in the view; the greatest
    // y is the bottom of the lowest line. It reads the last frame's draw data, so it has to be
    // called before the next frame.
    auto exposure_bottom = [&](const Rect& card) {
        std::optional<float> bottom;
        const ImDrawData* data = host.h.draw_data();
        for (int l = 0; l < data->CmdListsCount; ++l)
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
                if (v.col == secondary && v.pos.x >= card.x && v.pos.x <= card.right() && v.pos.y >= card.y &&
                    v.pos.y <= card.bottom())
                    bottom = std::max(bottom.value_or(v.pos.y), v.pos.y);
        return bottom;
    };
    a.photo_info[p] = info::PhotoInfo{};
    frame();
    const Rect bare = *noted("loupe/card");
    info::PhotoInfo info;
    info.iso = 64;
    a.photo_info[p] = info;
    frame();
    const Rect alone = *noted("loupe/card");
    const std::optional<float> alone_bottom = exposure_bottom(alone);
    info.camera = "Nikon Z 8";
    a.photo_info[p] = info;
    frame();
    const Rect below_camera = *noted("loupe/card");
    const std::optional<float> below_bottom = exposure_bottom(below_camera);
    ASSERT_TRUE(alone_bottom && below_bottom);
    // Heights from the card's rule: the name adds its height and 20, the camera line its own and 4.
    const float name_h = bare.h - 20, camera_h = below_camera.h - alone.h - 4;
    // Alone the exposure line sits where the camera line would, 4 below the name; under the
    // camera line it sits 3 below that. Texts are placed on whole points.
    const float camera_place = alone.y + 10 + name_h + 4;
    // Both places are rounded down before the difference is taken, as the texts are: with a camera
    // place of 90.6 and a line height of 15.2, it is 108 - 90 = 18 and not 18.2.
    EXPECT_EQ(*below_bottom - *alone_bottom, std::floor(camera_place + camera_h + 3) - std::floor(camera_place));
}

}  // namespace app_loupe_test
