// The Copy / Move window driven through headless frames: its texts, when its start button can
// be used, a copy run to its end, the refusal of a move into the open folder, and the shared
// progress block with its Cancel button and errors.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/actions/file_jobs.hpp"
#include "app_ui.hpp"
#include "base/channel.hpp"
#include "imgui.h"
#include "transfer/job.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_transfer_window_test {

using app_ui::AppUi;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

const fs::path kPhotos = "/work/shared/testdata/photos";
const char* const kNames[] = {"DSC_0101.JPG", "DSC_0102.JPG", "DSC_0103.JPG"};

struct TransferWindow : ::testing::Test {
    TransferWindow() {
        for (const char* n : kNames) fs::copy_file(kPhotos / n, shoot / n);
        ui.open_settled(shoot.path());
        ui.app().folder_picker = [this] { return picked; };
        ui.app().show_transfer = true;
        ui.h.frames(3);
    }
    bool noted(const std::string& key) { return ui.noted(key); }
    // Frames until the running job is closed (at most a few seconds).
    void run_job_to_end() {
        for (int i = 0; i < 2000 && ui.app().file_job; ++i) {
            ui.h.frame();
            if (ui.app().file_job && noted("job_progress_bar")) progress_seen = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ui.h.frame();
    }
    TempDir shoot, dest;
    std::optional<fs::path> picked;
    bool progress_seen = false;
    AppUi ui;
};

}  // namespace

TEST_F(TransferWindow, TextsInBothLanguagesFollowTheMode) {
    struct Case {
        orva::Language lang;
        std::vector<std::string> copy_texts, move_texts;
    };
    const Case cases[] = {
        {orva::Language::Fr,
         {"Copier", "Déplacer", "Inclure les sidecars XMP", "Dossier cible…", "Photos affichées (3)",
          "job_errors:1 erreur(s)", "Copier 3 photo(s)", "start:icon:copy"},
         {"Déplacer 3 photo(s)", "start:icon:scissors"}},
        {orva::Language::En,
         {"Copy", "Move", "Include XMP sidecars", "Target folder…", "Displayed photos (3)", "job_errors:1 error(s)",
          "Copy 3 photo(s)", "start:icon:copy"},
         {"Move 3 photo(s)", "start:icon:scissors"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang == orva::Language::Fr ? "fr" : "en");
        orva::set_language(c.lang);
        ui.app().transfer_mode = transfer::TransferMode::Copy;
        app::refuse_job(ui.app(), transfer::TransferMode::Copy, "a.jpg : broken");
        ui.h.frames(3);  // the window grows by the error lines and is centred again
        for (const std::string& t : c.copy_texts) EXPECT_TRUE(noted(t)) << t;
        EXPECT_TRUE(noted("job_error/0:a.jpg : broken"));
        // The mode switch changes the button in the frame of the click.
        ASSERT_TRUE(ui.h.click_item(c.lang == orva::Language::Fr ? "Déplacer" : "Move"));
        EXPECT_EQ(ui.app().transfer_mode, transfer::TransferMode::Move);
        for (const std::string& t : c.move_texts) EXPECT_TRUE(noted(t)) << t;
        EXPECT_FALSE(noted("start:icon:copy"));
    }
}

TEST_F(TransferWindow, StartNeedsADestinationAndNoRunningJob) {
    EXPECT_TRUE(noted("Aucun dossier choisi"));
    EXPECT_TRUE(noted("start:off"));
    ui.click("Copier 3 photo(s)");
    EXPECT_FALSE(ui.app().file_job);

    // A cancelled picker leaves the folder unset; a chosen one is shown and enables the start.
    ui.click("Dossier cible…");
    EXPECT_FALSE(ui.app().transfer_destination);
    picked = dest.path();
    ui.click("Dossier cible…");
    ASSERT_EQ(ui.app().transfer_destination, dest.path());
    ui.h.frame();
    EXPECT_TRUE(noted("start:on"));
    EXPECT_FALSE(noted("Aucun dossier choisi"));

    // A job held by the test: the start is greyed, Cancel raises the flag, the final record frees it.
    auto [tx, rx] = base::channel<transfer::JobProgress>();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    ui.app().file_job = transfer::RunningJob{std::move(rx), cancel, transfer::TransferMode::Copy};
    ui.app().job_total = 10;
    transfer::JobProgress record;
    record.name = "DSC_0101.JPG";
    record.done = 4;
    record.total = 10;
    tx.send(record);
    ui.h.frames(2);
    EXPECT_TRUE(noted("start:off"));
    EXPECT_TRUE(noted("job_counts:4 / 10"));
    EXPECT_TRUE(noted("job_file:DSC_0101.JPG"));
    ui.click("Copier 3 photo(s)");
    EXPECT_FALSE(cancel->load());
    ui.click("Annuler");
    EXPECT_TRUE(cancel->load());
    ASSERT_TRUE(ui.app().file_job);  // the job ends at the worker's next check, not at the click
    transfer::JobProgress last;
    last.done = 5;
    last.total = 10;
    last.finished = true;
    tx.send(last);
    ui.h.frames(2);
    EXPECT_FALSE(ui.app().file_job);
    EXPECT_FALSE(noted("job_progress_bar"));
    EXPECT_TRUE(noted("start:on"));
    EXPECT_TRUE(fs::is_empty(dest.path()));
}

TEST_F(TransferWindow, NoButtonMovesAndAPressOnCancelAsTheJobEndsStartsNothing) {
    picked = dest.path();
    ui.click("Dossier cible…");
    ui.h.frames(2);
    auto rect = [&](const std::string& key) { return ui.h.context().noted_item(key).value_or(orva::shell::Rect{}); };
    const orva::shell::Rect start = rect("start");
    ASSERT_GT(start.w, 0);

    // A job held by the test starts: the start button stays where it was.
    auto [tx, rx] = base::channel<transfer::JobProgress>();
    ui.app().file_job = transfer::RunningJob{std::move(rx), std::make_shared<std::atomic<bool>>(false),
                                             transfer::TransferMode::Copy};
    transfer::JobProgress record;
    record.name = "DSC_0101.JPG";
    record.done = 2;
    record.total = 3;
    tx.send(record);
    ui.h.frames(3);
    EXPECT_EQ(rect("start"), start) << "the start button moved when the job started";
    const orva::shell::Rect cancel = rect("Annuler");
    ASSERT_GT(cancel.w, 0);

    // The pointer rests on Cancel; the job's last record arrives in the frame of the press.
    ui.h.move_mouse(cancel.x + cancel.w / 2, cancel.y + cancel.h / 2);
    ui.h.frame();
    transfer::JobProgress last;
    last.done = 3;
    last.total = 3;
    last.finished = true;
    tx.send(last);
    ui.h.mouse_button(0, true);
    ui.h.frame();
    ui.h.mouse_button(0, false);
    ui.h.frames(3);
    EXPECT_FALSE(ui.app().file_job) << "the press on Cancel started a job";
    EXPECT_EQ(rect("start"), start) << "the start button moved when the job ended";
    EXPECT_TRUE(fs::is_empty(dest.path()));
}

TEST_F(TransferWindow, CopyOfTheDisplayedPhotosRunsToItsEnd) {
    // A change not saved yet is written before the photos travel.
    ui.app().catalog_entries[shoot / kNames[0]].stars = 4;
    ui.app().catalog_dirty = true;
    picked = dest.path();
    ui.click("Dossier cible…");
    ui.h.frame();
    ASSERT_TRUE(ui.h.click_item("Copier 3 photo(s)"));
    EXPECT_FALSE(ui.app().catalog_dirty);
    ASSERT_TRUE(ui.app().file_job);
    run_job_to_end();
    EXPECT_FALSE(ui.app().file_job);
    EXPECT_TRUE(progress_seen);
    EXPECT_EQ(ui.app().job_done, 3u);
    EXPECT_EQ(ui.app().job_total, 3u);
    EXPECT_TRUE(ui.app().job_errors.empty());
    for (const char* n : kNames) {
        EXPECT_TRUE(fs::exists(shoot / n)) << n;
        ASSERT_TRUE(fs::exists(dest / n)) << n;
        EXPECT_EQ(testing_support::read_file(dest / n), testing_support::read_file(shoot / n)) << n;
    }
    EXPECT_TRUE(noted("start:on"));
    EXPECT_FALSE(noted("job_errors:0 erreur(s)"));
}

TEST_F(TransferWindow, MoveIntoTheOpenFolderIsRefusedWithItsReason) {
    picked = shoot.path();
    ui.click("Dossier cible…");
    ui.click("Déplacer");
    ui.click("Déplacer 3 photo(s)");
    EXPECT_FALSE(ui.app().file_job);
    EXPECT_TRUE(noted("job_errors:1 erreur(s)"));
    EXPECT_TRUE(noted("job_error/0:Déplacement refusé : la destination est le dossier ouvert"));
    for (const char* n : kNames) EXPECT_TRUE(fs::exists(shoot / n));
    EXPECT_EQ(ui.app().displayed.size(), 3u);
}

// The end of a job says how it went, with every error, in the window it was started from and
// while its folder is open: nine photos gone from the disk since the folder was opened fail,
// three are copied.
TEST_F(TransferWindow, TheEndOfACopySaysWhatHappenedWithEveryErrorOfItsFolder) {
    std::vector<fs::path> gone;
    for (int i = 1; i <= 9; ++i) {
        const std::string name = "GONE_0" + std::to_string(i) + ".JPG";
        fs::copy_file(kPhotos / kNames[0], shoot / name);
        // The test data are read-only, and Windows deletes no read-only file.
        fs::permissions(shoot / name, fs::perms::owner_write, fs::perm_options::add);
        gone.push_back(shoot / name);
    }
    ui.open_settled(shoot.path());
    for (const fs::path& p : gone) fs::remove(p);
    picked = dest.path();
    ui.click("Dossier cible…");
    ui.h.frame();
    ASSERT_TRUE(ui.h.click_item("Copier 12 photo(s)"));
    run_job_to_end();
    ui.h.frames(2);  // the window grows by the report and is placed again

    EXPECT_TRUE(noted("job_outcome:Terminé avec des erreurs : 3 photo(s) copiée(s), 9 en échec."));
    EXPECT_TRUE(noted("job_errors:9 erreur(s)"));
    // Newest first; more than the area shows: the oldest is reached by scrolling the list.
    ASSERT_EQ(ui.app().job_errors.size(), 9u);
    ASSERT_EQ(ui.app().job_errors.back().rfind("GONE_09.JPG : ", 0), 0u) << ui.app().job_errors.back();
    EXPECT_TRUE(noted("job_error/0:" + ui.app().job_errors.back()));
    EXPECT_FALSE(noted("job_error/8:" + ui.app().job_errors.front())) << "below the list's view";
    const auto list = ui.h.context().noted_item("job_error_list");
    ASSERT_TRUE(list);
    ui.h.move_mouse(list->x + list->w / 2, list->y + list->h / 2);
    ui.h.frame();
    ImGui::GetIO().MouseWheel = -20.0f;
    ui.h.frames(3);
    ASSERT_EQ(ui.app().job_errors.front().rfind("GONE_01.JPG : ", 0), 0u) << ui.app().job_errors.front();
    EXPECT_TRUE(noted("job_error/8:" + ui.app().job_errors.front()));
    EXPECT_FALSE(noted("job_error/0:" + ui.app().job_errors.back())) << "scrolled out of the list's view";

    // Not in the Export window, and not while another folder is open.
    ui.app().show_transfer = false;
    ui.app().show_export = true;
    ui.h.frames(3);
    EXPECT_FALSE(noted("job_errors:9 erreur(s)"));
    EXPECT_FALSE(noted("job_outcome:Terminé avec des erreurs : 3 photo(s) copiée(s), 9 en échec."));
    ui.app().show_export = false;
    ui.app().show_transfer = true;
    ui.open_settled(dest.path());
    ui.h.frames(3);
    EXPECT_FALSE(noted("job_errors:9 erreur(s)"));
    EXPECT_FALSE(noted("job_outcome:Terminé avec des erreurs : 3 photo(s) copiée(s), 9 en échec."));
    // Back in its folder it is there again, in the language of the moment.
    orva::set_language(orva::Language::En);
    ui.open_settled(shoot.path());
    ui.h.frames(3);
    EXPECT_TRUE(noted("job_outcome:Finished with errors: 3 photo(s) copied, 9 failed."));
    EXPECT_TRUE(noted("job_errors:9 error(s)"));
}

// A job cut short says how far it got: after its Cancel, or when its worker went without its
// last record; a job that did everything says so.
TEST_F(TransferWindow, AJobCutShortSaysHowFarItGot) {
    struct Case {
        const char* name;
        bool cancel, final_record;
        std::size_t done;
        std::string fr, en;
    };
    const Case cases[] = {
        {"cancelled", true, true, 4, "Annulé après 4 photo(s) sur 10 : 3 copiée(s), 1 en échec.",
         "Cancelled after 4 of 10 photo(s): 3 copied, 1 failed."},
        {"worker gone", false, false, 4, "Interrompu après 4 photo(s) sur 10 : 3 copiée(s), 1 en échec.",
         "Stopped after 4 of 10 photo(s): 3 copied, 1 failed."},
        {"cancel after the last photo", true, true, 10, "Terminé avec des erreurs : 9 photo(s) copiée(s), 1 en échec.",
         "Finished with errors: 9 photo(s) copied, 1 failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [tx, rx] = base::channel<transfer::JobProgress>();
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        app::begin_job_report(ui.app(), transfer::TransferMode::Copy, 10);
        ui.app().job_errors.clear();
        ui.app().file_job = transfer::RunningJob{std::move(rx), cancel, transfer::TransferMode::Copy};
        for (std::size_t i = 1; i <= c.done; ++i) {
            transfer::JobProgress record;
            record.name = "P" + std::to_string(i) + ".JPG";
            record.done = i;
            record.total = 10;
            if (i == 2) record.error = record.name + " : lecture impossible";
            else record.dest = shoot / record.name;
            tx.send(record);
        }
        ui.h.frames(2);
        EXPECT_TRUE(noted("job_error/0:P2.JPG : lecture impossible"));
        if (c.cancel) ui.click("Annuler");
        if (c.final_record) {
            transfer::JobProgress last;
            last.done = c.done;
            last.total = 10;
            last.finished = true;
            tx.send(last);
        }
        { auto gone = std::move(tx); }
        ui.h.frames(3);
        EXPECT_FALSE(ui.app().file_job);
        EXPECT_TRUE(noted("job_outcome:" + c.fr));
        EXPECT_TRUE(noted("job_errors:1 erreur(s)"));
        orva::set_language(orva::Language::En);
        ui.h.frames(2);
        EXPECT_TRUE(noted("job_outcome:" + c.en));
        orva::set_language(orva::Language::Fr);
    }
}

}  // namespace app_transfer_window_test
