// The develop sliders of the inspector through headless frames: clicks jump to the snapped
// value, a double-click ends at 0, a drag raises `slider_dragging`, every change is stored at
// once (marking only the sidecar), the Reset button, the value texts and the grid preview.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/inspector/controls.hpp"
#include "shoot_fixture.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_sliders_test {

namespace {

using shoot::Shoot;
using Params = model::AdjustParams;
using Path = std::filesystem::path;

// The shoot with photo d selected in a window tall enough for the whole inspector.
struct Sliders : Shoot {
    Path d = photo('d');

    Sliders() {
        ui.h.resize(1400, 2200);
        a.current_index = 3;
        ui.h.frames(3);
        a.catalog_dirty = false;
        a.sidecars_dirty = false;
        a.sidecar_dirty_photos.clear();
    }
    orva::shell::Rect track(const char* value) { return item(std::string("inspector/slider/") + value); }
    // The toolkit takes the pointer at whole pixels.
    float x_at(const char* value, float fraction) {
        const orva::shell::Rect r = track(value);
        return std::floor(r.x + fraction * r.w);
    }
    // The value under the pointer at that fraction of the track, to the nearest step.
    float snapped_at(const char* value, float fraction, float min, float max, float step) {
        const orva::shell::Rect r = track(value);
        const double under = min + (x_at(value, fraction) - r.x) / r.w * (max - min);
        return static_cast<float>(std::lround(under / step) * static_cast<double>(step));
    }
    float y_of(const char* value) {
        const orva::shell::Rect r = track(value);
        return r.y + r.h * 0.5f;
    }
    void press(float x, float y) {
        ui.h.move_mouse(x, y);
        ui.h.mouse_button(0, true);
        ui.h.frame();
    }
    void release() {
        ui.h.mouse_button(0, false);
        ui.h.frame();
    }
    Params stored() const {
        auto it = a.develop_values.find(d);
        return it == a.develop_values.end() ? Params{} : it->second;
    }
    void store(const Params& p) {
        a.develop_values[d] = p;
        ui.h.frames(2);
    }
};

Params with(float Params::*field, float v) {
    Params p;
    p.*field = v;
    return p;
}

}  // namespace

TEST(Sliders, StepsAndValueTextsFollowTheRange) {
    struct Case {
        float value, min, max;
        const char* fr;
        const char* en;
    };
    const Case cases[] = {
        {0.35f, -1, 1, "+0,35", "+0.35"},
        {-0.5f, -1, 1, "\u22120,50", "\u22120.50"},
        {0, -1, 1, "0,00", "0.00"},
        {-0.0f, -1, 1, "0,00", "0.00"},
        {-12, -100, 100, "\u221212", "\u221212"},
        {7, -100, 100, "+7", "+7"},
        {0, -100, 100, "0", "0"},
        {0.2f, -25, 25, "+0,20", "+0.20"},  // a range of 50 still has decimals
        {3, -25, 25.5f, "+3", "+3"},
    };
    for (const Case& c : cases) {
        orva::set_language(orva::Language::Fr);
        EXPECT_EQ(app::slider_value_text(c.value, c.min, c.max), c.fr) << c.value << " in " << c.min << ".." << c.max;
        orva::set_language(orva::Language::En);
        EXPECT_EQ(app::slider_value_text(c.value, c.min, c.max), c.en) << c.value << " in " << c.min << ".." << c.max;
    }
    orva::set_language(orva::Language::Fr);
    EXPECT_FLOAT_EQ(app::slider_step(-1, 1), 0.01f);
    EXPECT_FLOAT_EQ(app::slider_step(-25, 25), 0.01f);
    EXPECT_FLOAT_EQ(app::slider_step(-100, 100), 1.0f);
}

TEST(Sliders, AClickJumpsToTheSnappedValueAndAClickNearItChangesNothing) {
    struct Case {
        const char* slider;
        float Params::*field;
        float min, max, step;
        float before;
        float fraction;
        bool near_pointer;  // the value before is within half a step of the clicked one
    };
    const Case cases[] = {
        {"brightness", &Params::brightness, -1, 1, 0.01f, 0, 0.75f, false},
        {"brightness", &Params::brightness, -1, 1, 0.01f, 0, 0.6f, false},
        {"brightness", &Params::brightness, -1, 1, 0.01f, 0, 0.0f, false},
        {"contrast", &Params::contrast, -100, 100, 1, 0, 0.7537f, false},
        {"contrast", &Params::contrast, -100, 100, 1, 0, 0.2f, false},
        {"saturation", &Params::saturation, -100, 100, 1, 20, 0.25f, false},
        {"contrast", &Params::contrast, -100, 100, 1, 0, 0.9f, true},
        {"brightness", &Params::brightness, -1, 1, 0.01f, 0, 0.3f, true},
    };
    for (const Case& c : cases) {
        Sliders s;
        const float snapped = s.snapped_at(c.slider, c.fraction, c.min, c.max, c.step);
        // On the step, and where the pointer is.
        EXPECT_NEAR(std::remainder(snapped, c.step), 0, 1e-4f);
        EXPECT_NEAR(snapped, c.min + c.fraction * (c.max - c.min), c.step + (c.max - c.min) / s.track(c.slider).w);
        const float before = c.near_pointer ? snapped + 0.3f * c.step : c.before;
        if (before != 0) {
            s.store(with(c.field, before));
            s.a.sidecars_dirty = false;
        }
        const float after = c.near_pointer ? before : snapped;
        const auto before_change = s.a.last_develop_change;
        s.ui.h.click(s.x_at(c.slider, c.fraction), s.y_of(c.slider));
        EXPECT_NEAR(s.stored().*c.field, after, 1e-5f) << c.slider << " at " << c.fraction;
        const bool changed = after != before;
        EXPECT_EQ(s.a.sidecars_dirty, changed) << c.slider << " at " << c.fraction;
        EXPECT_EQ(s.a.sidecar_dirty_photos.contains(s.d), changed) << c.slider;
        EXPECT_EQ(s.a.last_develop_change != before_change, changed) << c.slider;
        EXPECT_FALSE(s.a.catalog_dirty) << c.slider;
        // Only the clicked value moved.
        Params others = s.stored();
        others.*c.field = 0;
        EXPECT_EQ(others, Params{}) << c.slider;
    }
}

TEST(Sliders, ADoubleClickEndsAtZeroEvenWhenItsFirstClickMovedTheValue) {
    Sliders s;
    s.store(with(&Params::contrast, 30));
    const float x = s.x_at("contrast", 0.8f), y = s.y_of("contrast");
    s.ui.h.move_mouse(x, y);
    s.ui.h.frame();
    s.press(x, y);
    EXPECT_FLOAT_EQ(s.stored().contrast, s.snapped_at("contrast", 0.8f, -100, 100, 1));  // the first press jumps
    EXPECT_NEAR(s.stored().contrast, 60, 2);
    s.release();
    s.press(x, y);
    s.ui.h.frame();  // still held where it was: stays at 0
    s.release();
    EXPECT_FLOAT_EQ(s.stored().contrast, 0);
    EXPECT_FALSE(s.a.develop_values.contains(s.d));  // all thirteen at 0: no entry
    EXPECT_TRUE(s.a.sidecars_dirty);
}

TEST(Sliders, ADragFollowsThePointerAndRaisesSliderDraggingOnlyWhileItLasts) {
    Sliders s;
    const float y = s.y_of("brightness");
    s.ui.h.move_mouse(s.x_at("brightness", 0.5f), y);
    s.ui.h.frame();
    s.press(s.x_at("brightness", 0.5f), y);
    std::vector<bool> dragging;
    for (float f : {0.6f, 0.7f, 0.8f}) {
        s.ui.h.move_mouse(s.x_at("brightness", f), y);
        s.ui.h.frame();
        dragging.push_back(s.a.slider_dragging);
    }
    EXPECT_EQ(dragging, (std::vector<bool>{true, true, true}));
    EXPECT_NEAR(s.stored().brightness, s.snapped_at("brightness", 0.8f, -1, 1, 0.01f), 1e-5f);
    // Past the end of the track the value stays at the end of the range.
    s.ui.h.move_mouse(s.x_at("brightness", 1.5f), y);
    s.ui.h.frame();
    EXPECT_NEAR(s.stored().brightness, 1.0f, 1e-5f);
    s.release();
    EXPECT_FALSE(s.a.slider_dragging);
    EXPECT_TRUE(s.a.slider_held);  // what the autosave reads: held during the last panels
    s.ui.h.frame();
    EXPECT_FALSE(s.a.slider_held);
}

TEST(Sliders, TheLastValueBackToZeroRemovesTheEntryAndTheFullSizeRender) {
    Sliders s;
    s.store(with(&Params::contrast, 10));
    s.a.adjusted_hi[s.d] = {with(&Params::contrast, 10), orva::shell::Texture{}};
    s.a.adjusted_hi_recent.touch(s.d);
    s.ui.h.click(s.x_at("contrast", 0.5f), s.y_of("contrast"));
    EXPECT_FALSE(s.a.develop_values.contains(s.d));
    EXPECT_FALSE(s.a.adjusted_hi.contains(s.d));
    EXPECT_TRUE(s.a.sidecars_dirty);
    EXPECT_FALSE(s.a.catalog_dirty);
}

TEST(Sliders, ResetClearsTheValuesAndIsDisabledWithoutThem) {
    Sliders s;
    const auto at_start = s.a.last_develop_change;
    ASSERT_TRUE(s.ui.h.click_item("inspector/reset"));
    EXPECT_FALSE(s.a.sidecars_dirty);  // disabled: nothing to reset
    EXPECT_EQ(s.a.last_develop_change, at_start);

    Params p;
    p.brightness = 0.3f;
    p.dehaze = -20;
    s.store(p);
    s.a.adjusted_hi[s.d] = {p, orva::shell::Texture{}};
    ASSERT_TRUE(s.ui.h.click_item("inspector/reset"));
    EXPECT_FALSE(s.a.develop_values.contains(s.d));
    EXPECT_FALSE(s.a.adjusted_hi.contains(s.d));
    EXPECT_TRUE(s.a.sidecars_dirty);
    EXPECT_FALSE(s.a.catalog_dirty);
    EXPECT_NE(s.a.last_develop_change, at_start);
}

TEST(Sliders, GridPreviewOnlyInTheGridAndOnlyForAdjustedPhotos) {
    struct Case {
        model::ViewMode mode;
        Params values;
        bool shown;
    };
    const Case cases[] = {
        {model::ViewMode::Grid, with(&Params::contrast, 25), true},
        {model::ViewMode::Grid, Params{}, false},
        {model::ViewMode::Loupe, with(&Params::contrast, 25), false},
        {model::ViewMode::Compare, with(&Params::contrast, 25), false},
    };
    for (const Case& c : cases) {
        Sliders s;
        s.a.small_base_images[s.d] = std::make_shared<const decoder::PixelImage>(
            decoder::PixelImage{80, 60, std::vector<std::uint8_t>(80 * 60 * 4, 120)});
        s.a.view_mode = c.mode;
        if (c.mode == model::ViewMode::Compare) s.a.compare_list = {s.d, Shoot::photo('h')};
        s.store(c.values);
        EXPECT_EQ(s.ui.noted("inspector/grid_preview"), c.shown) << static_cast<int>(c.mode);
        if (!c.shown) continue;
        // Rendered from the edited values on the UI thread, and framed to the texture's shape.
        ASSERT_TRUE(s.a.adjusted_lo.contains(s.d));
        EXPECT_EQ(s.a.adjusted_lo.at(s.d).first, c.values);
        const orva::shell::Rect frame = s.item("inspector/grid_preview");
        EXPECT_NEAR(frame.h, std::clamp(frame.w * 60 / 80, 80.0f, 200.0f), 0.01f);
    }
}

TEST(Sliders, GridPreviewBoxFitsTheTextureInAClampedFrame) {
    struct Case {
        float available, tex_w, tex_h;
        float width, height, image_w, image_h;
    };
    const Case cases[] = {
        {300, 400, 600, 300, 200, 400.0f / 3, 200},  // portrait: height clamped, image centred
        {300, 400, 300, 300, 200, 266.66667f, 200},
        {300, 600, 400, 300, 200, 300, 200},
        {300, 4000, 500, 300, 80, 300, 37.5f},       // panorama: at least 80 high
        {40, 100, 100, 60, 80, 60, 60},              // at least 60 wide
        {150, 0, 0, 150, 100.5f, 0, 0},              // an empty texture: 0.67 of the width
    };
    for (const Case& c : cases) {
        const app::PreviewBox b = app::grid_preview_box(c.available, c.tex_w, c.tex_h);
        EXPECT_FLOAT_EQ(b.width, c.width);
        EXPECT_FLOAT_EQ(b.height, c.height);
        EXPECT_NEAR(b.image_max.x - b.image_min.x, c.image_w, 0.01f);
        EXPECT_NEAR(b.image_max.y - b.image_min.y, c.image_h, 0.01f);
        if (c.tex_w == 0) continue;
        EXPECT_NEAR(b.image_min.x, b.width - b.image_max.x, 0.01f) << "centred";
        EXPECT_NEAR(b.image_min.y, b.height - b.image_max.y, 0.01f) << "centred";
    }
}

}  // namespace app_sliders_test
