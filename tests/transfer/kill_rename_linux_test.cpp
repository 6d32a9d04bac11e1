// A batch rename of 200 photos killed (SIGKILL) at random moments, each kill followed by the
// journal's recovery as the next opening of the folder runs it: every photo is there once,
// whole, under its old or new name, with its sidecar and its catalogue entry. The figures are
// printed to be quoted. The folder lies on /dev/shm: a killed process leaves the page cache as it
// was, so the memory file system shows what a disk would, without a flush for each rename.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/channel.hpp"
#include "kill_harness.hpp"
#include "model/image_meta.hpp"
#include "support/volume.hpp"
#include "transfer/job.hpp"
#include "transfer/rename.hpp"
#include "work/catalog.hpp"
#include "work/listing.hpp"
#include "xmp/sidecar.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace transfer_kill_rename_test {

namespace {

namespace fs = std::filesystem;
using kill_harness::Ended;
using kill_harness::files_under;
using kill_harness::kKills;
using kill_harness::photo_name;
using kill_harness::sidecar_text;
using kill_harness::stars_of;

constexpr int kPhotos = 200;
constexpr std::size_t kPhotoSize = 16 * 1024;  // a rename moves no bytes

class RenameKill : public ::testing::Test {
protected:
    fs::path folder() const { return (volume ? volume->path() : shm.path()) / "shoot"; }

    // Kills the rename at random moments and checks what each recovery leaves.
    void killed_at_random_moments(const char* where);

    // Photo i is IMG_i.jpg; the batch names it IMG_(i+1).jpg, the name of the next photo of the
    // batch: a chain that only the two phases through hidden names can carry out.
    void reset() {
        kill_harness::empty_folder(folder());
        ASSERT_EQ(kill_harness::write_shoot(folder(), photo_bytes), "");
        std::vector<transfer::RenameInput> inputs;
        for (int i = 1; i <= kPhotos; ++i) inputs.push_back({folder() / photo_name(i), std::nullopt, stars_of(i)});
        plan = transfer::plan_rename(inputs, "IMG_{seq:4}", 2);
        ASSERT_EQ(plan.conflicts, 0u);
        ASSERT_EQ(plan.items.size(), static_cast<std::size_t>(kPhotos));
        ASSERT_EQ(plan.items.front().new_name, photo_name(2));
    }

    void rename() const {
        auto [tx, rx] = base::channel<transfer::JobProgress>();
        transfer::RenameJob job;
        job.progress = std::move(tx);
        job.items = plan.items;
        for (int i = 1; i <= kPhotos; ++i) {
            model::ImageMeta meta;
            meta.stars = stars_of(i);
            job.entries.push_back(meta);
        }
        job.cancel = std::make_shared<std::atomic<bool>>(false);
        transfer::rename_worker(std::move(job));
    }

    kill_harness::ShmDir shm;
    // The folder on an exFAT volume instead (renames through FUSE, without rename flags or links).
    std::unique_ptr<testing_support::MountedVolume> volume;
    transfer::RenamePlan plan;
    std::vector<std::string> photo_bytes = kill_harness::shoot_bytes(kPhotos, kPhotoSize);
};

TEST_F(RenameKill, KilledAtRandomMomentsAndRecoveredLeavesEveryPhotoOnceWithItsSidecarAndEntry) {
    ASSERT_FALSE(shm.path().empty()) << "no folder could be made under /dev/shm";
    killed_at_random_moments("/dev/shm");
}

TEST_F(RenameKill, OnAnExfatVolumeKilledAtRandomMomentsAndRecoveredLeavesEveryPhotoOnceWithItsSidecarAndEntry) {
    VOLUME_OR_SKIP(mounted, testing_support::VolumeKind::Exfat, 64);
    volume = std::move(mounted);
    killed_at_random_moments("an exFAT volume");
}

void RenameKill::killed_at_random_moments(const char* where) {
    const auto body = [&] { rename(); };
    // The kills fall between the journal's writing and the end: before it nothing has changed.
    const std::function<bool()> journal_written = [&] { return fs::exists(transfer::rename_journal_path(folder())); };
    const kill_harness::Window window = kill_harness::measure(body, [&] { reset(); }, journal_written);
    ASSERT_GT(window.to.count(), 0) << "the rename left alone did not finish";
    std::mt19937 rng(kill_harness::seed("rename"));
    std::uniform_int_distribution<std::int64_t> moment(0, (window.to - window.from).count());

    int mid = 0, finished = 0, journal_found = 0, all_new = 0, all_old = 0, mixed = 0, numbered_kills = 0;
    std::size_t numbered = 0, messages = 0;
    for (int k = 0; k < kKills; ++k) {
        reset();
        if (HasFatalFailure()) return;
        const Ended ended = kill_harness::run_killed(body, std::chrono::nanoseconds(moment(rng)), journal_written);
        ASSERT_NE(ended, Ended::Failed) << "kill " << k;
        (ended == Ended::Killed ? mid : finished) += 1;

        // The next opening of the folder.
        const transfer::RecoveredRename recovered = transfer::recover_rename_journal(folder());
        journal_found += recovered.found;
        messages += recovered.messages.size();
        EXPECT_FALSE(fs::exists(transfer::rename_journal_path(folder()))) << "kill " << k << ": journal left";

        const auto files = files_under(folder());
        const auto entries = work::load_catalog(folder());
        std::map<std::string, fs::path> where;  // photo bytes -> the one path holding them
        for (const auto& [path, bytes] : files) {
            if (!work::is_supported_photo(path)) {
                const std::string name = path.filename().string();
                EXPECT_TRUE(path.extension() == ".xmp" || name.front() == '.')
                    << "kill " << k << ": leftover " << path;
                continue;
            }
            auto [it, fresh] = where.emplace(bytes, path);
            EXPECT_TRUE(fresh) << "kill " << k << ": " << path << " and " << it->second << " hold the same photo";
        }
        int at_new = 0, at_old = 0, elsewhere = 0;
        for (int i = 1; i <= kPhotos; ++i) {
            auto it = where.find(photo_bytes[i]);
            ASSERT_NE(it, where.end()) << "kill " << k << ": photo " << i << " is lost or altered";
            const fs::path& path = it->second;
            const std::string name = path.filename().string();
            if (name == photo_name(i + 1)) ++at_new;
            else if (name == photo_name(i)) ++at_old;
            else ++elsewhere;
            auto sidecar = files.find(xmp::sidecar_path(path));
            EXPECT_TRUE(sidecar != files.end() && sidecar->second == sidecar_text(i))
                << "kill " << k << ": sidecar of photo " << i << " at " << path;
            auto entry = entries.find(path);
            EXPECT_TRUE(entry != entries.end() && entry->second.stars == stars_of(i))
                << "kill " << k << ": catalogue entry of photo " << i << " at " << path;
        }
        EXPECT_EQ(where.size(), static_cast<std::size_t>(kPhotos)) << "kill " << k << ": stray photos";
        // A photo under a third name only with a word to the user.
        if (elsewhere > 0) {
            EXPECT_FALSE(recovered.messages.empty()) << "kill " << k;
        }
        numbered += elsewhere;
        numbered_kills += elsewhere > 0;
        if (at_new == kPhotos) ++all_new;
        else if (at_old == kPhotos) ++all_old;
        else ++mixed;
        if (HasFailure()) break;
    }
    std::printf(
        "[kill rename] %d photos with sidecars and entries on %s, a chain of names (each takes the next one's), "
        "rename alone %.0f ms, its journal written at %.0f ms; %d kills spread over the time after the journal: %d mid-rename, %d after its end; journal found and recovered %d; after recovery "
        "all under their new names %d, all under their old names %d, mixed %d; photos under a numbered name %zu "
        "(in %d kills), messages %zu; every photo once, whole, with its sidecar and entry\n",
        kPhotos, where, std::chrono::duration<double, std::milli>(window.to).count(),
        std::chrono::duration<double, std::milli>(window.from).count(), kKills, mid, finished, journal_found,
        all_new, all_old, mixed, numbered, numbered_kills, messages);
}

}  // namespace

}  // namespace transfer_kill_rename_test
