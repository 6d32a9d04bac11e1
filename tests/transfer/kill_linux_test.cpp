// A file operation killed (SIGKILL) at random moments loses nothing: an ingest with backup and
// a move (across file systems, or by renames within one) run in a child process killed fifty
// times each, the state left on disk checked after every kill. The figures are printed to be
// quoted; the same kills again with VISTRELO_KILL_SEED set to the seed printed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/channel.hpp"
#include "base/path_map.hpp"
#include "ingest/ingest_worker.hpp"
#include "kill_harness.hpp"
#include "model/image_meta.hpp"
#include "support/temp_dir.hpp"
#include "support/volume.hpp"
#include "transfer/job.hpp"
#include "transfer/move_journal.hpp"
#include "transfer/transfer_worker.hpp"
#include "work/catalog.hpp"
#include "work/listing.hpp"
#include "xmp/sidecar.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace transfer_kill_test {

namespace {

namespace fs = std::filesystem;
using kill_harness::Ended;
using kill_harness::files_under;
using kill_harness::kKills;
using kill_harness::photo_name;
using kill_harness::sidecar_text;
using kill_harness::stars_of;
using testing_support::TempDir;

// Every copy is flushed (file and folder) and read back from the device: a few dozen small files
// keep fifty kills, and the runs after them, within seconds.
constexpr int kPhotos = 24;
constexpr int kIngestPhotos = 12;
constexpr int kRerunEvery = 5;  // kills after which the ingest is run again to its end
constexpr std::size_t kPhotoSize = 200 * 1024;

// ---- ingest with backup

class IngestKill : public ::testing::Test {
protected:
    // Writes the card's photos; after the volumes, when the test uses any.
    void write_card() {
        const fs::path dcim = card_root() / "DCIM/100CANON";
        fs::create_directories(dcim);
        for (int i = 1; i <= kIngestPhotos; ++i) {
            const std::string bytes = kill_harness::photo_bytes(i, kPhotoSize);
            ASSERT_TRUE(kill_harness::write_file(dcim / photo_name(i), bytes)) << dcim / photo_name(i);
            files.push_back(dcim / photo_name(i));
            source_of[bytes] = photo_name(i);
        }
        sources_before = files_under(card_root());
    }

    void ingest() const {
        auto [tx, rx] = base::channel<transfer::JobProgress>();
        ingest::IngestJob job;
        job.progress = std::move(tx);
        job.files = files;
        job.dest_root = main_root();
        job.subfolder_pattern = "{date}";
        job.name_pattern = "{filename}";
        job.backup_root = backup_root();
        job.cancel = std::make_shared<std::atomic<bool>>(false);
        ingest::ingest_worker(std::move(job));
    }
    fs::path card_root() const { return card_volume ? card_volume->path() : card.path(); }
    fs::path disk_root() const { return disk_volume ? disk_volume->path() : disk.path(); }
    fs::path main_root() const { return disk_root() / "photos"; }
    fs::path backup_root() const { return disk_root() / "backup"; }
    void reset() const {
        kill_harness::empty_folder(main_root());
        kill_harness::empty_folder(backup_root());
    }

    struct Tree {
        std::size_t copies = 0;     // whole copies under photo names
        std::size_t temps = 0;      // hidden files of a copy in the making
        bool duplicate = false;     // some source copied twice
    };

    // Checks one destination tree: every file under a photo name is a whole copy of a source,
    // no source twice; anything else is a hidden file that no listing takes for a photo.
    Tree check_tree(const fs::path& root) const {
        Tree t;
        std::set<std::string> seen;
        for (const auto& [path, bytes] : files_under(root)) {
            if (work::is_supported_photo(path)) {
                auto it = source_of.find(bytes);
                EXPECT_NE(it, source_of.end()) << "partial or foreign file under a photo name: " << path;
                if (it == source_of.end()) continue;
                if (!seen.insert(it->second).second) t.duplicate = true;
                ++t.copies;
            } else {
                EXPECT_EQ(path.filename().string().front(), '.') << "visible leftover " << path;
                ++t.temps;
            }
        }
        return t;
    }

    // Kills the ingest at random moments and checks what each kill leaves (`where`: for the figures).
    void killed_at_random_moments(const char* where);

    TempDir card, disk;
    // The card a FAT image and the destination disk an exFAT one instead, as a card reader and
    // an external disk show them.
    std::unique_ptr<testing_support::MountedVolume> card_volume, disk_volume;
    std::vector<fs::path> files;
    std::map<std::string, std::string> source_of;  // bytes -> source name
    std::map<fs::path, std::string> sources_before;
};

TEST_F(IngestKill, KilledAtRandomMomentsLeavesSourcesWholeAndAtMostOneWholeCopyOfEach) {
    write_card();
    if (HasFatalFailure()) return;
    killed_at_random_moments("card and disk on the computer's disk");
}

TEST_F(IngestKill, FromAFatCardOntoAnExfatDiskKilledAtRandomMomentsLeavesSourcesWholeAndAtMostOneWholeCopyOfEach) {
    VOLUME_OR_SKIP(fat, testing_support::VolumeKind::Fat, 16);
    VOLUME_OR_SKIP(exfat, testing_support::VolumeKind::Exfat, 32);
    card_volume = std::move(fat);
    disk_volume = std::move(exfat);
    write_card();
    if (HasFatalFailure()) return;
    killed_at_random_moments("FAT card -> exFAT disk");
}

void IngestKill::killed_at_random_moments(const char* where) {
    const auto body = [&] { ingest(); };
    const kill_harness::Window window = kill_harness::measure(body, [&] { reset(); });
    ASSERT_GT(window.to.count(), 0) << "the ingest left alone did not finish";
    std::mt19937 rng(kill_harness::seed("ingest"));
    std::uniform_int_distribution<std::int64_t> moment(window.from.count(), window.to.count());

    int mid = 0, finished = 0, reruns = 0, reruns_whole = 0;
    std::size_t temps = 0, partial_main = 0, copies_min = kIngestPhotos, copies_max = 0, backup_behind = 0;
    for (int k = 0; k < kKills; ++k) {
        reset();
        const Ended ended = kill_harness::run_killed(body, std::chrono::nanoseconds(moment(rng)));
        ASSERT_NE(ended, Ended::Failed) << "kill " << k;
        (ended == Ended::Killed ? mid : finished) += 1;

        ASSERT_EQ(files_under(card_root()), sources_before) << "kill " << k << ": the sources changed";
        const Tree main = check_tree(main_root());
        const Tree backup = check_tree(backup_root());
        EXPECT_FALSE(main.duplicate || backup.duplicate) << "kill " << k << ": a source copied twice";
        // The backup copy of a file follows its main copy.
        EXPECT_LE(backup.copies, main.copies) << "kill " << k;
        EXPECT_LE(main.copies, backup.copies + 1) << "kill " << k;
        if (ended == Ended::Finished) {
            EXPECT_EQ(main.copies, static_cast<std::size_t>(kIngestPhotos));
        }
        temps += main.temps + backup.temps;
        if (main.copies > 0 && main.copies < kIngestPhotos) ++partial_main;
        if (backup.copies < main.copies) ++backup_behind;
        copies_min = std::min(copies_min, main.copies);
        copies_max = std::max(copies_max, main.copies);

        if (HasFailure()) break;

        // Run again after the interruption, the ingest completes both trees without a duplicate.
        if (k % kRerunEvery != 0) continue;
        ++reruns;
        ingest();
        const Tree main_after = check_tree(main_root());
        const Tree backup_after = check_tree(backup_root());
        const bool whole = main_after.copies == kIngestPhotos && backup_after.copies == kIngestPhotos &&
                           !main_after.duplicate && !backup_after.duplicate;
        EXPECT_TRUE(whole) << "kill " << k << ": after the ingest run again, main " << main_after.copies
                           << " backup " << backup_after.copies << " copies";
        reruns_whole += whole;
        if (HasFailure()) break;
    }
    std::printf(
        "[kill ingest] %d photos of %zu KB with backup, %s, ingest alone %.0f ms; %d kills: %d mid-ingest, %d after "
        "its end; main copies at the kill %zu..%zu of %d (%zu kills partway, %zu with the backup one file behind); "
        "hidden copy files left %zu; no partial file under a photo name, no duplicate, sources unchanged; "
        "ingest run again complete without duplicate %d / %d\n",
        kIngestPhotos, kPhotoSize / 1024, where, std::chrono::duration<double, std::milli>(window.to).count(), kKills,
        mid, finished, copies_min, copies_max, kIngestPhotos, partial_main, backup_behind, temps, reruns_whole, reruns);
}

// ---- move across file systems

class MoveKill : public ::testing::Test {
protected:
    void reset() const {
        kill_harness::empty_folder(from());
        kill_harness::empty_folder(to());
        ASSERT_EQ(kill_harness::write_shoot(from(), photo_bytes), "");
    }

    void move() const {
        auto [tx, rx] = base::channel<transfer::JobProgress>();
        transfer::TransferJob job;
        job.progress = std::move(tx);
        for (int i = 1; i <= kPhotos; ++i) {
            model::ImageMeta meta;
            meta.stars = stars_of(i);
            job.items.push_back({from() / photo_name(i), meta});
        }
        job.dest_dir = to();
        job.cancel = std::make_shared<std::atomic<bool>>(false);
        job.include_sidecars = true;
        job.mode = transfer::TransferMode::Move;
        transfer::transfer_worker(std::move(job));
    }

    fs::path from() const { return (volume ? volume->path() : one_disk ? disk.path() : shm.path()) / "shoot"; }
    fs::path to() const { return (volume ? volume->path() : disk.path()) / "archive"; }

    // Kills the move at random moments and checks what each kill leaves (`where`: for the figures).
    void killed_at_random_moments(const char* where);

    kill_harness::ShmDir shm;
    TempDir disk;
    // Both folders on one exFAT volume instead (a move of renames through FUSE).
    std::unique_ptr<testing_support::MountedVolume> volume;
    // Both folders on the computer's disk instead: a move of renames, flushed a batch at a time.
    bool one_disk = false;
    std::vector<std::string> photo_bytes = kill_harness::shoot_bytes(kPhotos, kPhotoSize);
};

// What a kill left, counted before the next opening of the folders settles it.
struct Leftovers {
    std::size_t twice = 0;           // photos whole in both folders
    std::size_t orphan_entries = 0;  // destination entries of photos not there
    std::size_t unjournalled = 0;    // of those, entries the move journal does not name
    std::size_t parts = 0;           // hidden copies in the making
    bool journal = false;            // a move journal in the source folder
};

TEST_F(MoveKill, KilledAtRandomMomentsLeavesEveryPhotoOnceWithItsSidecarAndEntryAfterTheNextOpening) {
    ASSERT_FALSE(shm.path().empty()) << "no folder could be made under /dev/shm";
    fs::create_directories(to());
    if (kill_harness::same_device(shm.path(), disk.path()))
        GTEST_SKIP() << "NOT RUN: /dev/shm and " << disk.path()
                     << " are on one file system, so the move would be a rename, not a copy across devices";
    killed_at_random_moments("/dev/shm -> disk");
}

TEST_F(MoveKill, WithinOneDiskKilledAtRandomMomentsLeavesEveryPhotoOnceWithItsSidecarAndEntry) {
    one_disk = true;
    fs::create_directories(to());
    killed_at_random_moments("within the computer's disk");
}

TEST_F(MoveKill, WithinOneExfatVolumeKilledAtRandomMomentsLeavesEveryPhotoOnceWithItsSidecarAndEntry) {
    VOLUME_OR_SKIP(mounted, testing_support::VolumeKind::Exfat, 64);
    volume = std::move(mounted);
    fs::create_directories(to());
    killed_at_random_moments("within one exFAT volume");
}

void MoveKill::killed_at_random_moments(const char* where) {
    const auto body = [&] { move(); };
    const kill_harness::Window window = kill_harness::measure(body, [&] { reset(); });
    ASSERT_GT(window.to.count(), 0) << "the move left alone did not finish";
    std::mt19937 rng(kill_harness::seed("move"));
    std::uniform_int_distribution<std::int64_t> moment(window.from.count(), window.to.count());

    const auto is_part = [](const fs::path& p) {
        const std::string name = p.filename().string();
        return name.starts_with(".vs_place_") && name.ends_with(".part");
    };
    const auto leftovers = [&] {
        Leftovers l;
        const auto at_from = files_under(from());
        const auto at_to = files_under(to());
        const auto to_entries = work::load_catalog(to());
        for (int i = 1; i <= kPhotos; ++i) {
            const bool here = at_from.contains(from() / photo_name(i)), there = at_to.contains(to() / photo_name(i));
            l.twice += here && there;
            const bool orphan = !there && to_entries.contains(to() / photo_name(i));
            l.orphan_entries += orphan;
            // An entry written ahead of its photo is named by the journal, whose recovery drops it.
            const std::string journal = fs::exists(transfer::move_journal_path(from()))
                                            ? testing_support::read_file(transfer::move_journal_path(from()))
                                            : std::string();
            l.unjournalled += orphan && journal.find("\"" + photo_name(i) + "\"") == std::string::npos;
        }
        for (const auto* files : {&at_from, &at_to})
            for (const auto& [path, bytes] : *files) l.parts += is_part(path);
        l.journal = fs::exists(transfer::move_journal_path(from()));
        return l;
    };

    int mid = 0, finished = 0, journals = 0, recovered_finished = 0, kills_with_twice = 0;
    std::size_t twice = 0, orphan_entries = 0, parts = 0, temps = 0, moved_min = kPhotos, moved_max = 0;
    for (int k = 0; k < kKills; ++k) {
        reset();
        if (HasFatalFailure()) return;
        const Ended ended = kill_harness::run_killed(body, std::chrono::nanoseconds(moment(rng)));
        ASSERT_NE(ended, Ended::Failed) << "kill " << k;
        (ended == Ended::Killed ? mid : finished) += 1;

        const Leftovers before = leftovers();
        twice += before.twice;
        kills_with_twice += before.twice > 0;
        orphan_entries += before.orphan_entries;
        parts += before.parts;
        journals += before.journal;
        // An entry reaches the destination catalogue ahead of its photo only while the journal names
        // it, so that the next opening takes it back when the photo does not come.
        EXPECT_EQ(before.unjournalled, 0u) << "kill " << k << ": destination entries no journal names";

        // The next opening of the source folder, then of the destination, no job running.
        const transfer::RecoveredMove recovered = transfer::recover_move_journal(from());
        EXPECT_TRUE(recovered.messages.empty()) << "kill " << k << ": " << recovered.messages.front();
        recovered_finished += recovered.finished;
        // Then the entries the source catalogue still holds of the photos the move took out go.
        const std::vector<std::string> settled = transfer::settle_moved_out(from());
        EXPECT_TRUE(settled.empty()) << "kill " << k << ": " << settled.front();
        kill_harness::age_hidden_copies(from());
        kill_harness::age_hidden_copies(to());
        transfer::remove_stale_parts(from());
        transfer::remove_stale_parts(to());

        const auto at_from = files_under(from());
        const auto at_to = files_under(to());
        const auto from_entries = work::load_catalog(from());
        const auto to_entries = work::load_catalog(to());
        std::size_t moved = 0;
        for (int i = 1; i <= kPhotos; ++i) {
            const std::string name = photo_name(i);
            const fs::path old_path = from() / name, new_path = to() / name;
            const bool here = at_from.contains(old_path), there = at_to.contains(new_path);
            ASSERT_TRUE(here || there) << "kill " << k << ": " << name << " is lost";
            EXPECT_FALSE(here && there) << "kill " << k << ": " << name << " is in both folders";
            if (here) {
                EXPECT_EQ(at_from.at(old_path), photo_bytes[i]) << "kill " << k << ": " << old_path;
            }
            if (there) {
                EXPECT_EQ(at_to.at(new_path), photo_bytes[i]) << "kill " << k << ": " << new_path;
            }
            // Where the photo is, its sidecar and its entry are; nothing of it is left where it is not.
            const auto check_with = [&](const fs::path& photo, const std::map<fs::path, std::string>& files,
                                        const base::PathMap<model::ImageMeta>& entries) {
                auto sidecar = files.find(xmp::sidecar_path(photo));
                EXPECT_TRUE(sidecar != files.end() && sidecar->second == sidecar_text(i))
                    << "kill " << k << ": sidecar of " << photo;
                auto entry = entries.find(photo);
                EXPECT_TRUE(entry != entries.end() && entry->second.stars == stars_of(i))
                    << "kill " << k << ": catalogue entry of " << photo;
            };
            if (there) check_with(new_path, at_to, to_entries);
            if (here) check_with(old_path, at_from, from_entries);
            EXPECT_FALSE(!here && at_from.contains(xmp::sidecar_path(old_path)))
                << "kill " << k << ": sidecar left behind " << name;
            EXPECT_FALSE(!there && to_entries.contains(new_path))
                << "kill " << k << ": destination entry of " << name << ", which is not there";
            EXPECT_FALSE(!here && from_entries.contains(old_path))
                << "kill " << k << ": source entry of " << name << ", which moved out";
            moved += there;
        }
        // Nothing else under a photo name, no copy in the making, no journal; the rest is sidecars,
        // catalogues and the catalogues' own hidden files.
        for (const auto* files : {&at_from, &at_to}) {
            for (const auto& [path, bytes] : *files) {
                const std::string name = path.filename().string();
                if (work::is_supported_photo(path)) {
                    EXPECT_TRUE(name.starts_with("IMG_") && name.size() == photo_name(1).size())
                        << "kill " << k << ": stray photo " << path;
                } else {
                    EXPECT_FALSE(is_part(path)) << "kill " << k << ": copy in the making left " << path;
                    if (name.front() == '.' && name != work::kCatalogFileName) ++temps;
                }
            }
        }
        EXPECT_FALSE(fs::exists(transfer::move_journal_path(from()))) << "kill " << k << ": journal left";
        EXPECT_FALSE(fs::exists(transfer::moved_out_path(from()))) << "kill " << k << ": list of moved photos left";
        moved_min = std::min(moved_min, moved);
        moved_max = std::max(moved_max, moved);
        if (ended == Ended::Finished) {
            EXPECT_EQ(moved, static_cast<std::size_t>(kPhotos));
        }
        if (HasFailure()) break;
    }
    std::printf(
        "[kill move] %d photos of %zu KB with sidecars and entries, %s, move alone %.0f ms; %d kills: "
        "%d mid-move, %d after its end; before the next opening: in both folders %zu photo(s) in %d kill(s), "
        "destination entries of photos not there %zu, copies in the making %zu, journal found %d time(s); after "
        "it (move finished from the journal %d time(s)): photos moved %zu..%zu of %d, %s; other hidden files "
        "left %zu\n",
        kPhotos, kPhotoSize / 1024, where, std::chrono::duration<double, std::milli>(window.to).count(), kKills, mid,
        finished, twice, kills_with_twice, orphan_entries, parts, journals, recovered_finished, moved_min, moved_max, kPhotos,
        HasFailure() ? "FAILED (see above)"
                     : "each once, whole, with its sidecar and entry, no orphan entry, no copy in the making, no journal",
        temps);
}

}  // namespace

}  // namespace transfer_kill_test
