// The command bar: its toolbar raises the window flags, its view-mode switch changes the
// mode by the rules of the grid and the loupe, and the breadcrumb splits any path.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <variant>

#include "app/panels/command_bar.hpp"
#include "app_ui.hpp"
#include "decoder/image_types.hpp"
#include "support/temp_dir.hpp"
#include "support/names.hpp"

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

TEST(CommandBar, EveryFrameShowsTheFolderItWasDrawnFor) {
    // The folder is chosen with the toolbar's button, which comes after the breadcrumb: the
    // frame of the click still shows no folder anywhere, the next one the folder everywhere.
    testing_support::TempDir dir;
    dir.write("a.jpg", "not decoded here");
    AppUi ui;
    app::App& a = ui.app();
    a.thumbnail_loader = [](const std::filesystem::path&) -> std::variant<decoder::PixelImage, std::string> {
        return std::string("no thumbnail");
    };
    a.folder_picker = [&] { return std::optional<std::filesystem::path>(dir.path()); };
    const orva::shell::Rect open = ui.h.context().noted_item("row/folder-open").value_or(orva::shell::Rect{});
    ASSERT_GT(open.w, 0);
    ui.h.move_mouse(open.x + open.w / 2, open.y + open.h / 2);
    ui.h.frame();
    // While the folder is read the bar names it already.
    for (int frame = 0; frame < 6 || (a.folder_opening && frame < 2000); ++frame) {
        ui.h.mouse_button(0, frame == 0);
        ui.h.frame();
        // What the bar drew in this frame, against the folder the frame ended with (nothing
        // opens a folder after the panels).
        const bool named = a.current_folder || a.folder_opening;
        EXPECT_EQ(ui.noted("row/no_folder"), !named) << "frame " << frame;
        EXPECT_EQ(ui.noted("row/piece"), named) << "frame " << frame;
        if (a.folder_opening) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(a.current_folder, dir.path());
    if (a.decode_queue) a.decode_queue->stop();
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
        EXPECT_EQ(app::breadcrumb_pieces(testing_support::not_text_path(c.path)), c.pieces) << c.path;
    }
}

}  // namespace app_command_bar_test
