// The left sidebar driven through headless frames: its filter controls write the filter and
// the displayed list follows in the same frame, its sections collapse, its counters cover the
// whole folder and change nothing when clicked, and its folder row opens the folder picker.
#include <gtest/gtest.h>

#include <optional>

#include "app/panels/sidebar.hpp"
#include "app/ui/sections.hpp"
#include "app/ui/colors.hpp"
#include "shoot_fixture.hpp"
#include "theme.hpp"
#include "support/names.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_sidebar_test {

using model::PhotoFilter;
using model::RejectMode;
using shoot::Shoot;

using shoot::label;
using shoot::min_rating;
using shoot::rejects;
using shoot::tagged;

TEST(Sidebar, FilterControlsSetTheFilterAndTheListFollowsInTheSameFrame) {
    struct Case {
        PhotoFilter before;
        const char* control;
        PhotoFilter after;
        const char* shown;  // letters of the displayed photos after the click
    };
    const Case cases[] = {
        {{}, "sidebar/star/3", min_rating(3), "bdeh"},
        {min_rating(3), "sidebar/star/3", {}, "abcdefghijk"},
        {min_rating(3), "sidebar/star/5", min_rating(5), "b"},
        {min_rating(5), "sidebar/star/1", min_rating(1), "bdefhjk"},
        {{}, "sidebar/label/2", label(2), "fj"},
        {label(2), "sidebar/label/2", {}, "abcdefghijk"},
        {label(2), "sidebar/label/1", label(1), "b"},
        {label(3), "sidebar/label/all", {}, "abcdefghijk"},
        {{}, "Masquer les rejets", rejects(RejectMode::HideRejects), "abdfghijk"},
        {rejects(RejectMode::HideRejects), "Rejets seulement", rejects(RejectMode::RejectsOnly), "ce"},
        {rejects(RejectMode::RejectsOnly), "Afficher tous", {}, "abcdefghijk"},
        {{}, "Taguées seulement", tagged(), "b"},
        {tagged(), "Taguées seulement", {}, "abcdefghijk"},
    };
    Shoot s;
    for (const Case& c : cases) {
        s.use_filter(c.before);
        ASSERT_TRUE(s.ui.h.click_item(c.control)) << c.control;  // the frame of the release
        EXPECT_EQ(s.a.filter, c.after) << c.control;
        EXPECT_EQ(s.a.displayed, Shoot::photos(c.shown)) << c.control;
    }
}

TEST(Sidebar, OtherFiltersStayWhenOneControlChanges) {
    Shoot s;
    s.use_filter({.min_rating = 2, .label = 2, .tagged_only = false, .reject_mode = RejectMode::HideRejects});
    s.ui.click("Taguées seulement");
    s.ui.click("sidebar/star/4");
    EXPECT_EQ(s.a.filter,
              (PhotoFilter{.min_rating = 4, .label = 2, .tagged_only = true, .reject_mode = RejectMode::HideRejects}));
    EXPECT_TRUE(s.a.displayed.empty());
}

TEST(Sidebar, QuickCountsCoverTheWholeFolder) {
    Shoot s;
    const app::QuickCounts all{.keepers = 3, .tagged = 1, .rejects = 2, .bursts = 5, .unrated = 4};
    EXPECT_EQ(app::quick_counts(s.a), all);
    // A filter that displays one photo changes none of them.
    s.use_filter(min_rating(5));
    ASSERT_EQ(s.a.displayed.size(), 1u);
    EXPECT_EQ(app::quick_counts(s.a), all);

    s.a.folder_photos.clear();
    s.a.bursts.clear();
    EXPECT_EQ(app::quick_counts(s.a), app::QuickCounts{});
}

TEST(Sidebar, CounterRowsChangeNothingWhenClicked) {
    Shoot s;
    s.use_filter(min_rating(3));
    int picks = 0;
    s.a.folder_picker = [&] {
        ++picks;
        return std::nullopt;
    };
    for (const char* row : {"Retenues (≥ 4 étoiles)", "Taguées", "Rejets", "Rafales", "Sans notation"}) {
        s.ui.click(std::string("sidebar/") + row);
        EXPECT_EQ(s.a.filter, min_rating(3)) << row;
        EXPECT_EQ(s.a.displayed, Shoot::photos("bdeh")) << row;
    }
    EXPECT_EQ(picks, 0);
}

TEST(Sidebar, SectionsCollapseAndTheFilterStaysInForce) {
    struct Case {
        const char* section;
        const char* inside;  // an item of its body
    };
    Shoot s;
    s.use_filter(rejects(RejectMode::RejectsOnly));
    for (const Case& c : {Case{"dossiers", "sidebar/folder"}, Case{"filtres", "sidebar/star/1"},
                          Case{"collections", "sidebar/Rafales"}}) {
        const std::string header = std::string("sidebar/section/") + c.section;
        ASSERT_TRUE(s.ui.noted(c.inside)) << c.section;
        s.ui.click(header);
        EXPECT_FALSE(app::section_open(s.a, c.section));
        EXPECT_FALSE(s.ui.noted(c.inside)) << c.section;
        // The other sections stay open.
        for (const char* other : {"dossiers", "filtres", "collections"}) {
            if (std::string_view(other) != c.section) {
                EXPECT_TRUE(app::section_open(s.a, other)) << other;
            }
        }
        EXPECT_EQ(s.a.filter, rejects(RejectMode::RejectsOnly));
        EXPECT_EQ(s.a.displayed, Shoot::photos("ce"));
        s.ui.click(header);
        EXPECT_TRUE(app::section_open(s.a, c.section));
        s.ui.h.frame();  // the scroll area takes the taller content's height
        EXPECT_TRUE(s.ui.noted(c.inside)) << c.section;
    }
}

TEST(Sidebar, FolderRowNames) {
    struct Case {
        std::optional<std::filesystem::path> folder;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"/home/ana/Photos", "Photos"},
        {"/home/ana/Photos/", "Photos"},
        {testing_support::utf8_path("/home/ana/2024 été"), "2024 été"},
        {"/", std::nullopt},
        {testing_support::not_text_path("/media/card\xff"), "card\xEF\xBF\xBD"},
        {"/home/ana/..", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::folder_display_name(c.folder), c.name) << c.name.value_or("none");
}

TEST(Sidebar, FolderRowOpensThePickedFolderAndACancelChangesNothing) {
    app_ui::AppUi ui;
    app::App& a = ui.app();
    testing_support::TempDir dir;
    std::optional<std::filesystem::path> answer;
    int picks = 0;
    a.folder_picker = [&] {
        ++picks;
        return answer;
    };
    const ImU32 selected = orva::slot_color(app::ui::kAccentSoftFill);

    // No folder: the row is not selected; a cancelled picker leaves everything as it was.
    ui.click("sidebar/folder");
    EXPECT_EQ(picks, 1);
    EXPECT_FALSE(a.current_folder.has_value());
    ui.h.frame();
    EXPECT_FALSE(shoot::drawn_in(ui.h, ui.h.context().noted_item("sidebar/folder").value(), selected));

    answer = dir.path();
    ui.click("sidebar/folder");
    EXPECT_EQ(picks, 2);
    ASSERT_TRUE(ui.folder_shown());
    EXPECT_EQ(a.current_folder, dir.path());
    ui.h.frame();
    EXPECT_TRUE(shoot::drawn_in(ui.h, ui.h.context().noted_item("sidebar/folder").value(), selected));

    // With a folder open the row asks again; a cancel keeps the open folder.
    answer.reset();
    ui.click("sidebar/folder");
    EXPECT_EQ(picks, 3);
    EXPECT_EQ(a.current_folder, dir.path());
}

TEST(Sidebar, FolderAtARootIsSelectedThoughItHasNoName) {
    Shoot s;
    s.a.current_folder = "/";
    s.ui.h.frames(2);
    EXPECT_TRUE(shoot::drawn_in(s.ui.h, s.item("sidebar/folder"), orva::slot_color(app::ui::kAccentSoftFill)));
}

}  // namespace app_sidebar_test
