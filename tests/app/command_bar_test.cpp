// The command bar: its toolbar raises the window flags, its view-mode switch changes the
// mode by the rules of the grid and the loupe, and the breadcrumb splits any path.
#include <gtest/gtest.h>

#include "app/panels/command_bar.hpp"
#include "app_ui.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_command_bar_test {

using app_ui::AppUi;
using model::ViewMode;

TEST(CommandBar, ToolbarButtonsOpenTheirWindows) {
    struct Case {
        const char* icon;
        bool app::App::*flag;
    };
    for (const Case& c : {Case{"hard-drive", &app::App::show_ingest}, Case{"copy", &app::App::show_transfer},
                          Case{"save", &app::App::show_export}, Case{"settings", &app::App::show_display},
                          Case{"circle-help", &app::App::about_open}}) {
        AppUi ui;
        ASSERT_FALSE(ui.app().*c.flag) << c.icon;
        ui.click(c.icon);
        EXPECT_TRUE(ui.app().*c.flag) << c.icon;
    }
}

TEST(CommandBar, ViewModeSwitch) {
    AppUi ui;
    app::App& a = ui.app();
    // Grid from the loupe clears the burst band.
    a.view_mode = model::ViewMode::Loupe;
    a.band_list = std::vector<std::filesystem::path>{"/p/a.jpg", "/p/b.jpg"};
    ui.h.frame();
    ui.click("Loupe");
    EXPECT_EQ(a.view_mode, model::ViewMode::Loupe);
    EXPECT_TRUE(a.band_list.has_value());
    ui.click("Grille");
    EXPECT_EQ(a.view_mode, model::ViewMode::Grid);
    EXPECT_FALSE(a.band_list.has_value());

    // From Compare, the loupe leaves the compare set as it is.
    a.view_mode = model::ViewMode::Compare;
    a.compare_list = {"/p/a.jpg", "/p/b.jpg"};
    a.current_index = 1;
    ui.h.frame();
    ui.click("Loupe");
    EXPECT_EQ(a.view_mode, model::ViewMode::Loupe);
    EXPECT_EQ(a.compare_list.size(), 2u);
    EXPECT_EQ(a.current_index, 1u);

    // The grid option follows the language from the next frame.
    orva::set_language(orva::Language::En);
    ui.h.frame();
    EXPECT_TRUE(ui.noted("Grid"));
    EXPECT_FALSE(ui.noted("Grille"));
}

TEST(CommandBar, BreadcrumbPieces) {
    using V = std::vector<std::string>;
    struct Case {
        std::string path;
        V pieces;
    };
    for (const Case& c : {
             Case{"/home/ana/Photos", {"home", "ana", "Photos"}},
             Case{"//home///ana/Photos/", {"home", "ana", "Photos"}},
             Case{"D:\\", {"D:"}},
             Case{"D:\\Shoots\\2024", {"D:", "Shoots", "2024"}},
             Case{"C:/Users\\\\ana//Photos", {"C:", "Users", "ana", "Photos"}},
             Case{"/", {"/"}},
             Case{"/media/card\xff", {"media", "card\xEF\xBF\xBD"}},
         }) {
        EXPECT_EQ(app::breadcrumb_pieces(c.path), c.pieces) << c.path;
    }
}

}  // namespace app_command_bar_test
