// The Display window driven through headless frames: each appearance control changes the
// settings and writes settings.json in the same frame; the caption pattern never does.
#include <gtest/gtest.h>

#include "app_ui.hpp"
#include "theme.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_display_window_test {

using app_ui::AppUi;
using orva::ThemeChoice;

namespace {

struct DisplayWindow : ::testing::Test {
    DisplayWindow() {
        ui.app().show_display = true;
        ui.h.frames(3);
        ui.forget_saved();
    }
    AppUi ui;
};

}  // namespace

TEST_F(DisplayWindow, ChoosingAnotherThemeSavesItAndTheCurrentOneWritesNothing) {
    ASSERT_EQ(ui.app().settings.appearance.theme, ThemeChoice::Night);
    ui.click("vs_theme");
    ui.click(std::string("theme:") + orva::theme_choice_name(ThemeChoice::Night));
    EXPECT_EQ(ui.app().settings.appearance.theme, ThemeChoice::Night);
    EXPECT_FALSE(ui.saved().has_value());

    ui.click("vs_theme");
    ui.click(std::string("theme:") + orva::theme_choice_name(ThemeChoice::Lab));
    EXPECT_EQ(ui.app().settings.appearance.theme, ThemeChoice::Lab);
    auto saved = ui.saved();
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->appearance.theme, ThemeChoice::Lab);
    EXPECT_EQ(*saved, ui.app().settings);
    // The next frame draws in the Lab palette.
    ui.h.frame();
    EXPECT_EQ(orva::THEME_INDEX.load(), 3);
}

TEST_F(DisplayWindow, LanguageSwitchAppliesInTheSameFrameAndIsSaved) {
    ASSERT_TRUE(ui.noted("Réinitialiser"));
    ASSERT_TRUE(ui.h.click_item("English"));  // no extra frame: look at the frame of the click
    EXPECT_EQ(ui.app().settings.lang, orva::Language::En);
    EXPECT_TRUE(orva::english());
    // The rows after the language row were already drawn in English.
    EXPECT_TRUE(ui.noted("Reset"));
    EXPECT_FALSE(ui.noted("Réinitialiser"));
    auto saved = ui.saved();
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->lang, orva::Language::En);

    // Clicking the current language does nothing.
    ui.h.frame();
    ui.forget_saved();
    ui.click("English");
    EXPECT_FALSE(ui.saved().has_value());
    ui.click("Français");
    EXPECT_FALSE(orva::english());
    EXPECT_EQ(ui.saved()->lang, orva::Language::Fr);
}

TEST_F(DisplayWindow, ScaleControlIsSaved) {
    ui.click("orva::zoom::in");
    EXPECT_FLOAT_EQ(ui.app().settings.appearance.scale, 1.1f);
    auto saved = ui.saved();
    ASSERT_TRUE(saved.has_value());
    EXPECT_FLOAT_EQ(saved->appearance.scale, 1.1f);
}

TEST_F(DisplayWindow, CaptionPatternIsEditedAndResetWithoutWritingSettings) {
    ui.click("vs_thumb_label");
    ui.h.type_text("_{seq}");
    ui.h.frame();
    EXPECT_EQ(ui.app().thumbnail_label_pattern, "{filename}_{seq}");
    ui.click("Réinitialiser");
    EXPECT_EQ(ui.app().thumbnail_label_pattern, "{filename}");
    EXPECT_FALSE(ui.saved().has_value());
}

TEST_F(DisplayWindow, EscapeInTheCaptionFieldClosesAndKeepsTheText) {
    ui.click("vs_thumb_label");
    ui.h.type_text("_x");
    ui.h.frame();
    ui.h.press(orva::shell::Key::Escape);
    ui.h.frame();
    EXPECT_FALSE(ui.app().show_display);
    EXPECT_EQ(ui.app().thumbnail_label_pattern, "{filename}_x");
}

TEST_F(DisplayWindow, HeaderCloseButtonCloses) {
    ui.click("Affichage##close");
    EXPECT_FALSE(ui.app().show_display);
    ui.h.frame();
    EXPECT_FALSE(ui.h.window_shown("###vs_display"));
}

}  // namespace app_display_window_test
