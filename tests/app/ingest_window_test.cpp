// The Ingest window driven through headless frames: its texts in both languages, the source
// chosen from a card or a picked folder, the live name example, when the start button refuses,
// the progress of a job, and one ingest of a small card run to its end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/actions/file_jobs.hpp"
#include "app_ui.hpp"
#include "support/temp_dir.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_ingest_window_test {

namespace {

namespace fs = std::filesystem;
using app::App;
using app_ui::AppUi;
using ingest::CardEntry;

const fs::path kPhotos = "/work/shared/testdata/photos";

class IngestWindow : public ::testing::Test {
protected:
    IngestWindow() : a(ui.app()) {
        a.cards.clear();
        a.show_ingest = true;
        ui.h.frames(2);
    }

    // A card holding `count` photos of the test data (and a file that is no photo) under DCIM.
    CardEntry make_card(const std::string& name, int count) {
        const fs::path dcim = dir / name / "DCIM";
        fs::create_directories(dcim / "100TEST");
        for (int i = 1; i <= count; ++i) {
            const std::string file = "DSC_010" + std::to_string(i) + ".JPG";
            fs::copy_file(kPhotos / file, dcim / "100TEST" / file);
        }
        dir.write(name + "/DCIM/100TEST/notes.txt", "not a photo");
        return CardEntry{dcim, "Carte " + name};
    }

    template <class F>
    bool frames_until(F done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ui.h.frame();
        }
        ui.h.frame();
        return true;
    }

    // The centred window follows its content's height one frame late: let it settle, then click.
    void click(const std::string& key) {
        ui.h.frames(2);
        ui.click(key);
    }

    // The picker answers with `folder` (nothing: cancelled) and counts its openings.
    void picker_gives(std::optional<fs::path> folder) {
        a.folder_picker = [this, folder] {
            ++picker_opened;
            return folder;
        };
    }

    static transfer::JobProgress record(std::string name, std::size_t done, std::size_t total,
                                        std::optional<std::string> error = std::nullopt, bool finished = false) {
        transfer::JobProgress p;
        p.name = std::move(name);
        p.error = std::move(error);
        p.done = done;
        p.total = total;
        p.finished = finished;
        return p;
    }

    AppUi ui;
    App& a;
    testing_support::TempDir dir;
    int picker_opened = 0;
};

TEST_F(IngestWindow, TextsInBothLanguages) {
    struct Texts {
        orva::Language lang;
        const char *no_card, *no_folder, *start_none, *scanning, *found, *start_two, *errors;
    };
    const Texts table[] = {
        {orva::Language::Fr, "Aucune carte détectée (dossier DCIM).", "Aucun dossier choisi", "Ingérer 0 photo(s)",
         "Analyse de la source…", "2 photo(s) trouvée(s)", "Ingérer 2 photo(s)", "1 erreur(s)"},
        {orva::Language::En, "No card detected (DCIM folder).", "No folder chosen", "Ingest 0 photo(s)",
         "Scanning the source…", "2 photo(s) found", "Ingest 2 photo(s)", "1 error(s)"},
    };
    for (const Texts& t : table) {
        SCOPED_TRACE(t.no_card);
        orva::set_language(t.lang);
        a.ingest_source.reset();
        a.source_files.clear();
        a.scan_running = false;
        a.job_errors.clear();
        a.job_reports = {};
        ui.h.frames(2);
        // No card and no folder: the no-card text, no status line, a start with the count 0.
        EXPECT_TRUE(ui.noted(t.no_card));
        EXPECT_TRUE(ui.noted(t.no_folder));
        EXPECT_TRUE(ui.noted(t.start_none));
        EXPECT_FALSE(ui.noted(t.scanning));
        EXPECT_FALSE(ui.noted(t.found));

        a.ingest_source = dir.path();
        a.scan_running = true;
        ui.h.frame();
        EXPECT_TRUE(ui.noted(t.scanning));
        EXPECT_FALSE(ui.noted(t.found));

        a.scan_running = false;
        a.source_files = {dir / "a.jpg", dir / "b.jpg"};
        app::refuse_job(a, transfer::TransferMode::Ingest, "a.jpg : lecture impossible");
        ui.h.frame();
        EXPECT_FALSE(ui.noted(t.scanning));
        EXPECT_TRUE(ui.noted(t.found));
        EXPECT_TRUE(ui.noted(t.start_two));
        EXPECT_TRUE(ui.noted(std::string("job_errors:") + t.errors));
        EXPECT_TRUE(ui.noted("job_error/0:a.jpg : lecture impossible"));
    }
}

TEST_F(IngestWindow, ChosenCardIsScannedOnceAndCounted) {
    const CardEntry card = make_card("A", 3);
    const CardEntry other = make_card("B", 1);
    a.cards = {card, other};
    ui.h.frames(3);  // the centred window settles to its new height
    ASSERT_TRUE(ui.noted("ingest/card:Carte A"));
    EXPECT_FALSE(ui.noted("Aucune carte détectée (dossier DCIM)."));

    click("ingest/card:Carte A");
    EXPECT_EQ(a.ingest_source, card.path);
    ASSERT_TRUE(frames_until([&] { return !a.scan_running; }));
    EXPECT_EQ(a.source_files.size(), 3u);
    EXPECT_TRUE(ui.noted("3 photo(s) trouvée(s)"));
    EXPECT_TRUE(ui.noted("Ingérer 3 photo(s)"));
    // A card's path is not repeated beside the other-folder button.
    EXPECT_FALSE(ui.noted("ingest/source_path:" + card.path.string()));

    // The highlighted card chosen again: no rescan, the list stays as it is.
    a.source_files = {"/kept/by/the/last/scan.jpg"};
    click("ingest/card:Carte A");
    ui.h.frames(3);
    EXPECT_FALSE(a.scan_running);
    EXPECT_EQ(a.source_files, std::vector<fs::path>{"/kept/by/the/last/scan.jpg"});

    // Another card replaces the source.
    click("ingest/card:Carte B");
    ASSERT_TRUE(frames_until([&] { return !a.scan_running; }));
    EXPECT_EQ(a.ingest_source, other.path);
    EXPECT_EQ(a.source_files.size(), 1u);

    // A card taken out leaves the list; the last scan stays.
    a.cards = {card};
    ui.h.frame();
    EXPECT_FALSE(ui.noted("ingest/card:Carte B"));
    EXPECT_EQ(a.ingest_source, other.path);
    EXPECT_EQ(a.source_files.size(), 1u);
}

TEST_F(IngestWindow, PickedSourceFolderIsScannedAndShown) {
    const CardEntry card = make_card("A", 2);
    const CardEntry folder = make_card("loose", 1);
    a.cards = {card};

    picker_gives(std::nullopt);
    click("ingest/other_source");
    EXPECT_EQ(picker_opened, 1);
    EXPECT_FALSE(a.ingest_source) << "a cancelled picker changes nothing";
    EXPECT_FALSE(a.scan_running);

    picker_gives(folder.path);
    click("ingest/other_source");
    EXPECT_EQ(a.ingest_source, folder.path);
    ASSERT_TRUE(frames_until([&] { return !a.scan_running; }));
    EXPECT_EQ(a.source_files.size(), 1u);
    EXPECT_TRUE(ui.noted("ingest/source_path:" + folder.path.string()));

    // The picker may also land on a card's folder: then the card row stands for it.
    picker_gives(card.path);
    click("ingest/other_source");
    ASSERT_TRUE(frames_until([&] { return !a.scan_running; }));
    EXPECT_EQ(a.source_files.size(), 2u);
    EXPECT_FALSE(ui.noted("ingest/source_path:" + card.path.string()));
}

TEST_F(IngestWindow, ExampleFollowsThePatternsAsTyped) {
    ASSERT_TRUE(ui.noted("ingest/example:20240309/IMG_0042.CR3")) << "defaults on the sample photo";

    click("ingest/name");
    ui.h.type_text("_{seq:3}");
    ui.h.frames(2);
    EXPECT_EQ(a.ingest_name_pattern, "{filename}_{seq:3}");
    EXPECT_TRUE(ui.noted("ingest/example:20240309/IMG_0042_001.CR3"));

    a.ingest_seq_start = 42;
    a.ingest_subfolder_pattern = "  {date}/{unknown}: ";
    ui.h.frame();
    EXPECT_TRUE(ui.noted("ingest/example:20240309/{unknown}-/IMG_0042_042.CR3"));
    EXPECT_EQ(a.ingest_subfolder_pattern, "  {date}/{unknown}: ") << "the field keeps what was typed";
}

TEST_F(IngestWindow, SequenceStartStaysWithinItsRange) {
    for (auto [set, kept] : {std::pair<std::uint32_t, std::uint32_t>{0, 1}, {5, 5}, {1000000, 999999}}) {
        a.ingest_seq_start = set;
        ui.h.frame();
        EXPECT_EQ(a.ingest_seq_start, kept) << set;
    }
}

TEST_F(IngestWindow, StartRefusesUntilReadyAndWhileAJobRuns) {
    const CardEntry card = make_card("A", 2);
    a.cards = {card};
    a.source_files = {card.path / "100TEST/DSC_0101.JPG", card.path / "100TEST/DSC_0102.JPG"};
    a.ingest_source = card.path;
    a.job_errors = {"from an earlier job"};
    picker_gives(dir / "photos");

    // No destination.
    ui.h.frame();
    click("ingest/start");
    EXPECT_FALSE(a.file_job);

    // The backup switched on without its folder; switched off again the button is enabled.
    click("ingest/destination");
    ASSERT_EQ(a.ingest_destination, dir / "photos");
    click("ingest/backup");
    ASSERT_TRUE(a.ingest_backup);
    ASSERT_TRUE(ui.noted("ingest/backup_folder"));
    click("ingest/start");
    EXPECT_FALSE(a.file_job);

    // The scan still running.
    click("ingest/backup");
    ASSERT_FALSE(a.ingest_backup);
    EXPECT_FALSE(ui.noted("ingest/backup_folder"));
    a.scan_running = true;
    ui.h.frame();
    click("ingest/start");
    EXPECT_FALSE(a.file_job);
    a.scan_running = false;
    EXPECT_EQ(a.job_errors.size(), 1u) << "a refused start changes nothing";

    // Another file job running: neither the start nor any setting reacts, so the source cannot
    // change under it and the running job is never replaced.
    auto [tx, rx] = base::channel<transfer::JobProgress>();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    a.file_job = transfer::RunningJob{std::move(rx), cancel, transfer::TransferMode::Copy};
    a.ingest_source.reset();
    ui.h.frame();
    click("ingest/start");
    ASSERT_TRUE(a.file_job);
    EXPECT_EQ(a.file_job->cancel, cancel);
    EXPECT_EQ(a.file_job->mode, transfer::TransferMode::Copy);
    EXPECT_EQ(a.job_errors.size(), 1u);
    click("ingest/card:Carte A");
    EXPECT_FALSE(a.ingest_source);
    click("ingest/other_source");
    click("ingest/destination");
    EXPECT_EQ(picker_opened, 1) << "only the destination chosen before the job";
    click("ingest/backup");
    EXPECT_FALSE(a.ingest_backup);

    // Once it has ended, the start is accepted.
    tx.send(record("", 0, 0, std::nullopt, true));
    ui.h.frame();
    ASSERT_FALSE(a.file_job);
    a.ingest_source = card.path;
    a.open_after_ingest = false;
    ui.h.frame();
    click("ingest/start");
    EXPECT_TRUE(a.file_job || a.job_done == 2);
    EXPECT_TRUE(a.job_errors.empty());
    ASSERT_TRUE(frames_until([&] { return !a.file_job; }));
}

TEST_F(IngestWindow, ProgressOfTheRunningJobAndItsCancel) {
    auto [tx, rx] = base::channel<transfer::JobProgress>();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    app::begin_job_report(a, transfer::TransferMode::Ingest, 3);
    a.file_job = transfer::RunningJob{std::move(rx), cancel, transfer::TransferMode::Ingest};
    a.job_done = 0;
    a.job_total = 3;
    a.job_errors.clear();
    ui.h.frame();
    EXPECT_TRUE(ui.noted("job_counts:0 / 3"));
    EXPECT_FALSE(ui.noted("job_file:DSC_0101.JPG"));

    tx.send(record("DSC_0101.JPG", 1, 3));
    tx.send(record("DSC_0102.JPG", 2, 3, "DSC_0102.JPG : disque plein"));
    ui.h.frame();
    EXPECT_TRUE(ui.noted("job_counts:2 / 3"));
    EXPECT_TRUE(ui.noted("job_file:DSC_0102.JPG"));
    EXPECT_TRUE(ui.noted("job_errors:1 erreur(s)"));
    EXPECT_TRUE(ui.noted("job_error/0:DSC_0102.JPG : disque plein"));

    ui.h.frames(3);
    click("Annuler");
    EXPECT_TRUE(cancel->load());
    ASSERT_TRUE(a.file_job) << "the job ends with its final record, not with the click";

    tx.send(record("", 2, 3, std::nullopt, true));
    ui.h.frames(2);
    EXPECT_FALSE(a.file_job);
    EXPECT_FALSE(ui.noted("job_counts:2 / 3"));
    EXPECT_FALSE(ui.noted("Annuler"));
    EXPECT_TRUE(ui.noted("job_errors:1 erreur(s)")) << "the errors stay after the job";
    EXPECT_TRUE(ui.noted("job_outcome:Annulé après 2 photo(s) sur 3 : 0 ingérée(s), 1 en échec."));
}

TEST_F(IngestWindow, SmallCardIngestedThroughTheWindow) {
    const CardEntry card = make_card("CARD", 3);
    a.cards = {card};
    a.ingest_subfolder_pattern = " {date} ";
    a.ingest_name_pattern = "{seq:2}_{filename}";
    ui.h.frame();

    click("ingest/card:Carte CARD");
    ASSERT_TRUE(frames_until([&] { return !a.scan_running; }));
    picker_gives(dir / "photos");
    click("ingest/destination");
    ASSERT_TRUE(a.open_after_ingest);
    click("ingest/open_after");
    ASSERT_FALSE(a.open_after_ingest);
    click("Ingérer 3 photo(s)");
    EXPECT_EQ(a.job_total, 3u);

    bool progress_seen = false;
    ASSERT_TRUE(frames_until([&] {
        progress_seen = progress_seen || ui.noted("job_counts:" + std::to_string(a.job_done) + " / 3");
        return !a.file_job;
    }));
    EXPECT_TRUE(progress_seen);
    EXPECT_EQ(a.job_done, 3u);
    EXPECT_TRUE(a.job_errors.empty());

    // One subfolder (the date of the shots, the blanks trimmed), each photo byte-identical.
    std::vector<fs::path> folders;
    for (const auto& e : fs::directory_iterator(dir / "photos")) folders.push_back(e.path());
    ASSERT_EQ(folders.size(), 1u);
    const fs::path folder = folders[0];
    EXPECT_EQ(folder.filename().string().find(' '), std::string::npos);
    EXPECT_EQ(testing_support::names_in(folder),
              (std::vector<std::string>{"01_DSC_0101.JPG", "02_DSC_0102.JPG", "03_DSC_0103.JPG"}));
    for (int i = 1; i <= 3; ++i) {
        const std::string name = "DSC_010" + std::to_string(i) + ".JPG";
        EXPECT_EQ(testing_support::read_file(folder / ("0" + std::to_string(i) + "_" + name)),
                  testing_support::read_file(kPhotos / name));
        EXPECT_TRUE(fs::exists(card.path / "100TEST" / name)) << "the card keeps its photos";
    }

    // The folder did not open by itself; the window offers it.
    EXPECT_EQ(a.last_ingest_folder, folder);
    EXPECT_NE(a.current_folder, folder);
    click("ingest/open_last");
    ASSERT_TRUE(ui.folder_shown());
    EXPECT_EQ(a.current_folder, folder);
    EXPECT_FALSE(ui.noted("ingest/open_last"));
}

TEST_F(IngestWindow, EscapeAndTheHeaderCloseButtonClose) {
    click("Ingest##close");
    EXPECT_FALSE(a.show_ingest);
    a.show_ingest = true;
    ui.h.frame();
    ui.h.press(orva::shell::Key::Escape);
    ui.h.frame();
    EXPECT_FALSE(a.show_ingest);
}

}  // namespace

}  // namespace app_ingest_window_test
