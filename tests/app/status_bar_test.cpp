// What the status bar and its keyboard help show, for the states of the displayed list,
// the thumbnails and the file jobs.
#include <gtest/gtest.h>

#include "app/panels/keyboard_help.hpp"
#include "app/panels/status_bar.hpp"
#include "app_ui.hpp"
#include "support/names.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_status_bar_test {

using app_ui::AppUi;
using transfer::TransferMode;

namespace {

std::vector<std::filesystem::path> photos(std::size_t n) {
    std::vector<std::filesystem::path> v;
    for (std::size_t i = 1; i <= n; ++i) v.push_back("/shoot/IMG_" + std::to_string(1000 + i) + ".JPG");
    return v;
}

// A running job; it runs as long as the returned sender lives.
base::Sender<transfer::JobProgress> run_job(app::App& a, TransferMode mode, std::size_t done, std::size_t total) {
    auto [tx, rx] = base::channel<transfer::JobProgress>();
    a.file_job = transfer::RunningJob{std::move(rx), std::make_shared<std::atomic<bool>>(false), mode};
    a.job_done = done;
    a.job_total = total;
    return std::move(tx);
}

}  // namespace

TEST(StatusBar, NoFolderShowsOnlyThePosition) {
    AppUi ui;
    EXPECT_EQ(app::status_position(ui.app()), "0 / 0");
    EXPECT_FALSE(app::status_file_name(ui.app()));
    EXPECT_FALSE(app::thumbnail_progress(ui.app()));
    EXPECT_FALSE(app::job_progress(ui.app()));
}

TEST(StatusBar, PositionFileNameAndThumbnails) {
    AppUi ui;
    app::App& a = ui.app();
    a.displayed = photos(120);
    a.current_index = 4;
    a.outstanding_thumbnails = 20;
    orva::set_language(orva::Language::En);
    EXPECT_EQ(app::status_position(a), "5 / 120");
    EXPECT_EQ(app::status_file_name(a), "IMG_1005.JPG");
    auto thumbs = app::thumbnail_progress(a);
    ASSERT_TRUE(thumbs);
    EXPECT_EQ(thumbs->text, "Thumbnails 100 / 120");
    EXPECT_FLOAT_EQ(thumbs->fraction, 5.0f / 6.0f);
    orva::set_language(orva::Language::Fr);
    EXPECT_EQ(app::thumbnail_progress(a)->text, "Miniatures 100 / 120");
    ui.h.frame();  // and the bar draws it, after the file name
    const auto file = ui.h.context().noted_item("row/file");
    const auto progress = ui.h.context().noted_item("row/thumbs_bar");
    ASSERT_TRUE(file && progress);
    EXPECT_LT(file->right(), progress->x);

    // A filter that leaves 12 photos, the first current.
    a.displayed = photos(12);
    a.current_index = 0;
    a.outstanding_thumbnails = 0;
    EXPECT_EQ(app::status_position(a), "1 / 12");
    EXPECT_FALSE(app::thumbnail_progress(a));
    ui.h.frame();
    EXPECT_FALSE(ui.noted("row/thumbs"));
    EXPECT_TRUE(ui.noted("row/position"));
}

TEST(StatusBar, OddStatesNeverShowWrongFigures) {
    AppUi ui;
    app::App& a = ui.app();
    a.displayed = photos(3);
    a.current_index = 7;  // outside the list
    EXPECT_FALSE(app::status_file_name(a));
    a.displayed = {testing_support::not_text_path("/shoot/bad\xff.jpg")};
    a.current_index = 0;
    EXPECT_EQ(app::status_file_name(a), "bad\xEF\xBF\xBD.jpg");
    // More photos waiting than displayed (the list just shrank): nothing done, never a
    // wrapped-around count.
    a.displayed = photos(12);
    a.outstanding_thumbnails = 40;
    EXPECT_EQ(app::thumbnail_progress(a)->text, "Miniatures 0 / 12");
    EXPECT_FLOAT_EQ(app::thumbnail_progress(a)->fraction, 0.0f);
    // Without a current photo inside the list the bar draws no file name.
    a.current_index.reset();
    ui.h.frame();
    EXPECT_FALSE(ui.noted("row/file"));
    EXPECT_TRUE(ui.noted("row/thumbs"));
}

TEST(StatusBar, FileJobs) {
    AppUi ui;
    app::App& a = ui.app();
    const auto job_tx = run_job(a, TransferMode::Copy, 3, 10);
    auto job = app::job_progress(a);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->text, "Copie 3 / 10");
    EXPECT_FLOAT_EQ(job->fraction, 0.3f);
    ui.h.frame();
    EXPECT_TRUE(ui.noted("row/job_bar"));
    struct Case {
        TransferMode mode;
        const char *fr, *en;
    };
    for (const Case& c : {Case{TransferMode::Copy, "Copie", "Copy"}, Case{TransferMode::Move, "Déplacement", "Move"},
                          Case{TransferMode::ExportJpeg, "Export", "Export"},
                          Case{TransferMode::Ingest, "Ingest", "Ingest"}}) {
        orva::set_language(orva::Language::Fr);
        EXPECT_STREQ(app::job_kind_name(c.mode), c.fr);
        orva::set_language(orva::Language::En);
        EXPECT_STREQ(app::job_kind_name(c.mode), c.en);
    }
    // A job whose total is not known yet shows nothing.
    const auto unknown_tx = run_job(a, TransferMode::Ingest, 0, 0);
    EXPECT_FALSE(app::job_progress(a));
}

TEST(StatusBar, AFailedSaveNamesItsFilesAndReasonsInTheTooltip) {
    AppUi ui;
    app::App& a = ui.app();
    ui.h.frame();
    EXPECT_FALSE(ui.noted("row/save_failed"));
    EXPECT_FALSE(app::save_failure_details(a));

    a.save_failed = true;
    a.save_errors = {"/shoot/.vistrelo.json: No space left on device", "/shoot/IMG_1%s.xmp: Read-only file system"};
    orva::set_language(orva::Language::En);
    EXPECT_EQ(app::save_failure_text(a), "Saving failed");
    EXPECT_EQ(app::save_failure_details(a),
              "/shoot/.vistrelo.json: No space left on device\n/shoot/IMG_1%s.xmp: Read-only file system");
    ui.h.frame();
    const auto label = ui.h.context().noted_item("row/save_failed");
    ASSERT_TRUE(label);
    // Hovering the label shows the tooltip (a file name with "%s" is drawn as it is).
    ui.h.move_mouse(label->x + label->w * 0.5f, label->y + label->h * 0.5f);
    ui.h.frames(2);
    EXPECT_TRUE(ui.h.window_shown("##Tooltip_00"));
    orva::set_language(orva::Language::Fr);
}

TEST(KeyboardHelp, ChipsInBothLanguages) {
    orva::set_language(orva::Language::En);
    auto en = app::shortcut_hints();
    EXPECT_STREQ(en.front().key, "\u2190 \u2192");
    EXPECT_STREQ(en.front().action, "nav");
    EXPECT_STREQ(en.back().key, "R");
    EXPECT_STREQ(en.back().action, "crop");
    EXPECT_STREQ(en[3].key, "Shift 1-5");
    EXPECT_STREQ(en[3].action, "colour");
    orva::set_language(orva::Language::Fr);
    auto fr = app::shortcut_hints();
    EXPECT_STREQ(fr[1].key, "Espace");
    EXPECT_STREQ(fr[1].action, "loupe");
    EXPECT_STREQ(fr[2].action, "notes");
    EXPECT_STREQ(fr[3].key, "Maj 1-5");
    EXPECT_STREQ(fr.back().action, "recadrer");
}

}  // namespace app_status_bar_test
