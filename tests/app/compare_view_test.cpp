// The Compare view in real headless frames: its panes, the shared zoom and pan, the focus, the
// pictures it draws (preview, thumbnail, crop) and what it shows for a photo whose preview
// failed.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/views/compare.hpp"
#include "icons.hpp"
#include "support/gate.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "draw_bounds.hpp"
#include "view_host.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_compare_view_test {

namespace {

namespace fs = std::filesystem;
using app::App;
using orva::shell::Rect;
using ImageResult = std::variant<decoder::PixelImage, std::string>;

constexpr Rect kArea{100, 50, 1000, 600};
constexpr float kPicturesBottom = kArea.y + kArea.h - 30;

std::vector<fs::path> photos(std::size_t n, const std::string& folder = "/shoot") {
    std::vector<fs::path> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(fs::path(folder) / ("IMG_" + std::to_string(i) + ".jpg"));
    return out;
}

orva::shell::Texture texture(orva::shell::Context& ctx, const std::string& name, int w, int h) {
    return ctx.load_texture(name, orva::shell::RgbaImage{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4, 200)});
}

// An image drawn with one texture: its corners and texture coordinates.
struct Quad {
    ImVec2 min, max, uv_min, uv_max;
    float cx() const { return (min.x + max.x) / 2; }
    float cy() const { return (min.y + max.y) / 2; }
    float w() const { return max.x - min.x; }
    float h() const { return max.y - min.y; }
};

// Every quad of the last frame drawn with the texture.
std::vector<Quad> quads(const ImDrawData* data, const void* texture) {
    std::vector<Quad> out;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback || cmd.TextureId != texture) continue;
            for (unsigned i = 0; i + 6 <= cmd.ElemCount; i += 6) {
                const draw_bounds::Bounds b =
                    draw_bounds::of_indices(list, cmd.VtxOffset, cmd.IdxOffset + i, cmd.IdxOffset + i + 6);
                const Quad q{b.min, b.max, b.uv_min, b.uv_max};
                out.push_back(q);
            }
        }
    }
    return out;
}

bool inside(const Quad& q, const Rect& r) {
    return q.min.x >= r.x - 0.01f && q.max.x <= r.right() + 0.01f && q.min.y >= r.y - 0.01f && q.max.y <= r.bottom() + 0.01f;
}

// Preview decodes by photo: counted, and answered with `answer` (a held gate keeps them pending).
class FakeDecoder {
public:
    int calls(const fs::path& p) {
        std::lock_guard lock(state_->mutex);
        return state_->calls[p];
    }
    work::ImageLoader loader(std::function<ImageResult(const fs::path&)> answer, testing_support::Gate::Pass pass) {
        return [state = state_, answer = std::move(answer), pass](const fs::path& p) {
            {
                std::lock_guard lock(state->mutex);
                ++state->calls[p];
            }
            pass();
            return answer(p);
        };
    }

private:
    struct State {
        std::mutex mutex;
        std::map<fs::path, int> calls;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

class CompareView : public ::testing::Test {
protected:
    CompareView() : a(host.app()), ctx(host.ctx()) {
        host.show([](App& app, orva::shell::Context& c) { app::compare_view(app, c, kArea); });
        // Unless a test says otherwise, preview decodes stay pending.
        a.preview_loader = decoder.loader([](const fs::path&) { return ImageResult(std::string("held")); }, held.pass());
    }

    void enter(std::vector<fs::path> list, std::size_t panes, std::size_t first = 0, std::size_t focused = 0) {
        a.displayed = list;
        a.current_index = 0;
        a.compare_list = std::move(list);
        a.compare_panes = panes;
        a.compare_first = first;
        a.compare_focused = focused;
        a.view_mode = model::ViewMode::Compare;
    }
    std::optional<Rect> noted(const std::string& key) { return ctx.noted_item(key); }
    void frame() { host.h.frame(); }
    // Presses at `from`, moves by `first` then by `second` (each a frame), releases.
    void drag(ImVec2 from, ImVec2 first, ImVec2 second) {
        host.h.move_mouse(from.x, from.y);
        frame();
        host.h.mouse_button(0, true);
        frame();
        host.h.move_mouse(from.x + first.x, from.y + first.y);
        frame();
        host.h.move_mouse(from.x + first.x + second.x, from.y + first.y + second.y);
        frame();
        host.h.mouse_button(0, false);
        frame();
    }
    void wheel(ImVec2 at, float steps) {
        host.h.move_mouse(at.x, at.y);
        frame();
        ImGui::GetIO().MouseWheel = steps;
        frame();
    }

    app_ui::ViewHost host;
    App& a;
    orva::shell::Context& ctx;
    FakeDecoder decoder;
    testing_support::Gate held;
};

const ImVec2 kInArea(kArea.x + 300, kArea.y + 300);

}  // namespace

TEST_F(CompareView, FewerThanTwoPhotosGoBackToTheGridAndDrawNothing) {
    for (std::size_t n : {0u, 1u}) {
        SCOPED_TRACE(n);
        enter(photos(n), 2);
        frame();
        EXPECT_EQ(a.view_mode, model::ViewMode::Grid);
        EXPECT_FALSE(noted("compare/area"));
        EXPECT_FALSE(noted("compare/pane/0"));
        EXPECT_TRUE(a.preview_pending.empty());
    }
}

TEST_F(CompareView, PanesSplitTheAreaFromTheFirstVisiblePhoto) {
    struct Case {
        std::size_t photos, panes, first;
        std::size_t drawn;  // panes drawn, from the left; the others are skipped
        float width;
    };
    const Case cases[] = {
        {6, 4, 0, 4, 244},           // (1000 − 3 × 8) / 4
        {3, 4, 0, 3, 328},           // a short list: fewer, wider panes
        {6, 4, 2, 4, 244},           // panes from the third photo on
        {6, 2, 5, 1, 496},           // the first visible photo is the last: one pane left empty
        {2, 2, 1, 1, 496},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.photos << " photos, " << c.panes << " panes from " << c.first);
        const std::vector<fs::path> list = photos(c.photos, "/case" + std::to_string(k++));
        enter(list, c.panes, c.first);
        a.preview_pending.clear();
        frame();
        EXPECT_EQ(a.view_mode, model::ViewMode::Compare);
        const std::size_t n = std::min(c.panes, c.photos);
        for (std::size_t i = 0; i < n; ++i) {
            const std::optional<Rect> pane = noted("compare/pane/" + std::to_string(i));
            ASSERT_EQ(pane.has_value(), i < c.drawn) << "pane " << i;
            if (!pane) continue;
            EXPECT_FLOAT_EQ(pane->w, c.width);
            EXPECT_FLOAT_EQ(pane->x, kArea.x + static_cast<float>(i) * (c.width + 8));
            EXPECT_FLOAT_EQ(pane->y, kArea.y);
            EXPECT_FLOAT_EQ(pane->bottom(), kPicturesBottom);
        }
        EXPECT_FALSE(noted("compare/pane/" + std::to_string(n)));
        // Each drawn pane asks for its own photo's preview, and only those do.
        base::PathSet asked(list.begin() + static_cast<std::ptrdiff_t>(c.first),
                            list.begin() + static_cast<std::ptrdiff_t>(c.first + c.drawn));
        EXPECT_EQ(a.preview_pending, asked);
    }
}

TEST_F(CompareView, WheelZoomsOnlyOverTheAreaWithinOneAndTwenty) {
    struct Case {
        float start;
        ImVec2 pointer;
        float steps;
        float zoom;
    };
    const Case cases[] = {
        {1.0f, kInArea, 1.0f, std::exp(0.25f)},  // away from the user zooms in
        {2.0f, kInArea, -1.0f, 2.0f * std::exp(-0.25f)},
        {1.0f, kInArea, -3.0f, 1.0f},
        {19.0f, kInArea, 2.0f, 20.0f},
        {2.0f, ImVec2(kArea.x - 40, kArea.y + 100), 1.0f, 2.0f},  // beside the area
        {2.0f, ImVec2(kArea.x + 200, kArea.bottom() + 40), 1.0f, 2.0f},
    };
    enter(photos(2), 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "from " << c.start << " by " << c.steps << " at " << c.pointer.x << ","
                                          << c.pointer.y);
        a.loupe_zoom = c.start;
        wheel(c.pointer, c.steps);
        EXPECT_NEAR(a.loupe_zoom, c.zoom, 1e-4);
    }
}

TEST_F(CompareView, DragPansOnlyAboveZoomOne) {
    struct Case {
        float zoom;
        bool pans;
    };
    const Case cases[] = {{1.0f, false}, {1.0005f, false}, {1.002f, true}, {3.0f, true}};
    enter(photos(2), 2);
    float x = kInArea.x;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        a.loupe_zoom = c.zoom;
        a.loupe_pan = {0, 0};
        // Each drag starts elsewhere: two presses at one place in quick succession would be
        // a double-click.
        drag(ImVec2(x += 60, kInArea.y), ImVec2(10, 0), ImVec2(20, 20));
        EXPECT_FLOAT_EQ(a.loupe_zoom, c.zoom);
        EXPECT_FLOAT_EQ(a.loupe_pan[0], c.pans ? 30.0f : 0.0f);
        EXPECT_FLOAT_EQ(a.loupe_pan[1], c.pans ? 20.0f : 0.0f);
    }
}

TEST_F(CompareView, DoubleClickResetsZoomAndPan) {
    enter(photos(3), 3);
    a.loupe_zoom = 3.0f;
    a.loupe_pan = {40.0f, -10.0f};
    host.h.click(kInArea.x, kInArea.y);
    EXPECT_FLOAT_EQ(a.loupe_zoom, 3.0f);  // one click is not a reset
    host.h.click(kInArea.x, kInArea.y);
    EXPECT_FLOAT_EQ(a.loupe_zoom, 1.0f);
    EXPECT_FLOAT_EQ(a.loupe_pan[0], 0.0f);
    EXPECT_FLOAT_EQ(a.loupe_pan[1], 0.0f);
}

TEST_F(CompareView, ClickFocusesThePaneUnderThePointerAndItsPhotoBecomesCurrent) {
    const std::vector<fs::path> list = photos(3);
    struct Case {
        const char* where;
        ImVec2 at;
        std::size_t focus;
    };
    const float w = 328;  // three panes over 1000 points
    const Case cases[] = {
        {"third pane", ImVec2(kArea.x + 2 * (w + 8) + 20, kArea.y + 100), 2},
        {"second pane's bottom edge", ImVec2(kArea.x + w + 8 + 5, kPicturesBottom), 1},
        {"caption line under the third pane", ImVec2(kArea.x + 2 * (w + 8) + 20, kPicturesBottom + 14), 0},
        {"gap between the first two panes", ImVec2(kArea.x + w + 4, kArea.y + 100), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        enter(list, 3, 0, 0);
        a.catalog_entries.clear();
        host.h.click(c.at.x, c.at.y);
        EXPECT_EQ(a.compare_focused, c.focus);
        // The per-photo actions act on the focused photo.
        ASSERT_EQ(a.current_photo(), list[c.focus]);
        a.set_rating(4);
        for (std::size_t i = 0; i < list.size(); ++i)
            EXPECT_EQ(a.catalog_entries.contains(list[i]), i == c.focus) << "photo " << i;
        EXPECT_EQ(a.catalog_entries[list[c.focus]].stars, 4);
    }
}

TEST_F(CompareView, PicturesComeFromThePreviewElseTheThumbnailAndMissingPreviewsAreAskedFor) {
    const std::vector<fs::path> list = photos(3);
    enter(list, 3);
    const orva::shell::Texture preview0 = texture(ctx, "preview0", 400, 200);
    const orva::shell::Texture thumb0 = texture(ctx, "thumb0", 400, 200);
    const orva::shell::Texture thumb1 = texture(ctx, "thumb1", 400, 200);
    a.preview_cache.insert(list[0], preview0);
    a.preview_cache.insert("/elsewhere/newer.jpg", texture(ctx, "newer", 4, 4));
    a.thumbnails[list[0]] = thumb0;
    a.thumbnails[list[1]] = thumb1;
    a.crops[list[1]] = model::CropRect{0.25f, 0.0f, 0.75f, 1.0f};
    frame();

    const Rect pane0 = *noted("compare/pane/0"), pane1 = *noted("compare/pane/1");
    const std::vector<Quad> p = quads(host.h.draw_data(), preview0.id());
    ASSERT_EQ(p.size(), 1u);
    EXPECT_TRUE(inside(p[0], pane0));
    EXPECT_TRUE(quads(host.h.draw_data(), thumb0.id()).empty());  // the preview wins
    // Drawing it was a use: it is now more recent than the photo cached after it, which a full
    // cache drops first.
    a.preview_cache.capacity = 2;
    a.preview_cache.insert("/elsewhere/third.jpg", texture(ctx, "third", 4, 4));
    EXPECT_TRUE(a.preview_cache.contains(list[0]));
    EXPECT_FALSE(a.preview_cache.contains("/elsewhere/newer.jpg"));
    a.preview_cache.capacity = 24;

    // The thumbnail stands in, with the crop as texture coordinates: a 200 × 200 square
    // fitted into a 328 × 570 pane.
    const std::vector<Quad> t = quads(host.h.draw_data(), thumb1.id());
    ASSERT_EQ(t.size(), 1u);
    EXPECT_FLOAT_EQ(t[0].uv_min.x, 0.25f);
    EXPECT_FLOAT_EQ(t[0].uv_max.x, 0.75f);
    EXPECT_FLOAT_EQ(t[0].uv_min.y, 0.0f);
    EXPECT_FLOAT_EQ(t[0].uv_max.y, 1.0f);
    EXPECT_NEAR(t[0].w(), 328.0f, 0.01);
    EXPECT_NEAR(t[0].h(), 328.0f, 0.01);
    EXPECT_NEAR(t[0].cx(), pane1.x + pane1.w / 2, 0.01);
    EXPECT_NEAR(t[0].cy(), pane1.y + pane1.h / 2, 0.01);

    EXPECT_FALSE(noted("compare/loading/0"));
    EXPECT_FALSE(noted("compare/loading/1"));
    EXPECT_TRUE(noted("compare/loading/2"));
    EXPECT_EQ(a.preview_pending, (base::PathSet{list[1], list[2]}));
    // The view never fills the cache itself.
    EXPECT_EQ(a.preview_cache.entries.size(), 2u);
}

TEST_F(CompareView, ZoomAndPanMoveThePictureOnlyWhereItOverflowsThePane) {
    struct Case {
        const char* what;
        int tex_w, tex_h;
        model::CropRect crop;
        float zoom;
        float w, h;        // drawn size
        float dx, dy;      // offset of its centre from the pane's
    };
    // Two panes of 496 × 570; the pan is (30, 20) throughout.
    const Case cases[] = {
        {"fitted, the pan is ignored", 400, 100, {}, 1.0f, 496, 124, 0, 0},
        {"wider than the pane only", 400, 100, {}, 3.0f, 1488, 372, 30, 0},
        {"taller than the pane only", 100, 400, {}, 3.0f, 427.5f, 1710, 0, 20},
        {"a crop half as wide", 400, 100, {0.0f, 0.0f, 0.5f, 1.0f}, 1.0f, 496, 248, 0, 0},
    };
    const std::vector<fs::path> list = photos(2);
    enter(list, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const orva::shell::Texture thumb = texture(ctx, c.what, c.tex_w, c.tex_h);
        a.thumbnails[list[0]] = thumb;
        a.crops[list[0]] = c.crop;
        a.loupe_zoom = c.zoom;
        a.loupe_pan = {30.0f, 20.0f};
        frame();
        const Rect pane = *noted("compare/pane/0");
        const std::vector<Quad> q = quads(host.h.draw_data(), thumb.id());
        ASSERT_EQ(q.size(), 1u);
        EXPECT_NEAR(q[0].w(), c.w, 0.01);
        EXPECT_NEAR(q[0].h(), c.h, 0.01);
        EXPECT_NEAR(q[0].cx() - (pane.x + pane.w / 2), c.dx, 0.01);
        EXPECT_NEAR(q[0].cy() - (pane.y + pane.h / 2), c.dy, 0.01);
    }
    // A crop of no width draws no picture.
    const orva::shell::Texture thumb = texture(ctx, "empty crop", 400, 100);
    a.thumbnails[list[0]] = thumb;
    a.crops[list[0]] = model::CropRect{0.5f, 0.0f, 0.5f, 1.0f};
    frame();
    EXPECT_TRUE(quads(host.h.draw_data(), thumb.id()).empty());
}

TEST_F(CompareView, AFailedPreviewWithoutThumbnailShowsItsErrorAndIsNotAskedForAgain) {
    testing_support::TempDir dir;
    const fs::path with_thumb = dir.write("IMG_1.jpg", "not a jpeg");
    const fs::path bare = dir.write("IMG_2.jpg", "not a jpeg either");
    const std::string error = "Not a JPEG file: starts with 0x6e 0x6f";
    testing_support::Gate open(true);
    // The fake runs on pool jobs that may outlive this scope: it owns its answer.
    a.preview_loader = decoder.loader([error](const fs::path&) { return ImageResult(error); }, open.pass());
    const orva::shell::Texture thumb = texture(ctx, "thumb", 300, 200);
    a.thumbnails[with_thumb] = thumb;
    enter({with_thumb, bare}, 2);

    ASSERT_TRUE(testing_support::wait_until([&] {
        frame();
        return a.preview_failures.contains(with_thumb) && a.preview_failures.contains(bare);
    }));
    frame();
    EXPECT_EQ(a.preview_failures.at(bare).error, error);
    // The thumbnail stays where the preview failed.
    EXPECT_EQ(quads(host.h.draw_data(), thumb.id()).size(), 1u);
    EXPECT_FALSE(noted("compare/failed/0"));
    // Without one, the warning and the error take the loading text's place.
    EXPECT_TRUE(noted("compare/failed/1"));
    EXPECT_FALSE(noted("compare/loading/1"));
    const orva::shell::Texture alert = orva::icon_texture("triangle-alert", 22);
    ASSERT_TRUE(alert);
    const std::vector<Quad> icon = quads(host.h.draw_data(), alert.id());
    ASSERT_EQ(icon.size(), 1u);
    EXPECT_TRUE(inside(icon[0], *noted("compare/pane/1")));

    // Asked for frame after frame, it is not decoded again while its file stays as it was...
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_EQ(decoder.calls(bare), 1);
    EXPECT_TRUE(noted("compare/failed/1"));
    // ...and is once the file changed.
    {
        std::ofstream(bare, std::ios::app) << " now longer";
    }
    ASSERT_TRUE(testing_support::wait_until([&] {
        frame();
        return decoder.calls(bare) == 2;
    }));
    // The decode it started is answered before the test ends.
    EXPECT_TRUE(testing_support::wait_until([&] {
        frame();
        return a.preview_pending.empty();
    }));
    EXPECT_EQ(a.preview_failures.at(bare).error, error);
}

}  // namespace app_compare_view_test
