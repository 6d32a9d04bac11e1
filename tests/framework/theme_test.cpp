// Palette index resolution, palette lookup, the toolkit visuals and when the theme is re-applied.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "fonts.hpp"
#include "shell/headless.hpp"
#include "theme.hpp"

using orva::ButtonStyle;
using orva::ThemeChoice;
using orva::ThemeSettings;
using orva::shell::Context;
using orva::shell::Headless;

namespace {

// Pins down how theme settings become a palette index, toolkit colours, a font size and a zoom,
// and which changes make that work run again. Some tests call the resolver, the lookup and the
// style builder directly. The others go through ThemeRun, which puts a Themed application in a
// headless shell, lets the test edit app->settings between frames and reports what the next frame
// did. The palette index is the global THEME_INDEX, so a value written by one test stays until
// something sets it again.
struct Themed : orva::shell::Application {
    ThemeSettings settings;
    void update(Context& ctx) override { orva::apply_theme_if_changed(ctx, settings); }
};

// A headless run whose frames call apply_theme_if_changed, started like the application:
// apply_theme once with the start-up settings, then frames.
struct ThemeRun {
    Headless h;
    Themed* app = nullptr;

    explicit ThemeRun(ThemeSettings start, std::optional<bool> system_dark = std::nullopt) {
        // The cast holds because the callback builds a Themed. The unique_ptr is given away to
        // create, so app only borrows the object and must not be deleted here.
        app = static_cast<Themed*>(&h.create([&](Context& ctx) {
            auto a = std::make_unique<Themed>();
            a->settings = start;
            // Must come before apply_theme, which resolves ThemeChoice::System from this
            // preference: false starts the run on palette 0, true on palette 1.
            ctx.set_system_prefers_dark(system_dark);
            orva::apply_theme(ctx, start);
            return a;
        }));
        h.frame();
        // Discards a repaint request left over from start-up, so that the first Outcome speaks
        // only of its own frame.
        h.context().take_repaint_now();
    }

    // Runs one frame and tells whether it re-applied the theme and asked for a repaint. A
    // re-application rebuilds the style, which wipes the marker colour put into it.
    struct Outcome {
        bool reapplied;
        bool repaint;
    };
    Outcome frame() {
        // On the 0 to 255 scale these channels are 31.875, 63.75 and 127.5, which no 8-bit palette
        // channel converts to, so a rebuilt text colour cannot pass for the marker. They are exact
        // in binary, so the plain != below is reliable. When nothing is re-applied the marker
        // stays behind as the style's text colour.
        const ImVec4 marker(0.125f, 0.25f, 0.5f, 1.0f);
        ImGui::GetStyle().Colors[ImGuiCol_Text] = marker;
        h.frame();
        const ImVec4 after = ImGui::GetStyle().Colors[ImGuiCol_Text];
        const bool reapplied = after.x != marker.x || after.y != marker.y || after.z != marker.z;
        return {reapplied, h.context().take_repaint_now()};
    }
    float zoom() { return h.context().zoom(); }
};

// Night resolves to palette 1 whatever the system prefers, so runs started from it change only
// through what the test edits.
ThemeSettings night() {
    ThemeSettings s;
    s.theme = ThemeChoice::Night;
    return s;
}

// Compares as 8-bit channels, rounding to the nearest: 140 stored as 140/255 comes back as 140
// even if the float lands slightly below, where truncation would give 139.
bool same(ImVec4 a, orva::Rgba b) {
    auto ch = [](float v) { return static_cast<int>(std::lround(v * 255.0f)); };
    return ch(a.x) == b.r && ch(a.y) == b.g && ch(a.z) == b.b && ch(a.w) == b.a;
}

}  // namespace

TEST(Theme, PaletteIndexOfEachChoice) {
    struct Case {
        ThemeChoice choice;
        // Expected index when the system prefers dark, prefers light, or gives no answer.
        int dark, light, unknown;
    };
    // System is the one row whose columns differ, and an unknown preference counts as light there.
    const Case cases[] = {
        {ThemeChoice::System, 1, 0, 0}, {ThemeChoice::Paper, 0, 0, 0}, {ThemeChoice::Night, 1, 1, 1},
        {ThemeChoice::Oscilloscope, 2, 2, 2}, {ThemeChoice::Lab, 3, 3, 3}, {ThemeChoice::Draft, 4, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.choice));
        EXPECT_EQ(orva::resolve_palette_index(c.choice, true), c.dark);
        EXPECT_EQ(orva::resolve_palette_index(c.choice, false), c.light);
        EXPECT_EQ(orva::resolve_palette_index(c.choice, std::nullopt), c.unknown);
    }
}

TEST(Theme, LookupReadsTheCurrentRecordAndRecordZeroBeyondFour) {
    // The index is shared by the whole process, so it is put back at the end. A failing EXPECT
    // does not leave the test, so the restore still runs.
    const std::uint8_t saved = orva::THEME_INDEX.load();
    orva::THEME_INDEX = 2;
    EXPECT_EQ(orva::slot_rgba(8), orva::PALETTES[2].colours[8]);
    EXPECT_EQ(orva::slot_color(38), IM_COL32(0x00, 0x00, 0x00, 0x8C));
    orva::THEME_INDEX = 9;
    // Comparing addresses proves that index 9 yields record 0 itself, not a copy with equal
    // colours.
    EXPECT_EQ(&orva::current_palette(), &orva::PALETTES[0]);
    EXPECT_EQ(orva::slot_rgba(19), orva::PALETTES[0].colours[19]);
    // Slot numbers outside the record, above or below, give transparent black instead of reading
    // past the array.
    EXPECT_EQ(orva::slot_rgba(48), (orva::Rgba{0, 0, 0, 0}));
    EXPECT_EQ(orva::slot_rgba(-1), (orva::Rgba{0, 0, 0, 0}));
    orva::THEME_INDEX = saved;
}

TEST(Theme, VisualsFollowThePaletteAndTheButtonStyle) {
    for (std::size_t i = 0; i < orva::PALETTES.size(); ++i) {
        SCOPED_TRACE(i);
        const orva::Palette& p = orva::PALETTES[i];
        ImGuiStyle filled, hairline;
        orva::theme_visuals(p, false, filled);
        orva::theme_visuals(p, true, hairline);
        const auto& k = filled.Colors;
        EXPECT_TRUE(same(k[ImGuiCol_WindowBg], p.colours[10]));
        EXPECT_TRUE(same(k[ImGuiCol_Border], p.colours[16]));
        EXPECT_TRUE(same(k[ImGuiCol_Text], p.colours[19]));
        EXPECT_TRUE(same(k[ImGuiCol_TextDisabled], p.colours[21]));
        EXPECT_TRUE(same(k[ImGuiCol_TextSelectedBg], p.colours[26]));
        EXPECT_TRUE(same(k[ImGuiCol_Separator], p.colours[15]));
        // Relies on ImGui declaring the normal, hovered and active colours of frames and buttons
        // one after the other, so +1 and +2 reach the other two states.
        for (ImGuiCol inactive : {ImGuiCol_FrameBg, ImGuiCol_Button}) {
            EXPECT_TRUE(same(k[inactive], p.colours[11]));
            EXPECT_TRUE(same(k[inactive + 1], p.colours[13]));  // hovered
            EXPECT_TRUE(same(k[inactive + 2], p.colours[26]));  // active
            // Hairline: only the inactive fill goes.
            EXPECT_EQ(hairline.Colors[inactive].w, 0.0f);
            EXPECT_TRUE(same(hairline.Colors[inactive + 1], p.colours[13]));
            EXPECT_TRUE(same(hairline.Colors[inactive + 2], p.colours[26]));
        }
        // The extreme background: filled for the plain palettes, transparent for the others.
        const bool plain = p.family == orva::PaletteFamily::Plain;
        // Ties the family to the position: records 0 and 1 are plain, the later ones are not.
        // Reordering the palettes breaks this.
        EXPECT_EQ(plain, i < 2);
        if (plain)
            EXPECT_TRUE(same(k[ImGuiCol_ScrollbarBg], p.colours[11]));
        else
            EXPECT_EQ(k[ImGuiCol_ScrollbarBg].w, 0.0f);
        EXPECT_EQ(filled.WindowRounding, 10.0f);
        EXPECT_EQ(filled.PopupRounding, 6.0f);
        EXPECT_EQ(filled.FrameRounding, 4.0f);
        EXPECT_EQ(filled.WindowBorderSize, 1.0f);
        EXPECT_EQ(filled.FrameBorderSize, 1.0f);
    }
}

TEST(Theme, UnchangedSettingsDoNothingFrameAfterFrame) {
    ThemeRun run(night());
    EXPECT_EQ(orva::THEME_INDEX.load(), 1);
    for (int i = 0; i < 3; ++i) {
        auto o = run.frame();
        EXPECT_FALSE(o.reapplied);
        EXPECT_FALSE(o.repaint);
    }
    auto applied = orva::applied_theme(run.h.context());
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->palette_index, 1);
    EXPECT_EQ(applied->font_size, 13.0f);
    EXPECT_FALSE(orva::hairline_buttons());
}

TEST(Theme, HairlineAloneReappliesWithoutTouchingTheZoom) {
    ThemeRun run(night());
    run.h.context().set_zoom(1.5f);  // reached by other means
    run.h.frame();
    run.app->settings.buttons = ButtonStyle::Hairline;
    auto o = run.frame();
    EXPECT_TRUE(o.reapplied);
    EXPECT_TRUE(o.repaint);
    EXPECT_TRUE(orva::hairline_buttons());
    EXPECT_EQ(ImGui::GetStyle().Colors[ImGuiCol_Button].w, 0.0f);
    // A new zoom takes hold one frame after it is requested, so without this extra frame a zoom
    // wrongly reset by the re-application would go unnoticed.
    run.h.frame();
    EXPECT_FLOAT_EQ(run.zoom(), 1.5f);
    EXPECT_FALSE(run.frame().reapplied);
}

TEST(Theme, ScaleGivesTheClampedZoomNextFrame) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float scale, zoom;
    };
    // Finite scales are clamped to 0.5 to 2.0, so 3.0 gives 2.0 and 0.1 gives 0.5. Infinities are
    // not clamped to the nearer end: like NaN they give 1.0.
    for (const Case& c : {Case{1.25f, 1.25f}, Case{3.0f, 2.0f}, Case{0.1f, 0.5f}, Case{inf, 1.0f}, Case{-inf, 1.0f},
                          Case{nan, 1.0f}}) {
        SCOPED_TRACE(c.scale);
        ThemeSettings start = night();
        // Differs from every expected zoom in the table, so a scale that was ignored would fail
        // the check.
        start.scale = 1.5f;
        ThemeRun run(start);
        ASSERT_FLOAT_EQ(run.zoom(), 1.5f);
        run.app->settings.scale = c.scale;
        EXPECT_TRUE(run.frame().reapplied);
        run.h.frame();
        EXPECT_FLOAT_EQ(run.zoom(), c.zoom);
    }
}

TEST(Theme, NotANumberCountsAsUnchanged) {
    // NaN never equals itself: compared plainly, these settings would re-theme and repaint
    // every frame.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (bool in_scale : {true, false}) {
        SCOPED_TRACE(in_scale ? "scale" : "font size");
        ThemeRun run(night());
        (in_scale ? run.app->settings.scale : run.app->settings.font_size) = nan;
        // Going from a number to NaN is a real change and re-applies once; the frames after it
        // compare NaN with NaN and must stay quiet.
        auto first = run.frame();
        EXPECT_TRUE(first.reapplied);
        EXPECT_TRUE(first.repaint);
        for (int i = 0; i < 2; ++i) {
            auto o = run.frame();
            EXPECT_FALSE(o.reapplied);
            EXPECT_FALSE(o.repaint);
        }
        // A NaN font size is built at the default size.
        if (!in_scale) {
            EXPECT_EQ(orva::base_text_size(), 13.0f);
        }
    }
}

TEST(Theme, FontSizeIsClampedButCountedUnclamped) {
    ThemeSettings start = night();
    start.font_size = 30.0f;
    ThemeRun run(start);
    EXPECT_EQ(orva::base_text_size(), 24.0f);
    // 30 and 31 both build at 24, yet the theme is re-applied because the raw settings are
    // compared.
    run.app->settings.font_size = 31.0f;
    EXPECT_TRUE(run.frame().reapplied);
    EXPECT_EQ(orva::base_text_size(), 24.0f);
    // The raw size is what gets recorded. Were it the clamped 24, a setting of 31 would differ
    // from it in every frame and re-theme without end.
    EXPECT_EQ(orva::applied_theme(run.h.context())->font_size, 31.0f);
    run.app->settings.font_size = 4.0f;
    EXPECT_TRUE(run.frame().reapplied);
    EXPECT_EQ(orva::base_text_size(), 9.0f);
}

TEST(Theme, SystemFollowsThePlatformFromTheNextFrame) {
    ThemeSettings start = night();
    start.theme = ThemeChoice::System;
    ThemeRun run(start, false);
    EXPECT_EQ(orva::THEME_INDEX.load(), 0);
    EXPECT_FALSE(run.frame().reapplied);
    // The settings stay as they are; only the index that System resolves to moves, from 0 to 1,
    // and that alone must trigger the re-application.
    run.h.context().set_system_prefers_dark(true);
    auto o = run.frame();
    EXPECT_TRUE(o.reapplied);
    EXPECT_TRUE(o.repaint);
    EXPECT_EQ(orva::THEME_INDEX.load(), 1);
    EXPECT_TRUE(same(ImGui::GetStyle().Colors[ImGuiCol_WindowBg], orva::PALETTES[1].colours[10]));
}

TEST(Theme, AForeignPaletteIndexIsPutRight) {
    ThemeRun run(night());
    // Written behind the theme code's back: the settings still resolve to 1, so the next frame
    // must notice the mismatch and restore it.
    orva::THEME_INDEX = 3;
    EXPECT_TRUE(run.frame().reapplied);
    EXPECT_EQ(orva::THEME_INDEX.load(), 1);
    // An index above 4 reads as record 0, which is what Paper resolves to: nothing to do.
    run.app->settings.theme = ThemeChoice::Paper;
    // Lets the switch to Paper be applied first, so that the check below concerns the index 7
    // alone.
    run.frame();
    orva::THEME_INDEX = 7;
    EXPECT_FALSE(run.frame().reapplied);
}
