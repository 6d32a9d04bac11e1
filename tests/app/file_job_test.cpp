// A copy or move started as the application's file job and taken in frame by frame: refusals
// at the start, photos moved away leaving the folder, the burst band and the compare list, and a
// copy into the open folder taken into it in memory with its entry.
#include "app/actions/file_jobs.hpp"
#include "app/actions/other_folders.hpp"
#include "support/fs_calls.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <span>
#include <variant>
#include <filesystem>
#include <optional>
#include <fstream>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "app_ui.hpp"
#include "decoder/jpeg_codec.hpp"
#include "i18n.hpp"
#include "decoder/thumb_cache.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "transfer/file_ops.hpp"
#include "transfer/live_values.hpp"
#include "transfer/move_journal.hpp"
#include "transfer/placement.hpp"
#include "transfer/transfer_worker.hpp"
#include "work/catalog.hpp"
#include "work/listing.hpp"
#include "xmp/sidecar.hpp"
#include "support/names.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_file_job_test {

namespace {

namespace fs = std::filesystem;
using app::App;
using app::ScopeItem;
using app_ui::AppUi;
using testing_support::names_in;
using testing_support::TempDir;
using transfer::TransferMode;

class FileJob : public ::testing::Test {
protected:
    FileJob() : a(ui.app()) {
        a.last_save = std::chrono::steady_clock::now() + std::chrono::hours(1);
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
            folder.write(name, name);
            a.folder_photos.push_back(folder / name);
        }
        a.current_folder = folder.path();
        a.current_folder_id = base::file_id(folder.path());
        a.catalog_entries[folder / "a.jpg"].stars = 3;
        a.catalog_entries[folder / "b.jpg"].stars = 5;
        a.rebuild_displayed();
    }

    std::vector<ScopeItem> scope(std::initializer_list<const char*> names) {
        std::vector<ScopeItem> out;
        for (const char* n : names) {
            const fs::path p = folder / n;
            auto it = a.catalog_entries.find(p);
            out.push_back({p, it == a.catalog_entries.end() ? model::ImageMeta{} : it->second});
        }
        return out;
    }

    // Frames until the job's final record has been taken in.
    bool run_frames() {
        return testing_support::wait_until([&] {
            ui.h.frame();
            return !a.file_job;
        });
    }

    AppUi ui;
    App& a;
    TempDir folder;
};

TEST_F(FileJob, MoveIntoTheOpenFolderIsRefusedAndTouchesNothing) {
    const std::optional<std::string> why =
        app::start_file_job(a, TransferMode::Move, scope({"a.jpg"}), folder.path(), true, 0, 85);
    ASSERT_TRUE(why);
    EXPECT_FALSE(a.file_job);
    EXPECT_EQ(a.job_errors, std::vector<std::string>{*why});
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
}

TEST_F(FileJob, MovedPhotosLeaveTheFolderTheBandAndTheCompareList) {
    TempDir dest;
    a.band_list = std::vector<fs::path>{folder / "a.jpg", folder / "b.jpg"};
    a.band_position = 1;
    a.compare_list = {folder / "b.jpg", folder / "c.jpg"};
    a.compare_focused = 1;
    // Thumbnail cache entries under the old and the new path would pass for current (the photo
    // keeps its modification time): both go.
    TempDir cache;
    a.thumbnail_cache_base = cache.path();
    const std::vector<fs::path> cached = {folder / "a.jpg", dest / "a.jpg", folder / "c.jpg"};
    for (const fs::path& photo : cached) {
        const fs::path entry = *decoder::thumbnail_cache_path(photo, cache.path());
        fs::create_directories(entry.parent_path());
        std::ofstream(entry) << "jpeg";
    }
    ASSERT_FALSE(app::start_file_job(a, TransferMode::Move, scope({"a.jpg", "b.jpg"}), dest.path(), true, 0, 85));
    ASSERT_TRUE(a.file_job);
    // A second start while the first runs is refused and leaves the first in place.
    EXPECT_TRUE(app::start_file_job(a, TransferMode::Copy, scope({"c.jpg"}), dest.path(), true, 0, 85));
    ASSERT_TRUE(run_frames());

    EXPECT_TRUE(a.job_errors.empty());
    EXPECT_EQ(a.job_done, 2u);
    EXPECT_EQ(a.folder_photos, std::vector<fs::path>{folder / "c.jpg"});
    EXPECT_FALSE(a.catalog_entries.contains(folder / "a.jpg"));
    EXPECT_FALSE(a.band_list) << "both members of the band moved away";
    EXPECT_EQ(a.compare_list, std::vector<fs::path>{folder / "c.jpg"});
    EXPECT_EQ(a.compare_focused, 0u);
    EXPECT_EQ(names_in(dest.path()), (std::vector<std::string>{".vistrelo.json", "a.jpg", "b.jpg"}));
    EXPECT_FALSE(fs::exists(*decoder::thumbnail_cache_path(cached[0], cache.path())));
    EXPECT_FALSE(fs::exists(*decoder::thumbnail_cache_path(cached[1], cache.path())));
    EXPECT_TRUE(fs::exists(*decoder::thumbnail_cache_path(cached[2], cache.path())));
    const auto moved = work::load_catalog(dest.path());
    EXPECT_EQ(moved.at(dest / "a.jpg").stars, 3);
    EXPECT_EQ(moved.at(dest / "b.jpg").stars, 5);
}

TEST_F(FileJob, CopyIntoTheOpenFolderAddsThePhotosAndTheirEntriesInMemory) {
    a.catalog_dirty = false;
    ASSERT_FALSE(app::start_file_job(a, TransferMode::Copy, scope({"a.jpg", "c.jpg"}), folder.path(), true, 0, 85));
    ASSERT_TRUE(run_frames());

    EXPECT_TRUE(a.job_errors.empty());
    EXPECT_EQ(a.folder_photos, (std::vector<fs::path>{folder / "a (1).jpg", folder / "a.jpg", folder / "b.jpg",
                                                      folder / "c (1).jpg", folder / "c.jpg"}));
    ASSERT_TRUE(a.catalog_entries.contains(folder / "a (1).jpg"));
    EXPECT_EQ(a.catalog_entries.at(folder / "a (1).jpg").stars, 3);
    EXPECT_FALSE(a.catalog_entries.contains(folder / "c (1).jpg"));
    EXPECT_TRUE(a.catalog_dirty) << "the open folder's next save writes the new entry";
    EXPECT_FALSE(fs::exists(folder / ".vistrelo.json")) << "the worker leaves the open folder's catalogue to it";
}

// A photo's file operations that hold its move (or copy) until the test lets it go, so that
// the user can act while the job runs. Made with `new` and deleted once the job has ended: the
// worker uses it until then (a failed test leaves it to the worker).
struct HeldPhoto {
    explicit HeldPhoto(fs::path photo) : photo(std::move(photo)) {
        ops.rename_new = [this, base = ops.rename_new](const fs::path& from, const fs::path& to) {
            if (from == this->photo || to.filename() == this->photo.filename()) {
                reached = true;
                while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return base(from, to);
        };
        place.ops = &ops;
    }
    fs::path photo;
    std::atomic<bool> reached{false}, released{false};
    transfer::FileOps ops = transfer::system_file_ops();
    transfer::PlaceOptions place;
};

std::vector<transfer::TransferItem> items_of(const std::vector<ScopeItem>& scope) {
    std::vector<transfer::TransferItem> out;
    for (const ScopeItem& s : scope) out.push_back({s.path, s.entry});
    return out;
}

// A copy made in the open folder comes with everything an opening would read of it: its entry,
// and the develop values and crop of its sidecar, which its first save then keeps.
TEST_F(FileJob, CopyIntoTheOpenFolderIsTakenInWholeAndKeepsItsDevelopValuesAndCrop) {
    model::ImageMeta entry;
    entry.stars = 3;
    model::AdjustParams develop{};
    develop.brightness = 0.5f;
    develop.clarity = 20.0f;
    const model::CropRect crop{0.1f, 0.2f, 0.9f, 0.8f};
    ASSERT_EQ(xmp::write_sidecar(folder / "a.xmp", xmp::sidecar_text("a.jpg", entry, develop, crop)), "");
    ui.open_settled(folder.path());
    ASSERT_TRUE(a.develop_values.contains(folder / "a.jpg"));

    ASSERT_FALSE(app::start_file_job(a, TransferMode::Copy, scope({"a.jpg"}), folder.path(), true, 0, 85));
    ASSERT_TRUE(run_frames());
    const fs::path copy = folder / "a (1).jpg";
    ASSERT_TRUE(a.develop_values.contains(copy)) << "the copy shows without its develop values";
    EXPECT_EQ(a.develop_values.at(copy), develop);
    ASSERT_TRUE(a.crops.contains(copy));
    EXPECT_EQ(a.crops.at(copy), crop);

    // The user rates the copy, the folder is saved and opened again.
    const auto at = std::find(a.displayed.begin(), a.displayed.end(), copy);
    ASSERT_NE(at, a.displayed.end());
    a.current_index = static_cast<std::size_t>(at - a.displayed.begin());
    a.set_rating(5);
    a.save_folder();
    ui.open_settled(folder.path());
    ASSERT_TRUE(a.develop_values.contains(copy)) << "the first save wrote the copy's sidecar without them";
    EXPECT_EQ(a.develop_values.at(copy), develop);
    ASSERT_TRUE(a.crops.contains(copy));
    EXPECT_EQ(a.crops.at(copy), crop);
    EXPECT_EQ(a.catalog_entries.at(copy).stars, 5);
}

// The open folder reached through a symbolic link is the open folder: the copies join it.
TEST_F(FileJob, CopyIntoTheOpenFolderSpeltAnotherWayJoinsIt) {
    LINKS_OR_SKIP();
    TempDir elsewhere;
    const fs::path link = elsewhere / "link";
    fs::create_directory_symlink(folder.path(), link);
    for (const fs::path& dest : {link, folder / "sub" / ".."}) {
        SCOPED_TRACE(dest.string());
        fs::create_directories(folder / "sub");
        ASSERT_FALSE(app::start_file_job(a, TransferMode::Copy, scope({"b.jpg"}), dest, true, 0, 85));
        ASSERT_TRUE(run_frames());
        EXPECT_TRUE(a.job_errors.empty());
        const fs::path copy = folder / (dest == link ? "b (1).jpg" : "b (2).jpg");
        EXPECT_NE(std::find(a.folder_photos.begin(), a.folder_photos.end(), copy), a.folder_photos.end());
        ASSERT_TRUE(a.catalog_entries.contains(copy)) << "the copy's entry is lost";
        EXPECT_EQ(a.catalog_entries.at(copy).stars, 5);
        // (The second job's start saves what the first brought; the copy's own entry is not in it.)
        EXPECT_TRUE(!fs::exists(folder / ".vistrelo.json") || !work::load_catalog(folder.path()).contains(copy))
            << "the open folder writes its catalogue itself";
    }
}

// The user opens another folder while photos are moved out of the first: the records that come
// after still take the moved photos' entries out of the first folder's catalogue file.
TEST_F(FileJob, AMovesRecordsReachItsSourceFolderAfterAnotherIsOpened) {
    ASSERT_EQ(work::save_catalog(folder.path(), a.catalog_entries), "");
    TempDir dest, other;
    auto* held = new HeldPhoto(folder / "b.jpg");
    a.file_job = app::start_transfer(TransferMode::Move, items_of(scope({"a.jpg", "b.jpg"})), dest.path(), true, 0,
                                     85, held->place, a.current_folder_id);
    ASSERT_TRUE(testing_support::wait_until([&] { return held->reached.load(); }));
    ui.open_settled(other.path());
    held->released = true;
    {
        // The catalogue of the folder left (a million entries, maybe) is changed off the UI thread
        // (calls are counted where the test support can count them).
        std::optional<testing_support::FsCallCount> count;
        if (testing_support::kFsCallsCounted) count.emplace();
        ASSERT_TRUE(run_frames());
        std::vector<std::string> in_left;
        if (count)
            for (const std::string& p : count->paths_on_this_thread())
                if (p.rfind(folder.path().string() + "/", 0) == 0) in_left.push_back(p);
        EXPECT_TRUE(in_left.empty()) << "the UI thread wrote " << testing::PrintToString(in_left);
    }
    delete held;

    EXPECT_TRUE(a.job_errors.empty());
    const auto left = work::load_catalog(folder.path());
    EXPECT_FALSE(left.contains(folder / "a.jpg"));
    EXPECT_FALSE(left.contains(folder / "b.jpg")) << "an orphan entry stays in the source catalogue";
    // The list of the photos moved out stays for that folder's next opening, which removes it.
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{".vistrelo-moved-out", "c.jpg"}))
        << "no entry left, no catalogue";
    const auto moved = work::load_catalog(dest.path());
    EXPECT_EQ(moved.at(dest / "a.jpg").stars, 3);
    EXPECT_EQ(moved.at(dest / "b.jpg").stars, 5);
    EXPECT_TRUE(names_in(other.path()).empty()) << "the folder opened meanwhile is not written";
    ui.open_settled(folder.path());
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"c.jpg"});
}

// While a copy writes into a folder, opening that folder is refused with the reason; once the
// job has ended it opens with every photo and entry the job brought.
TEST_F(FileJob, OpeningTheFolderAJobWritesIntoWaitsForItsEnd) {
    TempDir dest;
    auto* held = new HeldPhoto(folder / "b.jpg");
    a.file_job = app::start_transfer(TransferMode::Copy, items_of(scope({"a.jpg", "b.jpg"})), dest.path(), true, 0,
                                     85, held->place, a.current_folder_id);
    ASSERT_TRUE(testing_support::wait_until([&] { return held->reached.load(); }));
    ui.open_settled(dest.path());
    EXPECT_EQ(a.current_folder, folder.path()) << "the open folder stays";
    ASSERT_TRUE(a.open_refused);
    EXPECT_NE(a.open_refused->find("Ouverture refusée"), std::string::npos);
    held->released = true;
    ASSERT_TRUE(run_frames());
    delete held;
    EXPECT_FALSE(a.open_refused) << "the reason goes with the job";

    ui.open_settled(dest.path());
    EXPECT_EQ(a.current_folder, dest.path());
    EXPECT_EQ(a.folder_photos, (std::vector<fs::path>{dest / "a.jpg", dest / "b.jpg"}));
    EXPECT_EQ(a.catalog_entries.at(dest / "a.jpg").stars, 3);
    EXPECT_EQ(a.catalog_entries.at(dest / "b.jpg").stars, 5);
}

// A moved photo leaves every map the folder keeps by path: a new file under its old path later
// starts with nothing of it.
TEST_F(FileJob, AMovedPhotoLeavesEveryPathKeyedMap) {
    TempDir dest;
    const fs::path p = folder / "a.jpg";
    a.develop_values[p].brightness = 1.0f;
    a.crops[p] = model::CropRect{0.1f, 0.1f, 0.9f, 0.9f};
    a.mark_sidecar_dirty(p);
    a.preview_cache.entries[p];
    a.preview_cache.order.touch(p);
    a.histograms[p];
    a.sharpness_grids[p];
    a.clipping_grids[p];
    a.hi_render_failed[p];
    a.auto_pending.insert(p);
    a.base_images[p];
    a.recent_bases.touch(p);
    a.small_base_images[p];
    a.burst_index[p] = 0;
    a.bursts = {{p, folder / "b.jpg"}};
    ASSERT_FALSE(app::start_file_job(a, TransferMode::Move, scope({"a.jpg"}), dest.path(), true, 0, 85));
    ASSERT_TRUE(run_frames());
    EXPECT_FALSE(a.develop_values.contains(p));
    EXPECT_FALSE(a.crops.contains(p));
    EXPECT_FALSE(a.sidecar_dirty_photos.contains(p));
    EXPECT_FALSE(a.preview_cache.entries.contains(p));
    EXPECT_FALSE(a.preview_cache.order.contains(p));
    EXPECT_FALSE(a.histograms.contains(p));
    EXPECT_FALSE(a.sharpness_grids.contains(p));
    EXPECT_FALSE(a.clipping_grids.contains(p));
    EXPECT_FALSE(a.hi_render_failed.contains(p));
    EXPECT_FALSE(a.auto_pending.contains(p));
    EXPECT_FALSE(a.base_images.contains(p));
    EXPECT_FALSE(a.recent_bases.contains(p));
    EXPECT_FALSE(a.small_base_images.contains(p));
    EXPECT_FALSE(a.burst_index.contains(p));
    for (const std::vector<fs::path>& burst : a.bursts) EXPECT_EQ(std::count(burst.begin(), burst.end(), p), 0);
}

// The list of the photos a move takes out of the open folder is on disk while their entries may
// still be in the folder's catalogue file, and goes with the first save after the move.
TEST_F(FileJob, AMoveOutListsItsPhotosUntilTheFolderIsSavedWithoutTheirEntries) {
    TempDir dest;
    ASSERT_EQ(work::save_catalog(folder.path(), a.catalog_entries), "");
    ASSERT_FALSE(app::start_file_job(a, TransferMode::Move, scope({"a.jpg", "b.jpg"}), dest.path(), true, 0, 85));
    ASSERT_TRUE(run_frames());
    // The move has ended; its photos' entries are gone from memory, not yet from the file.
    EXPECT_TRUE(fs::exists(transfer::moved_out_path(folder.path())));
    EXPECT_TRUE(work::load_catalog(folder.path()).contains(folder / "a.jpg"));
    a.last_save = std::chrono::steady_clock::now() - std::chrono::seconds(30);
    ui.h.frame();
    EXPECT_TRUE(app_ui::autosave_settled(ui.h, a));
    EXPECT_FALSE(a.catalog_dirty);
    EXPECT_TRUE(work::load_catalog(folder.path()).empty());
    EXPECT_FALSE(fs::exists(transfer::moved_out_path(folder.path())));

}

// The photos of a move the user changes while it runs reach the destination as they are when
// they leave: a rating saved before the worker comes to the photo (the entry written ahead of it
// is brought up to date), a develop change not saved yet (the worker has the folder saved before
// the sidecar travels), and a rating given to the photo the worker is placing at that moment.
// The open folder's disk came back renumbered since its opening, and the destination took the
// numbers it had then (a freed device number goes to the next mount, and the roots of two memory
// file systems have one inode number): the destination is still not the open folder. Its
// catalogue gets the photos' entries, and the open folder does not take the photos in as arrived.
TEST_F(FileJob, AMoveIntoAFolderHoldingTheOpenFoldersOldNumbersIsNoMoveIntoTheOpenFolder) {
    ASSERT_EQ(work::save_catalog(folder.path(), a.catalog_entries), "");
    TempDir dest;
    a.current_folder_id = base::file_id(dest.path());
    ASSERT_FALSE(app::start_file_job(a, TransferMode::Move, scope({"a.jpg", "b.jpg"}), dest.path(), true, 0, 85));
    ASSERT_TRUE(run_frames());
    EXPECT_TRUE(a.job_errors.empty()) << a.job_errors.front();
    EXPECT_EQ(a.folder_photos, std::vector<fs::path>{folder / "c.jpg"});
    EXPECT_FALSE(a.catalog_entries.contains(dest / "a.jpg")) << "the moved photo is kept as the open folder's";
    const auto moved = work::load_catalog(dest.path());
    ASSERT_TRUE(moved.contains(dest / "a.jpg")) << "the destination's catalogue got no entry";
    EXPECT_EQ(moved.at(dest / "a.jpg").stars, 3);
    EXPECT_EQ(moved.at(dest / "b.jpg").stars, 5);
}

TEST_F(FileJob, ChangesMadeWhileAMoveRunsReachTheDestinationsEntryAndSidecar) {
    ASSERT_EQ(work::save_catalog(folder.path(), a.catalog_entries), "");
    TempDir dest;
    const auto select = [&](const char* name) {
        const auto at = std::find(a.displayed.begin(), a.displayed.end(), folder / name);
        ASSERT_NE(at, a.displayed.end());
        a.current_index = static_cast<std::size_t>(at - a.displayed.begin());
    };
    const auto now = [] { return std::chrono::steady_clock::now(); };
    auto* held = new HeldPhoto(folder / "a.jpg");
    a.file_job = app::start_transfer(TransferMode::Move, items_of(scope({"a.jpg", "b.jpg", "c.jpg"})), dest.path(),
                                     true, 0, 85, held->place, a.current_folder_id);
    ASSERT_TRUE(testing_support::wait_until([&] { return held->reached.load(); }));
    // b (5 stars when the move began) is rated 2 and saved.
    select("b.jpg");
    a.set_rating(2);
    a.save_folder();
    // c is developed, not saved (no autosave comes by itself in this test).
    a.develop_values[folder / "c.jpg"].brightness = 0.75f;
    a.mark_sidecar_dirty(folder / "c.jpg");
    a.last_develop_change = now() + std::chrono::hours(1);
    // a, which the worker is placing now, is rated 1.
    select("a.jpg");
    a.set_rating(1);
    a.last_save = now() + std::chrono::hours(1);
    ui.h.frame();
    held->released = true;
    ASSERT_TRUE(run_frames());
    delete held;
    EXPECT_TRUE(a.job_errors.empty()) << a.job_errors.front();

    const auto entries = work::load_catalog(dest.path());
    const auto stars = [&](const char* name) {
        auto it = entries.find(dest / name);
        return it == entries.end() ? 0 : int(it->second.stars);
    };
    const auto sidecar = [&](const char* name) { return xmp::load_sidecar(dest / name); };
    EXPECT_EQ(stars("a.jpg"), 1) << "the rating given while the photo was being placed is lost";
    EXPECT_EQ(stars("b.jpg"), 2) << "the entry written ahead kept the rating of the move's start";
    ASSERT_TRUE(sidecar("a.jpg")) << "the rating given while the photo was being placed is not in its sidecar";
    ASSERT_TRUE(sidecar("b.jpg"));
    ASSERT_TRUE(sidecar("c.jpg")) << "the develop change not saved yet is lost";
    EXPECT_EQ(sidecar("a.jpg")->rating, 1);
    EXPECT_EQ(sidecar("b.jpg")->rating, 2);
    EXPECT_EQ(sidecar("c.jpg")->develop.brightness, 0.75f) << "the develop change not saved yet is lost";
    for (const std::string& name : names_in(folder.path()))
        EXPECT_NE(fs::path(name).extension(), ".xmp") << name << " stays behind, for a later photo of that name";
    ui.open_settled(dest.path());
    EXPECT_EQ(a.catalog_entries.at(dest / "a.jpg").stars, 1);
    EXPECT_EQ(a.catalog_entries.at(dest / "b.jpg").stars, 2);
    ASSERT_TRUE(a.develop_values.contains(dest / "c.jpg"));
    EXPECT_EQ(a.develop_values.at(dest / "c.jpg").brightness, 0.75f);
}

// A folder a move took a photo out of keeps that photo's entry in its catalogue file until its
// next save drops it (the list of the photos moved out names it meanwhile, for an opening after
// a kill). A photo placed in the open folder under that name before the save (an ingest starts
// without one; the copy here is started the same way) would take that entry at such an opening,
// which keeps the entries of listed photos that are there: the name counts as taken until the
// list is settled.
TEST_F(FileJob, APhotoCopiedInUnderTheNameOfOneMovedOutBeforeTheSaveTakesNotItsEntry) {
    ASSERT_EQ(work::save_catalog(folder.path(), a.catalog_entries), "");
    TempDir other, card;
    ASSERT_FALSE(app::start_file_job(a, TransferMode::Move, scope({"b.jpg"}), other.path(), true, 0, 85));
    ASSERT_TRUE(run_frames());
    ASSERT_TRUE(fs::exists(other / "b.jpg"));
    ASSERT_TRUE(work::load_catalog(folder.path()).contains(folder / "b.jpg")) << "saved since the move";
    card.write("b.jpg", "the card's own photo");
    ASSERT_FALSE(app::start_file_job(a, TransferMode::Copy, {{card / "b.jpg", {}}}, folder.path(), true, 0, 85));
    ASSERT_TRUE(run_frames());
    ASSERT_TRUE(a.job_errors.empty()) << a.job_errors.front();

    // The program is killed before its next save: the folder's next opening settles the list.
    AppUi next;
    next.open_settled(folder.path());
    const app::App& b = next.app();
    ASSERT_EQ(b.folder_photos.size(), 3u);
    for (const fs::path& p : b.folder_photos) {
        if (testing_support::read_file(p) != "the card's own photo") continue;
        const auto e = b.catalog_entries.find(p);
        EXPECT_TRUE(e == b.catalog_entries.end() || e->second.is_empty())
            << p.filename() << " shows the entry of the photo moved out";
    }
}

// A move's list of the photos it took out, left with their entries in a catalogue that the
// folder's opening cannot rewrite (the folder turned read-only): the opening leaves those entries
// out of memory, so that no later save writes them back, and the end of a later move, which
// removes the list, leaves no entry whose photo is gone (a later file of that name would take it).
TEST_F(FileJob, EntriesOfPhotosMovedOutThatAReadOnlyOpeningCannotDropAreNeverSavedBack) {
#ifdef _WIN32
    GTEST_SKIP() << "a read-only folder is a memory file system made read-only (Linux)";
#else
    const fs::path dir = folder / "card";
    fs::create_directory(dir);
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "no memory file system can be mounted here (a read-only folder is made on one)";
    struct Unmount {
        fs::path dir;
        ~Unmount() { ::umount2(dir.c_str(), MNT_DETACH); }
    } unmount{dir};
    const auto read_only = [&](bool on) {
        return ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | (on ? MS_RDONLY : 0), nullptr) == 0;
    };
    std::ofstream(dir / "a.jpg") << "photo a";
    base::PathMap<model::ImageMeta> entries;
    entries[dir / "a.jpg"].stars = 3;
    entries[dir / "b.jpg"].stars = 5;
    ASSERT_EQ(work::save_catalog(dir, entries), "");
    ASSERT_FALSE(transfer::note_moved_out(dir, "b.jpg"));  // b left, the folder was not saved since
    ASSERT_TRUE(read_only(true));
    ui.open_settled(dir);
    ASSERT_EQ(a.current_folder, dir);
    EXPECT_FALSE(a.catalog_entries.contains(dir / "b.jpg")) << "the opening shows the entry of a photo moved out";

    ASSERT_TRUE(read_only(false));
    a.current_index = 0;
    a.set_rating(2);
    a.save_folder();
    ASSERT_FALSE(a.save_failed) << a.save_errors.front();
    TempDir dest;
    ASSERT_FALSE(app::start_file_job(a, TransferMode::Move, {{dir / "a.jpg", a.catalog_entries.at(dir / "a.jpg")}},
                                     dest.path(), true, 0, 85));
    ASSERT_TRUE(run_frames());
    EXPECT_TRUE(a.job_errors.empty()) << a.job_errors.front();
    a.save_folder();  // the first save after the move
    ASSERT_FALSE(a.save_failed) << a.save_errors.front();
    EXPECT_FALSE(fs::exists(transfer::moved_out_path(dir))) << "the list of photos moved out stays";
    EXPECT_FALSE(work::load_catalog(dir).contains(dir / "b.jpg")) << "the entry of the photo moved out is saved back";
#endif
}

// A rating given and saved before the worker comes to the photo, with no frame between the change
// and the worker: the photo leaves with it. Otherwise it would leave with the entry of the move's
// start beside a sidecar that holds the rating, the rating left to a write at the job's end, and
// a destination full by then would have it in memory only, though its save had succeeded.
TEST_F(FileJob, AChangeSavedBeforeAMovesWorkerComesToThePhotoLeavesWithItWithoutAFrameBetween) {
    ASSERT_EQ(work::save_catalog(folder.path(), a.catalog_entries), "");
    TempDir dest;
    auto* held = new HeldPhoto(folder / "a.jpg");
    a.file_job = app::start_transfer(TransferMode::Move, items_of(scope({"a.jpg", "b.jpg"})), dest.path(), true, 0, 85,
                                     held->place, a.current_folder_id);
    ASSERT_TRUE(testing_support::wait_until([&] { return held->reached.load(); }));
    const auto at = std::find(a.displayed.begin(), a.displayed.end(), folder / "b.jpg");
    ASSERT_NE(at, a.displayed.end());
    a.current_index = static_cast<std::size_t>(at - a.displayed.begin());
    a.set_rating(2);
    a.save_folder();
    ASSERT_FALSE(a.save_failed);
    held->released = true;
    // The worker comes to b before any frame: it either takes b as it was published, or, told
    // that b's sidecar was behind when it was, asks for the save that the next frame answers.
    const std::shared_ptr<transfer::LiveValues> live = a.file_job->live;
    bool asked = false;
    ASSERT_TRUE(testing_support::wait_until([&] { return live->taken(folder / "b.jpg") || (asked = live->save_wanted()); }));
    if (asked) ui.h.frame();
    ASSERT_TRUE(testing_support::wait_until([&] { return !fs::exists(transfer::move_journal_path(folder.path())); }));
    // The destination's catalogue refuses every write from now on (it is a folder).
    const fs::path catalog = dest / work::kCatalogFileName, kept = dest / "kept.json";
    fs::rename(catalog, kept);
    fs::create_directory(catalog);
    std::ofstream(catalog / "x") << "x";
    ASSERT_TRUE(run_frames());
    delete held;  // (the worker uses its file operations until its final record)
    fs::remove_all(catalog);
    fs::rename(kept, catalog);
    const auto entries = work::load_catalog(dest.path());
    ASSERT_TRUE(entries.contains(dest / "b.jpg"));
    EXPECT_EQ(entries.at(dest / "b.jpg").stars, 2) << "the photo left with the rating of the move's start";
    EXPECT_TRUE(a.job_errors.empty()) << a.job_errors.front();
}

// A change made to a photo after the move's worker took it is written to the new photo at the
// job's end; when its folder cannot be written then (a full disk, a read-only card), the change
// is the photo's latest value and exists nowhere else: it is kept, the next save writes it once
// the folder can be written, and an opening of that folder takes it in as unsaved.
TEST_F(FileJob, AChangeTooLateForAMoveThatItsDestinationCannotTakeIsWrittenLater) {
    ASSERT_EQ(work::save_catalog(folder.path(), a.catalog_entries), "");
    // Moves `name` (held at its placing while it is rated 1), with the destination unwritable
    // when the job's end brings the rating; the destination is made writable again.
    const auto move_rated_late = [&](const char* name, const fs::path& dest) {
        auto* held = new HeldPhoto(folder / name);
        a.file_job = app::start_transfer(TransferMode::Move, items_of(scope({name})), dest, true, 0, 85, held->place,
                                         a.current_folder_id);
        ASSERT_TRUE(testing_support::wait_until([&] { return held->reached.load(); }));
        const auto at = std::find(a.displayed.begin(), a.displayed.end(), folder / name);
        ASSERT_NE(at, a.displayed.end());
        a.current_index = static_cast<std::size_t>(at - a.displayed.begin());
        a.set_rating(1);
        ui.h.frame();
        held->released = true;
        ASSERT_TRUE(testing_support::wait_until([&] { return !fs::exists(transfer::move_journal_path(folder.path())); }));
        // The destination refuses every write: its catalogue and the photo's sidecar are folders.
        const fs::path catalog = dest / work::kCatalogFileName, kept = dest / "kept.json";
        fs::rename(catalog, kept);
        for (const fs::path& blocked : {catalog, xmp::sidecar_path(dest / name)}) {
            fs::create_directory(blocked);
            std::ofstream(blocked / "x") << "x";
        }
        ASSERT_TRUE(run_frames());
        delete held;
        EXPECT_FALSE(a.job_errors.empty()) << "the failed write of the late rating is not told";
        EXPECT_TRUE(a.save_failed) << "the late rating, in memory only, shows as saved";
        for (const fs::path& blocked : {catalog, xmp::sidecar_path(dest / name)}) fs::remove_all(blocked);
        fs::rename(kept, catalog);
        ASSERT_EQ(work::load_catalog(dest).at(dest / name).stars, name == std::string("a.jpg") ? 3 : 5);
    };

    TempDir first;
    move_rated_late("a.jpg", first.path());
    ui.h.frame();
    a.save_folder();
    EXPECT_FALSE(a.save_failed) << (a.save_errors.empty() ? "" : a.save_errors.front());
    EXPECT_EQ(work::load_catalog(first.path()).at(first / "a.jpg").stars, 1) << "the late rating is lost";
    const auto sidecar = xmp::load_sidecar(first / "a.jpg");
    ASSERT_TRUE(sidecar) << "the late rating never reaches the sidecar";
    EXPECT_EQ(sidecar->rating, 1);

    TempDir second;
    move_rated_late("b.jpg", second.path());
    ui.open_settled(second.path());
    ASSERT_TRUE(a.catalog_entries.contains(second / "b.jpg"));
    EXPECT_EQ(a.catalog_entries.at(second / "b.jpg").stars, 1) << "the opening shows the rating the late one replaced";
    a.save_folder();
    EXPECT_EQ(work::load_catalog(second.path()).at(second / "b.jpg").stars, 1);
}

// A crop and a develop change made just before a copy starts are not in the sidecars on disk
// yet (the develop values rest before their save): the copy carries them all the same, as the
// photos are when they leave.
TEST_F(FileJob, ACopyStartedRightAfterACropOrADevelopChangeCarriesIt) {
    ASSERT_EQ(work::save_catalog(folder.path(), a.catalog_entries), "");
    TempDir dest;
    a.current_index = 0;  // a.jpg
    a.start_crop();
    a.crop_rect = model::CropRect{0.25f, 0, 1, 0.75f};
    a.apply_crop();
    a.develop_values[folder / "b.jpg"].brightness = 0.75f;
    a.mark_sidecar_dirty(folder / "b.jpg");
    a.last_develop_change = std::chrono::steady_clock::now();
    ASSERT_FALSE(app::start_file_job(a, TransferMode::Copy, scope({"a.jpg", "b.jpg"}), dest.path(), true, 0, 85));
    ASSERT_TRUE(run_frames());
    EXPECT_TRUE(a.job_errors.empty()) << a.job_errors.front();
    ui.open_settled(dest.path());
    ASSERT_TRUE(a.crops.contains(dest / "a.jpg")) << "the crop made before the copy is not in it";
    EXPECT_EQ(a.crops.at(dest / "a.jpg"), (model::CropRect{0.25f, 0, 1, 0.75f}));
    ASSERT_TRUE(a.develop_values.contains(dest / "b.jpg")) << "the develop change made before the copy is not in it";
    EXPECT_EQ(a.develop_values.at(dest / "b.jpg").brightness, 0.75f);
    EXPECT_EQ(a.catalog_entries.at(dest / "a.jpg").stars, 3);
}

// A photo whose sidecar cannot be saved (write-protected) waits for that save before it is
// copied; its folder is left meanwhile, forgetting what was not saved: the copy still gets the
// values the application had.
TEST_F(FileJob, ACopyCarriesWhatItsSourceCouldNotSaveAfterTheFolderIsLeft) {
    ASSERT_EQ(work::save_catalog(folder.path(), a.catalog_entries), "");
    folder.write("a.xmp", xmp::sidecar_text("a.jpg", a.catalog_entries.at(folder / "a.jpg"), {}, std::nullopt));
    fs::permissions(folder / "a.xmp", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    TempDir dest, other;
    a.current_index = 0;  // a.jpg
    a.start_crop();
    a.crop_rect = model::CropRect{0.25f, 0, 1, 0.75f};
    a.apply_crop();
    ASSERT_FALSE(app::start_file_job(a, TransferMode::Copy, scope({"a.jpg"}), dest.path(), true, 0, 85));
    ui.h.frame();
    ui.open_settled(other.path());
    ASSERT_TRUE(run_frames());
    ui.open_settled(dest.path());
    ASSERT_TRUE(a.crops.contains(dest / "a.jpg")) << "the crop its folder could not save is not in the copy";
    EXPECT_EQ(a.crops.at(dest / "a.jpg"), (model::CropRect{0.25f, 0, 1, 0.75f}));
    EXPECT_EQ(a.catalog_entries.at(dest / "a.jpg").stars, 3);
}

// A photo whose sidecar is behind (its save fails) is published so for the worker, which gives up
// waiting for the save and takes it as it is: the copy leaves with the sidecar on disk. The
// worker may take it and send its record after a frame published its values and before that
// frame reads the record; the change must still be kept for the copy when the record comes.
TEST_F(FileJob, APhotoTakenBehindRightBeforeItsRecordIsReadKeepsItsChangeForTheCopy) {
    ASSERT_EQ(work::save_catalog(folder.path(), a.catalog_entries), "");
    const fs::path photo = folder / "a.jpg";
    folder.write("a.xmp", xmp::sidecar_text("a.jpg", a.catalog_entries.at(photo), {}, std::nullopt));
    a.develop_values[photo].brightness = 0.75f;
    a.mark_sidecar_dirty(photo);
    TempDir dest;
    // The job's worker is this test, so that its steps fall between the application's.
    auto [tx, rx] = base::channel<transfer::JobProgress>();
    transfer::RunningJob job;
    job.receiver = std::move(rx);
    job.mode = TransferMode::Copy;
    job.dest_dir = dest.path();
    job.live = std::make_shared<transfer::LiveValues>();
    job.edited.insert(photo);
    a.file_job = std::move(job);
    app::serve_live_values(a);
    ASSERT_TRUE(a.file_job->late.empty());
    // The worker stops waiting for the save and copies the photo with its sidecar as they are.
    ASSERT_TRUE(a.file_job->live->take(photo, std::chrono::milliseconds(0)));
    fs::copy_file(photo, dest / "a.jpg");
    fs::copy_file(folder / "a.xmp", dest / "a.xmp");
    ASSERT_EQ(work::save_catalog(dest.path(), base::PathMap<model::ImageMeta>{{dest / "a.jpg", a.catalog_entries.at(photo)}}), "");
    // Its record is read before any other look at the photo's values.
    app::photo_left_job(a, photo, dest / "a.jpg");
    {
        // Written off the UI thread, the destination not being the open folder (calls are counted
        // where the test support can count them).
        std::optional<testing_support::FsCallCount> count;
        if (testing_support::kFsCallsCounted) count.emplace();
        app::bring_late_changes(a, *a.file_job);
        if (count) {
            EXPECT_EQ(count->on_this_thread(), 0u) << testing::PrintToString(count->paths_on_this_thread());
        }
    }
    a.file_job.reset();
    app::wait_other_folder_writes(a);
    EXPECT_TRUE(a.job_errors.empty()) << a.job_errors.front();
    base::PathMap<model::ImageMeta> entries = work::load_catalog(dest.path());
    base::PathMap<model::AdjustParams> develop;
    base::PathMap<model::CropRect> crops;
    const std::vector<fs::path> copies{dest / "a.jpg"};
    work::merge_folder_sidecars(copies, entries, develop, crops);
    ASSERT_TRUE(develop.contains(dest / "a.jpg")) << "the change its source could not save is not in the copy";
    EXPECT_EQ(develop.at(dest / "a.jpg").brightness, 0.75f);
    EXPECT_EQ(entries.at(dest / "a.jpg").stars, 3);
}

// While the folder's saves fail (its sidecars cannot be written: a full disk, a read-only card),
// the worker does not wait for a save that will not come before each photo whose sidecar is
// behind (5 s a photo made a copy of a culled folder on a full card take hours): it takes it as
// it is at once, and its change is kept for the new photo.
TEST_F(FileJob, AWorkerWaitsForNoSaveWhileTheFolderCannotBeSaved) {
    const fs::path photo = folder / "a.jpg";
    a.develop_values[photo].brightness = 0.5f;
    a.mark_sidecar_dirty(photo);
    auto [tx, rx] = base::channel<transfer::JobProgress>();
    transfer::RunningJob job;
    job.receiver = std::move(rx);
    job.mode = TransferMode::Copy;
    job.live = std::make_shared<transfer::LiveValues>();
    job.edited.insert(photo);
    a.file_job = std::move(job);
    app::serve_live_values(a);
    // The sidecar cannot be written: the save fails.
    fs::create_directory(folder / "a.xmp");
    a.save_folder();
    ASSERT_TRUE(a.save_failed);
    // The worker, which would wait up to an hour for the save, takes the photo at once.
    std::atomic<bool> taken{false};
    std::thread worker([&, live = a.file_job->live] {
        live->take(photo, std::chrono::hours(1));
        taken = true;
    });
    const bool took = testing_support::wait_until([&] { return taken.load(); }, std::chrono::seconds(10));
    if (!took) a.file_job->live->set_saves_failing(true);  // (lets the thread end)
    worker.join();
    EXPECT_TRUE(took) << "the worker waited for a save that fails";
    // Its change is kept for the job's end.
    app::serve_live_values(a);
    EXPECT_TRUE(a.file_job->late.contains(photo));
    a.file_job.reset();
}

// A folder opened while a move of other photos runs has its journals settled first: a move cut
// short there earlier, whose photo is whole in its destination, is finished, so the photo is not
// shown (and then edited) in both folders. The folder the move takes its photos from opens once
// the move has ended.
TEST_F(FileJob, AFolderOpenedWhileAnUnrelatedMoveRunsIsSettledFirst) {
    TempDir x, y, dest;
    x.write("p.jpg", "photo p");
    y.write("p.jpg", "photo p");
    transfer::MoveJournal j;
    j.photo = "p.jpg";
    j.dest_dir = y.path();
    j.dest = "p.jpg";
    ASSERT_FALSE(transfer::write_move_journal(x.path(), j, transfer::system_file_ops()));
    auto* held = new HeldPhoto(folder / "a.jpg");
    a.file_job = app::start_transfer(TransferMode::Move, items_of(scope({"a.jpg"})), dest.path(), true, 0, 85,
                                     held->place, a.current_folder_id);
    ASSERT_TRUE(testing_support::wait_until([&] { return held->reached.load(); }));

    ui.open_settled(x.path());
    EXPECT_EQ(a.current_folder, x.path());
    EXPECT_TRUE(a.folder_photos.empty()) << "the photo moved to another folder shows here too";
    EXPECT_EQ(names_in(x.path()), std::vector<std::string>{});
    EXPECT_EQ(names_in(y.path()), std::vector<std::string>{"p.jpg"});

    ui.open_settled(folder.path());
    EXPECT_EQ(a.current_folder, x.path()) << "the folder the move writes its journal in was opened";
    EXPECT_TRUE(a.open_refused);
    held->released = true;
    ASSERT_TRUE(run_frames());
    delete held;
    ui.open_settled(folder.path());
    EXPECT_EQ(a.current_folder, folder.path());
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"b.jpg", "c.jpg"}));
}

// A move killed part-way leaves its journal in the folder the photos come from; the destination
// may be opened first (after a restart in it, or once a full disk has space again). Its opening
// settles that journal: it shows neither an entry written ahead for a photo that never came
// (which a later photo of that name would take), nor a photo whose checked copy is there while
// its source is still in the other folder (one photo in two folders, edited in either).
TEST_F(FileJob, TheDestinationOfAMoveKilledPartWaySettlesItsJournalWhenOpenedFirst) {
#ifdef _WIN32
    GTEST_SKIP() << "a process killed part way needs fork and SIGKILL (Linux)";
#else
    ASSERT_EQ(work::save_catalog(folder.path(), a.catalog_entries), "");
    struct Case {
        const char* what;
        bool across_disks;  // copied then its source removed, rather than renamed
    };
    for (const Case& c : {Case{"killed before b.jpg is placed", false},
                          Case{"killed between the copy of b.jpg and the removal of its source", true}}) {
        SCOPED_TRACE(c.what);
        TempDir src, dest;
        for (const char* name : {"a.jpg", "b.jpg"}) src.write(name, std::string("photo ") + name);
        base::PathMap<model::ImageMeta> entries;
        entries[src / "a.jpg"].stars = 3;
        entries[src / "b.jpg"].stars = 5;
        ASSERT_EQ(work::save_catalog(src.path(), entries), "");
        const fs::path stopped = src / "stopped";
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            transfer::FileOps ops = transfer::system_file_ops();
            const fs::path b = src / "b.jpg";
            const auto stop = [&] {
                std::ofstream{stopped};
                for (;;) ::pause();
            };
            ops.rename_new = [&, base = ops.rename_new](const fs::path& from, const fs::path& to) {
                if (from.parent_path() == src.path() && work::is_supported_photo(from)) {
                    if (c.across_disks) return -EXDEV;
                    if (from == b) stop();
                }
                return base(from, to);
            };
            ops.unlink = [&, base = ops.unlink](const fs::path& p) {
                if (p == b) stop();
                return base(p);
            };
            auto [tx, rx] = base::channel<transfer::JobProgress>();
            transfer::TransferJob job;
            job.progress = std::move(tx);
            for (const char* name : {"a.jpg", "b.jpg"}) job.items.push_back({src / name, entries.at(src / name)});
            job.dest_dir = dest.path();
            job.mode = TransferMode::Move;
            job.place.ops = &ops;
            transfer::transfer_worker(std::move(job));
            ::_exit(0);
        }
        ASSERT_GT(pid, 0);
        const bool reached = testing_support::wait_until([&] { return fs::exists(stopped); });
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(reached);
        fs::remove(stopped);
        ASSERT_TRUE(fs::exists(transfer::move_journal_path(src.path())));
        ASSERT_EQ(fs::exists(dest / "b.jpg"), c.across_disks);

        ui.open_settled(dest.path());
        EXPECT_FALSE(fs::exists(transfer::move_journal_path(src.path()))) << "the move's journal is left unsettled";
        const auto stored = work::load_catalog(dest.path());
        EXPECT_FALSE(work::load_catalog(src.path()).contains(src / "a.jpg")) << "the moved photo's entry stays behind";
        ASSERT_TRUE(stored.contains(dest / "a.jpg"));
        EXPECT_EQ(stored.at(dest / "a.jpg").stars, 3);
        if (c.across_disks) {
            EXPECT_FALSE(fs::exists(src / "b.jpg")) << "b.jpg is in both folders";
            EXPECT_FALSE(work::load_catalog(src.path()).contains(src / "b.jpg"));
            ASSERT_TRUE(a.catalog_entries.contains(dest / "b.jpg"));
            EXPECT_EQ(a.catalog_entries.at(dest / "b.jpg").stars, 5);
        } else {
            EXPECT_FALSE(stored.contains(dest / "b.jpg")) << "an entry written ahead stays without its photo";
            EXPECT_FALSE(a.catalog_entries.contains(dest / "b.jpg"));
            EXPECT_EQ(work::load_catalog(src.path()).at(src / "b.jpg").stars, 5);
            EXPECT_EQ(names_in(src.path()), (std::vector<std::string>{".vistrelo.json", "b.jpg"}));
        }
        EXPECT_EQ(a.folder_photos.size(), c.across_disks ? 2u : 1u);
        for (const std::string& name : names_in(dest.path()))
            EXPECT_TRUE(name == ".vistrelo.json" || !name.starts_with(".")) << name << " is left in the destination";
        ui.open_settled(folder.path());
    }
#endif
}

// A move whose source folder turned unwritable before the job's end keeps its journal there,
// while the destination's side was settled by the job itself. A rename in the destination
// then gives the names the journal knows to other photos: the source's later opening settles
// its own side and leaves the destination's entries as they are.
TEST_F(FileJob, AJournalLeftInAnUnwritableSourceLeavesTheDestinationsEntriesToItsOwnRenames) {
    TempDir src, dest;
    src.write("a.jpg", "photo a");
    src.write("b.jpg", "photo of b, longer");
    base::PathMap<model::ImageMeta> entries;
    entries[src / "a.jpg"].stars = 3;
    entries[src / "b.jpg"].stars = 5;
    ASSERT_EQ(work::save_catalog(src.path(), entries), "");

    // The source refuses the removal of the journal, as a folder turned read-only does.
    transfer::FileOps ops = transfer::system_file_ops();
    const fs::path journal = transfer::move_journal_path(src.path());
    ops.unlink = [&, base = ops.unlink](const fs::path& p) { return p == journal ? -EROFS : base(p); };
    auto [tx, rx] = base::channel<transfer::JobProgress>();
    transfer::TransferJob job;
    job.progress = std::move(tx);
    for (const char* name : {"a.jpg", "b.jpg"}) job.items.push_back({src / name, entries.at(src / name)});
    job.dest_dir = dest.path();
    job.mode = TransferMode::Move;
    job.place.ops = &ops;
    transfer::transfer_worker(std::move(job));
    ASSERT_TRUE(fs::exists(journal));
    ASSERT_EQ(work::load_catalog(dest.path()).at(dest / "b.jpg").stars, 5);

    // A rename in the destination swaps the two photos' names, their sidecars and entries.
    const auto swap = [](const fs::path& x, const fs::path& y) {
        const fs::path t = x.parent_path() / "swap.tmp";
        fs::rename(x, t);
        fs::rename(y, x);
        fs::rename(t, y);
    };
    swap(dest / "a.jpg", dest / "b.jpg");
    if (fs::exists(dest / "a.xmp") && fs::exists(dest / "b.xmp")) swap(dest / "a.xmp", dest / "b.xmp");
    base::PathMap<model::ImageMeta> renamed = work::load_catalog(dest.path());
    std::swap(renamed[dest / "a.jpg"], renamed[dest / "b.jpg"]);
    ASSERT_EQ(work::save_catalog(dest.path(), renamed), "");

    ui.open_settled(src.path());
    EXPECT_FALSE(fs::exists(journal)) << "the source's side of the move is left unsettled";
    const auto stored = work::load_catalog(dest.path());
    ASSERT_TRUE(stored.contains(dest / "a.jpg") && stored.contains(dest / "b.jpg"))
        << "a renamed photo lost its entry to the journal of the move that brought it";
    EXPECT_EQ(stored.at(dest / "a.jpg").stars, 5);
    EXPECT_EQ(stored.at(dest / "b.jpg").stars, 3);
    ui.open_settled(dest.path());
    ASSERT_TRUE(a.catalog_entries.contains(dest / "b.jpg"));
    EXPECT_EQ(a.catalog_entries.at(dest / "b.jpg").stars, 3);
    ui.open_settled(folder.path());
}

// Where the destination cannot rename into place, a copy is made under its final name; one cut
// short by a kill is no photo: the folder's next opening removes it, and a copy made again takes
// its name.
TEST_F(FileJob, ACopyUnderItsFinalNameCutShortByAKillIsRemovedAtTheNextOpening) {
#ifdef _WIN32
    GTEST_SKIP() << "a process killed part way needs fork and SIGKILL (Linux)";
#else
    TempDir src, dst;
    const std::string bytes((std::size_t{9} << 20) + 5, 'x');
    const fs::path source = src.write("IMG_1.jpg", bytes);
    const fs::path begun = src / "begun";
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        transfer::FileOps ops = transfer::system_file_ops();
        ops.rename_new = [](const fs::path&, const fs::path&) { return -EPERM; };
        ops.write = [&, base = ops.write](int fd, std::span<const std::byte> piece, std::uint64_t at) {
            // The second piece of the copy under its final name (after the staged copy was refused).
            std::error_code ec;
            const fs::path written = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
            if (written.filename() == "IMG_1.jpg" && at > 0) {
                std::ofstream{begun};
                for (;;) ::pause();
            }
            return base(fd, piece, at);
        };
        transfer::PlaceOptions place;
        place.ops = &ops;
        (void)transfer::copy_into(source, dst.path(), {}, "IMG_1.jpg", place);
        ::_exit(0);
    }
    ASSERT_GT(pid, 0);
    const bool started = testing_support::wait_until([&] { return fs::exists(begun); });
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(started);
    ASSERT_TRUE(fs::exists(dst / "IMG_1.jpg")) << "the copy was not being made under its name";
    ASSERT_LT(fs::file_size(dst / "IMG_1.jpg"), bytes.size());

    ui.open_settled(dst.path());
    EXPECT_TRUE(a.folder_photos.empty()) << "the torn copy passes for the photo";
    EXPECT_EQ(names_in(dst.path()), std::vector<std::string>{});
    const transfer::PathResult again = transfer::copy_into(source, dst.path(), {}, "IMG_1.jpg");
    ASSERT_TRUE(std::holds_alternative<fs::path>(again));
    EXPECT_EQ(std::get<fs::path>(again), dst / "IMG_1.jpg");
#endif
}

// A photo whose name is not valid UTF-8 is named in its job's error line as the grid names it
// (each stray byte as U+FFFD), in either language: in the window's report too, where the user
// reads which photo failed. The copy and the move refuse such a name; the export writes
// "photo.jpg", here into a destination that cannot be made (a file stands in its way).
TEST_F(FileJob, AnErrorLineNamesAPhotoWhoseNameIsNotUtf8) {
    NAMES_ARE_BYTES_OR_SKIP();
    decoder::PixelImage image{8, 8, std::vector<std::uint8_t>(8 * 8 * 4, 200)};
    const auto jpeg = std::get<std::vector<std::uint8_t>>(decoder::encode_jpeg_rgb(image, 90));
    const std::string bad = "bad\xff\xfe.jpg";
    const std::string shown = "bad\xEF\xBF\xBD\xEF\xBF\xBD.jpg";
    folder.write(bad, std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()));
    a.folder_photos.push_back(folder / bad);
    TempDir dest;
    const fs::path in_the_way = dest.write("in the way", "a file");
    struct Case {
        TransferMode mode;
        fs::path dest_dir;
    };
    const Case cases[] = {
        {TransferMode::Copy, dest.path()},
        {TransferMode::Move, dest.path()},
        {TransferMode::ExportJpeg, in_the_way / "export"},
    };
    for (const orva::Language lang : {orva::Language::Fr, orva::Language::En}) {
        orva::set_language(lang);
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "mode " << static_cast<int>(c.mode)
                                              << (lang == orva::Language::En ? ", en" : ", fr"));
            ASSERT_FALSE(app::start_file_job(a, c.mode, scope({bad.c_str()}), c.dest_dir, true, 0, 85));
            ASSERT_TRUE(run_frames());
            ASSERT_EQ(a.job_errors.size(), 1u);
            EXPECT_TRUE(a.job_errors[0].starts_with(shown + " : ")) << a.job_errors[0];
            EXPECT_GT(a.job_errors[0].size(), shown.size() + 3) << "the line says nothing of what failed";
            const std::optional<app::JobReport>& report = a.job_reports[static_cast<std::size_t>(app::job_window_of(c.mode))];
            ASSERT_TRUE(report);
            EXPECT_EQ(report->failed, 1u);
            EXPECT_EQ(report->errors, a.job_errors);
        }
    }
    orva::set_language(orva::Language::Fr);
    EXPECT_TRUE(fs::exists(folder / bad)) << "the refused move took the photo away";
    EXPECT_EQ(names_in(dest.path()), std::vector<std::string>{"in the way"});
}

}  // namespace

}  // namespace app_file_job_test
