// The Batch rename window driven through headless frames: the preview of the last plan (at
// most six rows), the conflict note and the button that waits for the plan of the current
// inputs and for no other job, the EXIF notice, the errors of the last run, and a run.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/actions/file_jobs.hpp"
#include "app/actions/rename.hpp"
#include "app_ui.hpp"
#include "base/channel.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "transfer/job.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_rename_window_test {

namespace {

namespace fs = std::filesystem;
using app::App;
using app_ui::AppUi;
using testing_support::TempDir;
using transfer::TransferMode;

// Seven photos p1.jpg … p7.jpg of the open folder, all with their EXIF summary read.
struct RenameWindow : ::testing::Test {
    RenameWindow() : a(ui.app()) {
        a.last_save = std::chrono::steady_clock::now() + std::chrono::hours(1);
        a.current_folder = shoot.path();
        for (int i = 1; i <= 7; ++i) {
            const std::string name = "p" + std::to_string(i) + ".jpg";
            const fs::path p = shoot.write(name, name);
            a.folder_photos.push_back(p);
            a.photo_info[p].date_time = "2024:05:0" + std::to_string(i) + " 10:00:00";
        }
        a.rebuild_displayed();
        a.show_rename = true;
    }
    bool noted(const std::string& key) { return ui.noted(key); }
    // Frames until the window shows the plan of the current inputs.
    void settle() {
        ASSERT_TRUE(testing_support::wait_until([&] {
            ui.h.frame();
            return !a.rename_planning && app::current_rename_plan(a) != nullptr;
        }));
        ui.h.frames(2);  // the window grows by its rows and is placed again
    }
    // A job held by the test.
    base::Sender<transfer::JobProgress> hold_job(TransferMode mode) {
        auto [tx, rx] = base::channel<transfer::JobProgress>();
        a.file_job = transfer::RunningJob{std::move(rx), std::make_shared<std::atomic<bool>>(false), mode};
        return std::move(tx);
    }

    TempDir shoot;
    AppUi ui;
    App& a;
};

TEST_F(RenameWindow, SixRowsOfTheLastPlanAndTheCountOfTheOthers) {
    struct Case {
        orva::Language lang;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {orva::Language::Fr, {"Photos affichées (7)", "… et 1 autres", "Renommer 7 photo(s)", "start:icon:pencil"}},
        {orva::Language::En, {"Displayed photos (7)", "… and 1 more", "Rename 7 photo(s)", "start:icon:pencil"}},
    };
    a.rename_pattern = "{filename}_x";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang == orva::Language::Fr ? "fr" : "en");
        orva::set_language(c.lang);
        settle();
        for (const std::string& t : c.texts) EXPECT_TRUE(noted(t)) << t;
        for (int i = 0; i < 6; ++i) {
            const std::string n = std::to_string(i + 1);
            EXPECT_TRUE(noted("rename/row/" + std::to_string(i) + ":p" + n + ".jpg > p" + n + "_x.jpg")) << i;
        }
        EXPECT_FALSE(noted("rename/row/6:p7.jpg > p7_x.jpg"));
        EXPECT_TRUE(noted("start:on"));
        EXPECT_FALSE(noted("EXIF en cours de lecture pour 7 photo(s) — les variables de date peuvent être vides."));
    }
}

TEST_F(RenameWindow, TheButtonWaitsForTheCurrentPlanWithoutConflictAndForNoJob) {
    // Stars 0 to 5 for six photos and 0 again for the seventh: "s{stars}" gives one stem twice.
    for (int i = 0; i < 7; ++i) a.catalog_entries[a.folder_photos[i]].stars = static_cast<std::uint8_t>(i % 6);
    a.rename_pattern = "s{stars}";
    settle();
    EXPECT_TRUE(noted("rename/conflicts:1 conflit(s) de nom — ajoutez {seq} ou changez le motif."));
    EXPECT_TRUE(noted("start:off"));
    EXPECT_TRUE(noted("rename/row/0:p1.jpg > s0.jpg")) << "the preview still shows every planned name";

    a.rename_pattern = "s{stars}_{seq}";
    settle();
    EXPECT_TRUE(noted("start:on"));
    EXPECT_FALSE(noted("rename/conflicts:1 conflit(s) de nom — ajoutez {seq} ou changez le motif."));
    EXPECT_TRUE(noted("rename/row/1:p2.jpg > s1_2.jpg"));

    // New inputs: the button is off while their plan is being made, however quick it is, and
    // the last plan is shown meanwhile.
    a.rename_pattern = "t{stars}_{seq}";
    ui.h.frame();
    EXPECT_TRUE(noted("start:off"));
    EXPECT_TRUE(noted("rename/row/1:p2.jpg > s1_2.jpg"));
    settle();
    EXPECT_TRUE(noted("start:on"));
    EXPECT_TRUE(noted("rename/row/1:p2.jpg > t1_2.jpg"));

    // Another job running: off, without conflicts.
    for (TransferMode mode : {TransferMode::Copy, TransferMode::Move, TransferMode::ExportJpeg, TransferMode::Ingest}) {
        auto tx = hold_job(mode);
        ui.h.frame();
        EXPECT_TRUE(noted("start:off")) << static_cast<int>(mode);
        ui.click("Renommer 7 photo(s)");  // greyed: the click starts nothing
        EXPECT_EQ(a.file_job->mode, mode);
        a.file_job.reset();
    }
    // The rename's own job shows its progress in the window.
    auto tx = hold_job(TransferMode::Rename);
    transfer::JobProgress p;
    p.name = "p3.jpg";
    p.done = 3;
    p.total = 7;
    tx.send(p);
    ui.h.frames(2);
    EXPECT_TRUE(noted("job_progress_bar"));
    EXPECT_TRUE(noted("job_counts:3 / 7"));
    EXPECT_TRUE(noted("start:off"));
}

TEST_F(RenameWindow, TheExifNoticeAndTheErrorsOfTheLastRun) {
    // Photos away from the current one, whose summaries nothing asks for meanwhile.
    a.photo_info.erase(a.folder_photos[5]);
    a.photo_info.erase(a.folder_photos[6]);
    a.rename_pattern = "{date}_{seq:2}";
    settle();
    const std::string notice = "EXIF en cours de lecture pour 2 photo(s) — les variables de date peuvent être vides.";
    EXPECT_TRUE(noted(notice));
    EXPECT_TRUE(noted("rename/row/5:p6.jpg > {date}_06.jpg")) << "the date stays as written";
    EXPECT_TRUE(noted("rename/row/2:p3.jpg > 20240503_03.jpg"));
    // The summaries arrive: the notice goes at once, the names follow with the next plan.
    info::PhotoInfo sixth, seventh;
    sixth.date_time = "2024:05:06 10:00:00";
    seventh.date_time = "2024:05:07 10:00:00";
    a.info_channel.tx.send({a.folder_photos[5], sixth});
    a.info_channel.tx.send({a.folder_photos[6], seventh});
    ui.h.frame();
    EXPECT_FALSE(noted(notice));
    settle();
    EXPECT_TRUE(noted("rename/row/5:p6.jpg > 20240506_06.jpg"));

}

// The request the plan is made from is made again only when what it is made from changes (a
// tag of the scope's photos here), never in a frame where nothing changed.
TEST_F(RenameWindow, ItsRequestIsMadeOnlyWhenItsInputsChange) {
    a.rename_scope = transfer::BatchScope::Tagged;
    a.rename_pattern = "{filename}_x";
    ui.h.frames(3);
    EXPECT_TRUE(noted("Renommer 0 photo(s)"));
    const std::uint64_t builds = a.rename_request_builds;
    ui.h.frames(10);
    EXPECT_EQ(a.rename_request_builds, builds) << "nothing changed";
    a.toggle_tagged();  // the current photo, p1.jpg
    settle();
    EXPECT_TRUE(noted("Renommer 1 photo(s)"));
    EXPECT_TRUE(noted("rename/row/0:p1.jpg > p1_x.jpg"));
    const std::uint64_t after = a.rename_request_builds;
    EXPECT_GT(after, builds);
    ui.h.frames(10);
    EXPECT_EQ(a.rename_request_builds, after) << "nothing changed since";
}

// A rename's errors, every one of them, and how it ended stay in its window while its folder is
// open; another folder's window shows none of them.
TEST_F(RenameWindow, ARunsReportStaysWithItsFolder) {
    settle();
    app::begin_job_report(a, TransferMode::Rename, 4);
    base::Sender<transfer::JobProgress> tx = hold_job(TransferMode::Rename);
    const char* const lines[] = {"p1.jpg : one", "p2.jpg : two", "p3.jpg : three", "p4.jpg : four"};
    for (std::size_t i = 0; i < 4; ++i) {
        transfer::JobProgress record;
        record.name = "p" + std::to_string(i + 1) + ".jpg";
        record.dest = a.folder_photos[i];
        record.error = lines[i];
        record.done = i + 1;
        record.total = 4;
        tx.send(record);
    }
    transfer::JobProgress last;
    last.done = last.total = 4;
    last.finished = true;
    tx.send(last);
    ui.h.frames(3);
    EXPECT_FALSE(a.file_job);
    EXPECT_TRUE(noted("job_outcome:Échec : 0 photo(s) renommée(s), 4 en échec."));
    EXPECT_TRUE(noted("job_errors:4 erreur(s)"));
    for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(noted("job_error/" + std::to_string(i) + ":" + lines[3 - i])) << i;

    TempDir other;
    other.write("q.jpg", "q");
    ui.open_settled(other.path());
    ui.h.frames(3);
    EXPECT_FALSE(noted("job_errors:4 erreur(s)"));
    EXPECT_FALSE(noted("job_error/0:p4.jpg : four"));
    EXPECT_FALSE(noted("job_outcome:Échec : 0 photo(s) renommée(s), 4 en échec."));
}

TEST_F(RenameWindow, APatternGivingTheCurrentNameRenamesNothing) {
    a.rename_scope = transfer::BatchScope::Current;
    a.rename_pattern = "{filename}";
    settle();
    EXPECT_TRUE(noted("rename/row/0:p1.jpg > p1.jpg"));
    EXPECT_FALSE(noted("rename/row/1:p2.jpg > p2.jpg"));
    EXPECT_TRUE(noted("start:on"));
    // The burst band changes what the plan is made from: the button waits for the new plan.
    a.band_list = std::vector<fs::path>{a.folder_photos[0]};
    settle();
    EXPECT_TRUE(noted("start:on"));
    ui.click("Renommer 1 photo(s)");
    // With nothing to rename the job can end before the click's last frame is over: the end
    // of a rename drops the burst context, which nothing else does here.
    ASSERT_TRUE(testing_support::wait_until([&] {
        ui.h.frame();
        return !a.file_job && !a.band_list;
    })) << "the rename ended and dropped the burst context all the same";
    EXPECT_TRUE(a.rename_errors.empty());
    EXPECT_TRUE(fs::exists(shoot / "p1.jpg"));
    EXPECT_EQ(a.folder_photos.size(), 7u);
    EXPECT_EQ(a.folder_photos.front(), shoot / "p1.jpg");
}

}  // namespace

}  // namespace app_rename_window_test
