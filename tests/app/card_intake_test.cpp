// The card intake of the per-frame update, the source scan and the start of an ingest.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/actions/ingest.hpp"
#include "app/actions/source_scan.hpp"
#include "app_ui.hpp"
#include "support/temp_dir.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_card_intake_test {

namespace {

namespace fs = std::filesystem;
using app::App;
using app_ui::AppUi;
using ingest::CardEntry;

// Each test gets a whole application in real frames and feeds it card lists by hand. The
// constructor swaps the application's card receiver for one whose sender the test holds, then
// clears what the start-up frames may have recorded, so the next list sent counts as the first.
class CardIntake : public ::testing::Test {
protected:
    CardIntake() : a(ui.app()) {
        auto [tx, rx] = base::channel<std::vector<CardEntry>>();
        card_tx = std::move(tx);
        a.card_receiver = std::move(rx);
        a.cards.clear();
        // While this is false the next list only sets the baseline: cards already in it do not
        // count as inserted.
        a.card_list_seen = false;
    }
    // Runs frames until `done` holds, at most 10 s.
    template <class F>
    bool frames_until(F done) {
        // The condition is tested before the first frame, so one that already holds runs none. The
        // short sleep leaves background work time to progress between frames, and the steady clock
        // keeps the limit independent of changes to the system time.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ui.h.frame();
        }
        return true;
    }

    // Must stay declared before `a`, which is bound from it during construction and refers to an
    // application that lives only as long as `ui`.
    AppUi ui;
    App& a;
    base::Sender<std::vector<CardEntry>> card_tx;
};

TEST_F(CardIntake, TheFirstCardNewToTheListOpensTheIngestAndIsScanned) {
    const CardEntry d{"/media/D/DCIM", "Carte D"}, e{"/media/E/DCIM", "Carte E"}, f{"/media/F/DCIM", "Carte F"},
        g{"/media/G/DCIM", "Carte G"};
    struct Step {
        const char* what;
        std::vector<std::vector<CardEntry>> lists;  // arriving within one frame
        std::optional<fs::path> scanned;            // none: the window stays closed, no scan
    };
    // The steps are one sequence: each list is compared with the one the step before left. In the
    // swap, {d, e} becomes {d, f}, so f is new; after {d, f}, the list {d, e, f, g} adds e and g,
    // and e is scanned because it comes first.
    const Step steps[] = {
        {"present at start-up", {{e}}, std::nullopt},
        {"inserted later", {{e, f}}, f.path},
        {"removed", {{e}}, std::nullopt},
        {"unchanged", {{e}}, std::nullopt},
        {"inserted before a card present", {{d, e}}, d.path},
        {"swapped within one period", {{d, f}}, f.path},
        {"two inserted within one period", {{d, e, f, g}}, e.path},
        {"both removed", {{d, e}}, std::nullopt},
        {"two lists in one frame", {{e}, {e, g}}, g.path},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        a.show_ingest = false;
        a.ingest_source.reset();
        // Dropping the receiver keeps a late result of the previous step's scan from replacing the
        // old photo list set below.
        a.scan_receiver.reset();
        a.scan_running = false;
        a.source_files = {"/old/scan.jpg"};
        // Every list of the step is queued before the single frame runs, so that frame has to take
        // in all of them.
        for (const auto& list : s.lists) card_tx.send(list);
        ui.h.frame();
        EXPECT_TRUE(a.card_list_seen);
        EXPECT_EQ(a.cards, s.lists.back());
        EXPECT_EQ(a.show_ingest, s.scanned.has_value());
        EXPECT_EQ(a.ingest_source, s.scanned);
        // An earlier scan's photos stay until the next scan starts.
        EXPECT_EQ(a.source_files.empty(), s.scanned.has_value());
    }
}

TEST_F(CardIntake, ScanListsThePhotosOfEveryFolderInPathOrder) {
    LINKS_OR_SKIP();
    testing_support::TempDir dir;
    dir.write("DCIM/101PHOTO/IMG_0001.JPG", "b");
    dir.write("DCIM/100PHOTO/IMG_0002.CR3", "a");
    dir.write("DCIM/100PHOTO/IMG_0001.JPG", "a");
    dir.write("DCIM/100PHOTO/notes.txt", "no photo");
    dir.write("elsewhere/IMG_9999.JPG", "outside");
    // The linked folder holds a photo, so following the link would add a fourth entry; the
    // directory named like a photo must not be listed either.
    fs::create_directory_symlink(dir / "elsewhere", dir / "DCIM/LINK");
    fs::create_directories(dir / "DCIM/IMG_DIR.JPG");

    start_source_scan(a, dir / "DCIM");
    EXPECT_TRUE(a.scan_running);
    ASSERT_TRUE(frames_until([&] { return !a.scan_running; }));
    // The comparison is sensitive to order: 100PHOTO comes before 101PHOTO although it was written
    // later.
    EXPECT_EQ(a.source_files, (std::vector<fs::path>{dir / "DCIM/100PHOTO/IMG_0001.JPG",
                                                     dir / "DCIM/100PHOTO/IMG_0002.CR3",
                                                     dir / "DCIM/101PHOTO/IMG_0001.JPG"}));
    EXPECT_EQ(a.ingest_source, dir / "DCIM");

    // A source that does not exist gives no photos.
    start_source_scan(a, dir / "missing");
    ASSERT_TRUE(frames_until([&] { return !a.scan_running; }));
    EXPECT_TRUE(a.source_files.empty());
}

TEST_F(CardIntake, IngestStartsOnlyWhenReadyAndRunsAsTheFileJob) {
    testing_support::TempDir dir;
    const fs::path one = dir.write("card/DCIM/100PHOTO/A.JPG", "first");
    const fs::path two = dir.write("card/DCIM/100PHOTO/B.JPG", "second");
    a.source_files = {one, two};
    a.scan_running = false;
    a.ingest_destination.reset();
    a.ingest_backup = true;
    a.ingest_backup_folder.reset();
    a.ingest_subfolder_pattern = "  {date}\t";
    // With a start of 7 and two digits the names become 07_A.JPG and 08_B.JPG; the blanks around
    // both patterns do not reach the paths.
    a.ingest_name_pattern = " {seq:2}_{filename} ";
    a.ingest_seq_start = 7;
    a.open_after_ingest = false;
    a.job_errors = {"from the last job"};

    // The obstacles are lifted one at a time, so each refusal has a single cause left.
    EXPECT_FALSE(start_ingest(a)) << "no destination";
    a.ingest_destination = dir / "photos";
    EXPECT_FALSE(start_ingest(a)) << "backup on without its folder";
    a.ingest_backup_folder = dir / "backup";
    a.scan_running = true;
    EXPECT_FALSE(start_ingest(a)) << "scan still running";
    a.scan_running = false;
    EXPECT_FALSE(a.file_job);
    EXPECT_EQ(a.job_errors.size(), 1u) << "a refused start changes nothing";

    ASSERT_TRUE(start_ingest(a));
    ASSERT_TRUE(a.file_job);
    EXPECT_EQ(a.file_job->mode, transfer::TransferMode::Ingest);
    // Photos are counted, not copies: the backup writes each one a second time, yet the total
    // stays 2.
    EXPECT_EQ(a.job_total, 2u);
    EXPECT_TRUE(a.job_errors.empty());
    // No frame runs between the two starts, so the first job is still in place here.
    EXPECT_FALSE(start_ingest(a)) << "one file job at a time";

    ASSERT_TRUE(frames_until([&] { return !a.file_job; }));
    EXPECT_EQ(a.job_done, 2u);
    EXPECT_TRUE(a.job_errors.empty());
    EXPECT_EQ(testing_support::read_file(dir / "photos/{date}/07_A.JPG"), "first");
    EXPECT_EQ(testing_support::read_file(dir / "photos/{date}/08_B.JPG"), "second");
    EXPECT_EQ(testing_support::read_file(dir / "backup/{date}/08_B.JPG"), "second");
    EXPECT_EQ(a.last_ingest_folder, dir / "photos/{date}");
}

}  // namespace

}  // namespace app_card_intake_test
