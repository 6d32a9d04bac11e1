// The crop tool: the rectangle's geometry (hit testing, corner and move drags, the aspect-ratio
// reshape, the minimum size and the photo's edges), and the tool in real headless frames: the
// press-position hit test, the panel's ratio choice and its Clear / Cancel / OK buttons, the
// photo a crop is stored on, and the keys while a text field has focus.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/views/crop_geometry.hpp"
#include "app/views/crop_tool.hpp"
#include "app/views/loupe.hpp"
#include "app_ui.hpp"
#include "draw_bounds.hpp"
#include "imgui_internal.h"
#include "view_host.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_crop_tool_test {

namespace {

using app::App;
using model::CropRect;
using orva::shell::Key;
using orva::shell::Rect;
using Path = std::filesystem::path;

constexpr float kTol = 1e-5f;

void expect_rect(const CropRect& got, const CropRect& want, const std::string& what) {
    EXPECT_NEAR(got.left, want.left, kTol) << what;
    EXPECT_NEAR(got.top, want.top, kTol) << what;
    EXPECT_NEAR(got.right, want.right, kTol) << what;
    EXPECT_NEAR(got.bottom, want.bottom, kTol) << what;
}

// Inside the photo, ordered, and each side at least the minimum.
::testing::AssertionResult sane(const CropRect& c) {
    const bool ok = c.left >= 0.0f && c.top >= 0.0f && c.right <= 1.0f && c.bottom <= 1.0f && c.left < c.right &&
                    c.top < c.bottom && c.right - c.left >= app::kMinCropSide && c.bottom - c.top >= app::kMinCropSide;
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << c.left << ", " << c.top << ", " << c.right << ", " << c.bottom << ")";
}

// ------------------------------------------------------------------------------- geometry

TEST(CropGeometry, DragClampsPerHandle) {
    struct Case {
        const char* what;
        CropRect start;
        std::int8_t handle;
        float dx, dy;
        std::optional<float> ratio;
        CropRect want;
    };
    const CropRect box{0.2f, 0.2f, 0.6f, 0.6f};
    const Case cases[] = {
        {"bottom-right past top-left stops at the minimum", box, app::kCropBottomRight, -0.9f, -0.9f, {},
         {0.2f, 0.2f, 0.25f, 0.25f}},
        {"top-left past bottom-right", box, app::kCropTopLeft, 0.9f, 0.9f, {}, {0.55f, 0.55f, 0.6f, 0.6f}},
        {"top-right past bottom-left", box, app::kCropTopRight, -0.9f, 0.9f, {}, {0.2f, 0.55f, 0.25f, 0.6f}},
        {"bottom-left past top-right", box, app::kCropBottomLeft, 0.9f, -0.9f, {}, {0.55f, 0.2f, 0.6f, 0.25f}},
        {"top-left past the photo's corner", box, app::kCropTopLeft, -0.5f, -0.5f, {}, {0.0f, 0.0f, 0.6f, 0.6f}},
        {"top-right past the photo's corner", box, app::kCropTopRight, 0.5f, -0.5f, {}, {0.2f, 0.0f, 1.0f, 0.6f}},
        {"bottom-left past the photo's corner", box, app::kCropBottomLeft, -0.5f, 0.5f, {}, {0.0f, 0.2f, 0.6f, 1.0f}},
        {"bottom-right past the photo's corner", box, app::kCropBottomRight, 0.5f, 0.5f, {}, {0.2f, 0.2f, 1.0f, 1.0f}},
        {"move stops at the right and bottom edges, size kept", box, app::kCropMove, 0.7f, 0.9f, {},
         {0.6f, 0.6f, 1.0f, 1.0f}},
        {"move stops at the left and top edges", box, app::kCropMove, -0.3f, -0.1f, {}, {0.0f, 0.1f, 0.4f, 0.5f}},
        {"no handle moves nothing", box, app::kCropNone, 0.3f, 0.3f, {}, box},
        // 3:2 photo at 600 × 400, ratio 1:1: normalised height = width × 1.5.
        {"1:1 bottom-right: the width sets the height", box, app::kCropBottomRight, 0.1f, 0.0f, 1.0f,
         {0.2f, 0.2f, 0.7f, 0.95f}},
        {"1:1 top-left: the height clipped at the top gives the width back", box, app::kCropTopLeft, -0.1f, 0.0f, 1.0f,
         {0.2f, 0.0f, 0.6f, 0.6f}},
        // A rectangle on the bottom edge: the height left (0.05) asks a width of 0.033, which
        // grows back to the minimum.
        {"1:1 at the bottom edge keeps the minimum width", {0.0f, 0.95f, 0.5f, 1.0f}, app::kCropBottomRight, 0.0f, 0.0f,
         1.0f, {0.0f, 0.95f, 0.05f, 1.0f}},
        // Stored crops narrower than the minimum, as another program may write them.
        {"a too short rectangle grows away from the dragged corner's edge", {0.5f, 0.01f, 0.52f, 0.03f},
         app::kCropTopLeft, 0.0f, 0.0f, {}, {0.47f, 0.0f, 0.52f, 0.05f}},
        {"a too narrow rectangle at the right edge slides inward", {0.98f, 0.2f, 1.0f, 0.6f}, app::kCropBottomRight,
         0.1f, 0.0f, {}, {0.95f, 0.2f, 1.0f, 0.6f}},
    };
    for (const Case& c : cases)
        expect_rect(app::crop_drag(c.start, c.handle, c.dx, c.dy, c.ratio, 600.0f, 400.0f), c.want, c.what);

    // Nothing changes over a drawn image without area.
    for (const auto& [ws, hs] : {std::pair{0.0f, 400.0f}, std::pair{600.0f, 0.0f}, std::pair{NAN, 400.0f}})
        EXPECT_EQ(app::crop_drag(box, app::kCropBottomRight, 0.1f, 0.1f, 1.0f, ws, hs), box) << ws << " × " << hs;
}

TEST(CropGeometry, RatioPickReshapesFromTheTopLeftCorner) {
    struct Case {
        const char* what;
        CropRect start;
        float ratio;
        CropRect want;
    };
    const float wide = 16.0f / 9.0f;
    const Case cases[] = {
        {"16:9 keeps the corner and the width", {0.1f, 0.1f, 0.5f, 0.5f}, wide, {0.1f, 0.1f, 0.5f, 0.4375f}},
        {"16:9 near the bottom: height clipped, width follows", {0.1f, 0.8f, 0.9f, 0.9f}, wide,
         {0.1f, 0.8f, 0.1f + 400.0f * wide * 0.2f / 600.0f, 1.0f}},
        {"2:3 portrait", {0.0f, 0.0f, 0.2f, 0.2f}, 2.0f / 3.0f, {0.0f, 0.0f, 0.2f, 0.45f}},
        // The example of a 3:2 photo drawn at 600 × 400: a strip on the bottom edge picked 1:1
        // used to come out 0.033 wide.
        {"1:1 on the bottom edge keeps the minimum width", {0.0f, 0.95f, 0.5f, 1.0f}, 1.0f, {0.0f, 0.95f, 0.05f, 1.0f}},
        {"a too narrow strip on the right edge is moved inward, not cut", {0.97f, 0.0f, 1.0f, 0.5f}, 1.0f,
         {0.95f, 0.0f, 1.0f, 0.05f}},
    };
    for (const Case& c : cases) {
        const CropRect got = app::crop_pick_ratio(c.start, c.ratio, 600.0f, 400.0f);
        expect_rect(got, c.want, c.what);
        EXPECT_TRUE(sane(got)) << c.what;
    }
    const CropRect box{0.1f, 0.1f, 0.5f, 0.5f};
    EXPECT_EQ(app::crop_pick_ratio(box, 1.0f, 0.0f, 400.0f), box);
    EXPECT_EQ(app::crop_pick_ratio(box, 0.0f, 600.0f, 400.0f), box);
}

TEST(CropGeometry, HandleUnderThePress) {
    const Rect image{100, 50, 600, 400};
    const CropRect box{0.25f, 0.25f, 0.75f, 0.75f};  // corners (250, 150), (550, 150), (250, 350), (550, 350)
    const CropRect tiny{0.5f, 0.5f, 0.52f, 0.52f};   // corners 12 and 8 px apart
    struct Case {
        const char* what;
        CropRect crop;
        float x, y;
        std::int8_t want;
    };
    const Case cases[] = {
        {"on the top-left corner", box, 250, 150, app::kCropTopLeft},
        {"13.9 px off the top-right corner", box, 550 + 13.9f, 150, app::kCropTopRight},
        {"14 px off a corner, outside", box, 250 - 14.0f, 150, app::kCropNone},
        {"14 px off a corner along the edge: the inside", box, 250 + 14.0f, 150, app::kCropMove},
        {"bottom-left", box, 245, 355, app::kCropBottomLeft},
        {"bottom-right", box, 558, 342, app::kCropBottomRight},
        {"on the left edge between corners", box, 250, 250, app::kCropMove},
        {"inside", box, 400, 250, app::kCropMove},
        {"outside", box, 240, 250, app::kCropNone},
        {"close corners: top-left first", tiny, 406, 254, app::kCropTopLeft},
        {"close corners: top-right before the bottom ones", tiny, 415, 256, app::kCropTopRight},
    };
    for (const Case& c : cases) EXPECT_EQ(app::crop_handle_at(c.crop, image, c.x, c.y), c.want) << c.what;
}

TEST(CropGeometry, RandomDragsAndRatioPicksKeepTheRectangleSane) {
    std::mt19937 rng(20261216u);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_real_distribution<float> move(-1.2f, 1.2f);
    std::uniform_int_distribution<int> pick(0, 5);
    std::uniform_int_distribution<int> handle(0, 4);
    const std::array<std::optional<float>, 6> ratios = {std::nullopt, 1.0f, 1.5f, 2.0f / 3.0f, 4.0f / 3.0f, 16.0f / 9.0f};
    const std::array<std::pair<float, float>, 5> sizes = {
        std::pair{600.0f, 400.0f}, {400.0f, 600.0f}, {1000.0f, 1000.0f}, {1900.0f, 90.0f}, {3.0f, 700.0f}};
    for (int run = 0; run < 400; ++run) {
        // A start inside the photo, sometimes narrower than the minimum (a foreign sidecar).
        const float l = unit(rng) * 0.98f, t = unit(rng) * 0.98f;
        const float max_w = run % 4 == 0 ? 0.02f : 1.0f;
        CropRect c{l, t, std::min(1.0f, l + 0.001f + unit(rng) * max_w), std::min(1.0f, t + 0.001f + unit(rng) * max_w)};
        const auto [ws, hs] = sizes[static_cast<std::size_t>(run) % sizes.size()];
        std::optional<float> ratio;
        for (int step = 0; step < 30; ++step) {
            if (unit(rng) < 0.2f) {
                ratio = ratios[static_cast<std::size_t>(pick(rng))];
                // Free leaves the rectangle as it is, a foreign one too.
                if (!ratio) continue;
                c = app::crop_pick_ratio(c, *ratio, ws, hs);
            } else {
                const float scale = unit(rng) < 0.5f ? 0.05f : 1.0f;
                c = app::crop_drag(c, static_cast<std::int8_t>(handle(rng)), move(rng) * scale, move(rng) * scale, ratio,
                                   ws, hs);
            }
            ASSERT_TRUE(sane(c)) << "run " << run << " step " << step;
        }
    }
}

// ------------------------------------------------------------------------ in headless frames

// Presses at `from`, moves by a small step that stays within ImGui's drag threshold, then goes
// through `path` and releases there. Returns the handle held just before the release.
std::int8_t drag_through(orva::shell::Headless& h, const App& a, ImVec2 from, std::initializer_list<ImVec2> path) {
    h.move_mouse(from.x, from.y);
    h.frame();
    h.mouse_button(0, true);
    h.frame();
    h.move_mouse(from.x + 2, from.y);  // no drag yet
    h.frame();
    for (const ImVec2 q : path) {
        h.move_mouse(q.x, q.y);
        h.frame();
    }
    const std::int8_t held = a.crop_handle;
    h.mouse_button(0, false);
    h.frame();
    return held;
}

// The tool over a 3:2 photo drawn whole at 600 × 400 inside a loupe area, as the loupe hosts it.
class CropToolFrames : public ::testing::Test {
protected:
    static constexpr Rect kArea{0, 0, 1000, 700};
    Rect image{100, 50, 600, 400};

    CropToolFrames() {
        a.folder_photos = {p("a.jpg"), p("b.jpg")};
        a.rebuild_displayed();
        a.view_mode = model::ViewMode::Loupe;
        host.show([this](App& app, orva::shell::Context& ctx) {
            app::crop_overlay(app, ctx, image);
            app::crop_tools(app, ctx, kArea, image);
        });
        host.h.frame();
    }

    static Path p(const std::string& n) { return Path("/shoot") / n; }
    ImVec2 at(float fx, float fy) const { return ImVec2(image.x + image.w * fx, image.y + image.h * fy); }

    void drag(ImVec2 from, std::initializer_list<ImVec2> path) { held_handle = drag_through(host.h, a, from, path); }
    // Lets the tool's panel settle (its row places items with their sizes of the frame before),
    // then clicks the item it noted.
    void click(const std::string& item) {
        host.h.frames(2);
        ASSERT_TRUE(host.h.click_item(item)) << item;
    }

    app_ui::ViewHost host;
    App& a = host.app();
    std::int8_t held_handle = -2;
};

TEST_F(CropToolFrames, HandleChosenAtThePressPosition) {
    a.start_crop();
    const CropRect box{0.25f, 0.25f, 0.75f, 0.75f};  // top-left corner at (250, 150)
    a.crop_rect = box;
    // Pressed 10 px right of the top-left corner; once the drag is reported the pointer lies
    // 30 px away, on the top edge, which would be a move.
    drag(ImVec2(260, 150), {ImVec2(290, 150), ImVec2(300, 150)});
    EXPECT_EQ(held_handle, app::kCropTopLeft);
    expect_rect(a.crop_rect, {0.25f + 40.0f / 600.0f, 0.25f, 0.75f, 0.75f}, "the corner followed the pointer");
    EXPECT_EQ(a.crop_handle, app::kCropNone) << "released";

    // Pressed inside: the whole rectangle moves by the pointer's way since the press.
    a.crop_rect = box;
    drag(at(0.5f, 0.5f), {ImVec2(430, 270), ImVec2(430, 290)});
    EXPECT_EQ(held_handle, app::kCropMove);
    expect_rect(a.crop_rect, {0.3f, 0.35f, 0.8f, 0.85f}, "moved by (30, 40) px");

    // Pressed outside the rectangle and away from its corners: nothing moves, even when the
    // pointer then crosses the rectangle.
    a.crop_rect = box;
    drag(ImVec2(110, 420), {ImVec2(300, 300), ImVec2(400, 250)});
    EXPECT_EQ(held_handle, app::kCropNone);
    EXPECT_EQ(a.crop_rect, box);
}

// The plain rectangles filled in exactly colour `col` in the last frame: each is four vertices
// in a row of the draw list.
std::vector<draw_bounds::Bounds> rects_of(const ImDrawData* data, ImU32 col) {
    std::vector<draw_bounds::Bounds> out;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImVector<ImDrawVert>& v = data->CmdLists[l]->VtxBuffer;
        for (int i = 0; i + 4 <= v.Size; ++i) {
            if (v[i].col != col) continue;
            draw_bounds::Bounds b;
            for (int k = i; k < i + 4; ++k) {
                b.min = ImVec2(std::min(b.min.x, v[k].pos.x), std::min(b.min.y, v[k].pos.y));
                b.max = ImVec2(std::max(b.max.x, v[k].pos.x), std::max(b.max.y, v[k].pos.y));
            }
            out.push_back(b);
            i += 3;
        }
    }
    return out;
}

TEST_F(CropToolFrames, DarkensTheOutsideAndMarksTheCorners) {
    a.start_crop();
    a.crop_rect = {0.25f, 0.25f, 0.75f, 0.5f};  // (250, 150) – (550, 250) on screen
    host.h.frame();
    std::vector<draw_bounds::Bounds> bands = rects_of(host.h.draw_data(), IM_COL32(0, 0, 0, 150));
    ASSERT_EQ(bands.size(), 4u);
    float area = 0;
    for (const draw_bounds::Bounds& b : bands) {
        area += (b.max.x - b.min.x) * (b.max.y - b.min.y);
        // No band reaches into the rectangle.
        EXPECT_TRUE(b.max.x <= 250.01f || b.min.x >= 549.99f || b.max.y <= 150.01f || b.min.y >= 249.99f);
    }
    EXPECT_NEAR(area, 600.0f * 400.0f - 300.0f * 100.0f, 0.5f) << "the photo less the rectangle, once";
}

TEST_F(CropToolFrames, NoEditWithoutDrawnArea) {
    a.start_crop();
    const CropRect box{0.25f, 0.25f, 0.75f, 0.75f};
    a.crop_rect = box;
    for (const Rect flat : {Rect{100, 50, 0, 400}, Rect{100, 50, 600, 0}}) {
        image = flat;
        host.h.frame();
        drag(ImVec2(250, 150), {ImVec2(200, 100), ImVec2(150, 60)});
        click("1:1");
        EXPECT_EQ(a.crop_rect, box);
        EXPECT_EQ(a.crop_ratio, 1.0f) << "the choice itself is kept";
        click("Libre");
    }
}

TEST_F(CropToolFrames, RatioPickOnTheBottomEdgeThenDragStoresASaneCrop) {
    a.start_crop();
    a.crop_rect = {0.0f, 0.95f, 0.5f, 1.0f};
    click("1:1");
    EXPECT_EQ(a.crop_ratio, 1.0f);
    EXPECT_TRUE(sane(a.crop_rect));
    expect_rect(a.crop_rect, {0.0f, 0.95f, 0.05f, 1.0f}, "1:1 picked");
    // The top-left corner dragged up and left, then OK.
    drag(at(0.0f, 0.95f), {ImVec2(80, 420), ImVec2(70, 400)});
    EXPECT_EQ(held_handle, app::kCropTopLeft);
    EXPECT_TRUE(sane(a.crop_rect));
    click("OK");
    ASSERT_TRUE(a.crops.contains(p("a.jpg")));
    EXPECT_TRUE(sane(a.crops.at(p("a.jpg"))));
}

TEST_F(CropToolFrames, ClearCancelAndOk) {
    const Path photo = p("a.jpg");
    a.crops[photo] = {0.1f, 0.1f, 0.9f, 0.9f};
    a.start_crop();
    ASSERT_EQ(a.crop_rect, (CropRect{0.1f, 0.1f, 0.9f, 0.9f}));
    click("3:2");
    EXPECT_EQ(a.crop_ratio, 1.5f);
    // Clear: the full frame, still cropping with the same ratio.
    click("Effacer");
    EXPECT_EQ(a.crop_rect, CropRect{});
    EXPECT_TRUE(a.crop_mode);
    EXPECT_EQ(a.crop_ratio, 1.5f);
    // Free drops the ratio and leaves the rectangle as it is.
    a.crop_rect = {0.2f, 0.2f, 0.6f, 0.5f};
    click("Libre");
    EXPECT_EQ(a.crop_ratio, std::nullopt);
    EXPECT_EQ(a.crop_rect, (CropRect{0.2f, 0.2f, 0.6f, 0.5f}));
    // OK with (almost) the full frame removes the stored crop and marks the photo for saving.
    a.crop_rect = {0.0005f, 0.0f, 1.0f, 0.9995f};
    a.catalog_dirty = a.sidecars_dirty = false;
    click("OK");
    EXPECT_FALSE(a.crop_mode);
    EXPECT_FALSE(a.crops.contains(photo));
    EXPECT_TRUE(a.catalog_dirty);
    EXPECT_TRUE(a.sidecars_dirty);
    host.h.frame();
    EXPECT_FALSE(host.ctx().noted_item("OK")) << "no panel outside crop mode";

    // Cancel stores nothing.
    a.start_crop();
    a.crop_rect = {0.2f, 0.2f, 0.8f, 0.8f};
    click("Annuler");
    EXPECT_FALSE(a.crop_mode);
    EXPECT_EQ(a.crop_handle, app::kCropNone);
    EXPECT_FALSE(a.crops.contains(photo));

    // OK stores any other rectangle.
    a.start_crop();
    EXPECT_EQ(a.crop_rect, CropRect{});
    a.crop_rect = {0.2f, 0.3f, 0.8f, 0.9f};
    click("OK");
    EXPECT_EQ(a.crops.at(photo), (CropRect{0.2f, 0.3f, 0.8f, 0.9f}));

    // The English texts.
    a.start_crop();
    orva::set_language(orva::Language::En);
    host.h.frame();
    for (const char* text : {"Free", "Clear", "Cancel", "OK", "16:9"})
        EXPECT_TRUE(host.ctx().noted_item(text)) << text;
}

TEST_F(CropToolFrames, StoredOnlyOnThePhotoItStartedOn) {
    const Path first = p("a.jpg"), other = p("b.jpg");
    const CropRect others_crop{0.3f, 0.3f, 0.7f, 0.7f};
    a.crops[other] = others_crop;
    a.start_crop();
    a.crop_rect = {0.1f, 0.1f, 0.5f, 0.5f};
    host.h.frame();
    ASSERT_TRUE(host.ctx().noted_item("OK"));
    // Another photo becomes current while cropping (a click in the filmstrip): over it the
    // tool shows no panel and edits nothing.
    a.current_index = 1;
    host.h.frame();
    EXPECT_FALSE(host.ctx().noted_item("OK"));
    drag(at(0.3f, 0.3f), {ImVec2(400, 300), ImVec2(450, 350)});
    EXPECT_EQ(a.crop_rect, (CropRect{0.1f, 0.1f, 0.5f, 0.5f}));
    // Applied now, the rectangle goes to the photo it was started on, never to the other.
    a.apply_crop();
    EXPECT_EQ(a.crops.at(other), others_crop);
    EXPECT_EQ(a.crops.at(first), (CropRect{0.1f, 0.1f, 0.5f, 0.5f}));
}

// Hosted by the loupe: a corner drag edits the rectangle, and the zoom bar over the photo keeps
// its clicks.
TEST(CropInTheLoupe, CornerDragAndZoomBar) {
    app_ui::ViewHost host;
    App& a = host.app();
    constexpr Rect area{100, 50, 1000, 600};
    host.show([&](App& app, orva::shell::Context& c) { app::loupe_view(app, c, area); });
    a.preview_loader = [](const Path&) { return std::variant<decoder::PixelImage, std::string>(std::string("none")); };
    const Path photo("/shoot/a.jpg");
    a.displayed = {photo};
    a.current_index = 0;
    a.view_mode = model::ViewMode::Loupe;
    a.preview_cache.insert(photo, host.ctx().load_texture("preview", orva::shell::RgbaImage{
                                                                         1000, 600, std::vector<std::uint8_t>(1000 * 600 * 4, 90)}));
    a.start_crop();
    a.crop_rect = {0.2f, 0.2f, 0.8f, 0.8f};
    host.h.frames(3);
    ASSERT_TRUE(host.ctx().noted_item("vs_crop_area"));
    // The photo fills the area: the bottom-right corner lies at (900, 530).
    EXPECT_EQ(drag_through(host.h, a, ImVec2(900, 530), {ImVec2(930, 550), ImVec2(950, 560)}), app::kCropBottomRight);
    expect_rect(a.crop_rect, {0.2f, 0.2f, 0.85f, 0.85f}, "dragged by (50, 30) px");
    ASSERT_TRUE(host.h.click_item("loupe_plus"));
    EXPECT_GT(a.loupe_zoom, 1.0f);
    expect_rect(a.crop_rect, {0.2f, 0.2f, 0.85f, 0.85f}, "a zoom bar click is no crop edit");
}

// The crop keys are the loupe's shortcuts: while a text field has the keyboard they do nothing.
TEST(CropKeys, NothingWhileATextFieldHasFocus) {
    app_ui::AppUi ui;
    App& a = ui.app();
    a.folder_photos = {Path("/shoot/a.jpg"), Path("/shoot/b.jpg")};
    a.rebuild_displayed();
    a.view_mode = model::ViewMode::Loupe;
    for (const Key key : {Key::R, Key::Enter, Key::Space, Key::Escape}) {
        ImGui::GetCurrentContext()->WantTextInputNextFrame = 1;
        ui.h.press(Key::R);
        ui.h.frame();
        ASSERT_TRUE(ImGui::GetIO().WantTextInput);
        EXPECT_FALSE(a.crop_mode) << "R typed into a field";
        ui.h.press(Key::R);
        ui.h.frame();
        ASSERT_TRUE(a.crop_mode);
        a.crop_rect = {0.2f, 0.2f, 0.8f, 0.8f};
        ImGui::GetCurrentContext()->WantTextInputNextFrame = 1;
        ui.h.press(key);
        ui.h.frame();
        EXPECT_TRUE(a.crop_mode) << static_cast<int>(key);
        EXPECT_TRUE(a.crops.empty()) << static_cast<int>(key);
        EXPECT_EQ(a.view_mode, model::ViewMode::Loupe);
        a.cancel_crop();
    }
}

}  // namespace

}  // namespace app_crop_tool_test
