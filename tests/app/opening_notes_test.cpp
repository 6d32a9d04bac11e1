// What the recovery of an interrupted move finds at a folder's opening reaches the user in the
// status bar's notice, which opens their list, and never becomes a running job's error: an
// ingest running meanwhile still opens its folder at its end. What the opening cleans is only
// what no live job can be writing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>

#include "app/panels/status_bar.hpp"
#include "app_ui.hpp"
#include "support/fs_calls.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "transfer/move_journal.hpp"
#include "work/catalog.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_opening_notes_test {

namespace {

namespace fs = std::filesystem;
using app_ui::AppUi;
using testing_support::TempDir;

TEST(OpeningNotes, RecoveryMessagesShowInTheStatusBarAndStayOutOfTheJobsErrors) {
    AppUi ui;
    app::App& a = ui.app();
    TempDir dir;
    const fs::path broken = dir / "broken";
    dir.write("broken/IMG_1.jpg", "photo");
    dir.write("broken/.vistrelo-move.json", "{ not a journal");
    ASSERT_EQ(transfer::move_journal_path(broken), broken / ".vistrelo-move.json");
    const fs::path ingested = dir / "photos/20240615";
    dir.write("photos/20240615/IMG_1.jpg", "copy");

    // An ingest at work, one photo reported; the user opens the folder whose move was cut short.
    auto [tx, rx] = base::channel<transfer::JobProgress>();
    a.file_job = transfer::RunningJob{std::move(rx), std::make_shared<std::atomic<bool>>(false),
                                      transfer::TransferMode::Ingest};
    a.open_after_ingest = true;
    transfer::JobProgress copied;
    copied.name = "IMG_1.jpg";
    copied.dest = ingested / "IMG_1.jpg";
    copied.done = 1;
    copied.total = 1;
    tx.send(copied);
    ui.h.frame();
    ui.open_settled(broken);
    EXPECT_TRUE(a.job_errors.empty());
    ASSERT_EQ(a.opening_notes.size(), 1u);
    EXPECT_NE(a.opening_notes[0].find("illisible"), std::string::npos) << a.opening_notes[0];
    EXPECT_TRUE(ui.noted("row/opening_notes"));
    orva::set_language(orva::Language::En);
    EXPECT_EQ(app::opening_notes_text(a), "1 recovery message(s)");
    orva::set_language(orva::Language::Fr);

    // The ingest ends without an error of its own: its folder opens; the notice stays.
    transfer::JobProgress last;
    last.done = 1;
    last.total = 1;
    last.finished = true;
    tx.send(last);
    ui.h.frame();
    EXPECT_FALSE(a.file_job);
    ASSERT_TRUE(ui.folder_shown());
    EXPECT_EQ(a.current_folder, ingested);
    // The ingested folder's thumbnail and summary come in first: their progress in the status
    // bar moves the notice while they run.
    ASSERT_TRUE(testing_support::wait_until([&] {
        ui.h.frame();
        return a.outstanding_thumbnails == 0 && a.info_pending.empty() && a.file_size_watch.reading.empty();
    }));
    ui.h.frame();
    EXPECT_TRUE(ui.noted("row/opening_notes"));

    // A click opens the list; "Effacer" dismisses it.
    ui.click("row/opening_notes");
    ui.h.frame();
    EXPECT_TRUE(ui.noted("opening_notes/list"));
    ui.click("opening_notes/dismiss");
    EXPECT_TRUE(a.opening_notes.empty());
    ui.h.frame();
    EXPECT_FALSE(ui.noted("row/opening_notes"));
}

// With no job running, a folder's opening still leaves a young hidden copy alone: it may be
// another instance's copy at work. A stale one goes.
TEST(FolderOpening, RemovesOnlyStaleHiddenCopies) {
    AppUi ui;
    TempDir dir;
    dir.write("shoot/IMG_1.jpg", "photo");
    const fs::path stale = dir.write("shoot/.vs_place_dead.part", "left by a kill");
    const fs::path live = dir.write("shoot/.vs_place_live.part", "another instance at work");
    fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::minutes(11));
    ASSERT_FALSE(ui.app().file_job);
    ui.open_settled(dir / "shoot");
    ui.h.frame();
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(live));
}

// A move cut short after its copy was placed: settling it hashes the source and the copy, which
// the UI thread leaves to a thread of its own; the window keeps drawing meanwhile and the folder
// opens once the move is finished. A folder asked for meanwhile opens in its place.
TEST(FolderOpening, AMoveCutShortIsSettledOffTheUiThreadAndTheFolderOpensAfter) {
    FS_CALLS_COUNTED_OR_SKIP();
    for (const bool another_asked_for : {false, true}) {
        SCOPED_TRACE(another_asked_for ? "another folder asked for meanwhile" : "alone");
        AppUi ui;
        app::App& a = ui.app();
        TempDir dir;
        const fs::path shoot = dir / "shoot", archive = dir / "archive", other = dir / "other";
        const std::string photo(256 * 1024, 'p');
        dir.write("shoot/IMG_1.jpg", photo);
        dir.write("shoot/IMG_2.jpg", "stays");
        const fs::path copy = dir.write("archive/IMG_1.jpg", photo);
        dir.write("other/IMG_9.jpg", "elsewhere");
        transfer::MoveJournal j;
        j.photo = "IMG_1.jpg";
        j.dest_dir = archive;
        j.dest = "IMG_1.jpg";
        j.merge = true;
        j.entry.stars = 3;
        ASSERT_FALSE(transfer::write_move_journal(shoot, j, transfer::system_file_ops()));

        std::optional<testing_support::FsCallCount> calls(std::in_place);
        a.open_folder(shoot);
        EXPECT_TRUE(a.folder_opening.has_value());
        EXPECT_FALSE(a.current_folder.has_value());
        if (another_asked_for) a.open_folder(other);
        ASSERT_TRUE(testing_support::wait_until([&] {
            ui.h.frame();
            return !a.folder_opening;
        }));
        for (const std::string& p : calls->paths_on_this_thread())
            EXPECT_EQ(p.find("archive"), std::string::npos) << "the UI thread read " << p;
        EXPECT_GT(calls->elsewhere_for(copy), 0u);
        calls.reset();

        // The move is finished: the photo is in the archive with its entry, its source gone.
        EXPECT_FALSE(fs::exists(transfer::move_journal_path(shoot)));
        EXPECT_FALSE(fs::exists(shoot / "IMG_1.jpg"));
        EXPECT_EQ(work::load_catalog(archive).at(copy).stars, 3);
        if (another_asked_for) {
            EXPECT_EQ(a.current_folder, other);
            EXPECT_EQ(a.folder_photos, std::vector<fs::path>{other / "IMG_9.jpg"});
        } else {
            EXPECT_EQ(a.current_folder, shoot);
            EXPECT_EQ(a.folder_photos, std::vector<fs::path>{shoot / "IMG_2.jpg"});
        }
        EXPECT_TRUE(a.opening_notes.empty());
    }
}

}  // namespace

}  // namespace app_opening_notes_test
