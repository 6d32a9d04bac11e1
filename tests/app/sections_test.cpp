// The collapse state of the inspector's and the sidebar's sections.
#include <gtest/gtest.h>

#include "app/ui/sections.hpp"
#include "app_ui.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_sections_test {

TEST(Sections, StartOpenToggleAndSurviveAFolderChange) {
    app_ui::AppUi ui;
    app::App& a = ui.app();
    EXPECT_TRUE(app::section_open(a, "vs_filters"));
    EXPECT_TRUE(app::toggle_section(a, "vs_filters"));   // now collapsed
    EXPECT_FALSE(app::section_open(a, "vs_filters"));
    EXPECT_TRUE(app::section_open(a, "vs_folder"));      // others untouched
    testing_support::TempDir dir;
    ui.open_settled(dir.path());
    EXPECT_FALSE(app::section_open(a, "vs_filters"));
    EXPECT_FALSE(app::toggle_section(a, "vs_filters"));  // open again
    EXPECT_TRUE(app::section_open(a, "vs_filters"));
}

}  // namespace app_sections_test
