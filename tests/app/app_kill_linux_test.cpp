// The application killed (SIGKILL) at random moments while the user works on a folder: a child
// process runs the app's frames headlessly over a shoot, changing ratings and saving, renaming
// the whole shoot in a chain of names, rating again, moving half of it out, rating again; it is
// killed fifty times. After each kill the next opening of the folder (in this process, as a new
// run of the program would) must find every photo once, byte-identical, with its own sidecar and
// its own entry, and no rating set before the last save that completed lost. The figures are
// printed to be quoted; VISTRELO_KILL_SEED repeats the kills.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/actions/file_jobs.hpp"
#include "app/actions/rename.hpp"
#include "app_ui.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "transfer/kill_harness.hpp"
#include "work/catalog.hpp"
#include "work/listing.hpp"
#include "xmp/sidecar.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_app_kill_test {

namespace {

namespace fs = std::filesystem;
using kill_harness::Ended;
using kill_harness::files_under;
using kill_harness::kKills;
using kill_harness::photo_name;

// A small shoot keeps fifty runs of the whole sequence, and the openings after them, short; the
// folders lie on /dev/shm, where a killed process leaves the page
// cache as a disk would show it.
constexpr int kPhotos = 8;
constexpr int kMoved = kPhotos / 2;  // photos 1 .. kMoved leave the folder
constexpr std::size_t kPhotoSize = 24 * 1024;
constexpr int kSaveEvery = 2;  // rating steps between two explicit saves

// The ratings photo i is given, in order: its first entry, then one per round (the third round
// only for the photos that stay). Each round raises them, so "not lost" reads "not below".
constexpr int kRounds = 3;
std::uint8_t rating(int round) { return static_cast<std::uint8_t>(round + 1); }

// Photo i's develop texture, which tells its sidecar apart from every other.
float texture_of(int i) { return static_cast<float>(i); }

// One rating step of the script: photo i gets rating(round).
struct Step {
    int photo;
    int round;
};

std::vector<Step> script() {
    std::vector<Step> steps;
    for (int round = 1; round <= kRounds; ++round)
        for (int i = 1; i <= kPhotos; ++i)
            if (round < 3 || i > kMoved) steps.push_back({i, round});
    return steps;
}

class AppKill : public ::testing::Test {
protected:
    fs::path shoot() const { return shm.path() / "shoot"; }
    fs::path archive() const { return shm.path() / "archive"; }
    fs::path log_file() const { return shm.path() / "saves.log"; }
    fs::path tmp() const { return shm.path() / "tmp"; }

    void reset() const {
        kill_harness::empty_folder(shoot());
        kill_harness::empty_folder(archive());
        kill_harness::empty_folder(tmp());
        std::error_code ec;
        fs::remove(log_file(), ec);
        base::PathMap<model::ImageMeta> entries;
        for (int i = 1; i <= kPhotos; ++i) {
            const fs::path photo = shoot() / photo_name(i);
            ASSERT_TRUE(kill_harness::write_file(photo, bytes[i]));
            model::ImageMeta& e = entries[photo];
            e.stars = rating(0);
            model::AdjustParams develop;
            develop.texture = texture_of(i);
            ASSERT_EQ(xmp::write_sidecar(xmp::sidecar_path(photo),
                                         xmp::sidecar_text(photo.filename(), e, develop, std::nullopt)),
                      "");
        }
        ASSERT_EQ(work::save_catalog(shoot(), entries), "");
    }

    // Which photo a file is, by its bytes; 0 for none.
    int photo_of(const fs::path& p) const {
        const std::string b = testing_support::read_file(p);
        for (int i = 1; i <= kPhotos; ++i)
            if (b == bytes[i]) return i;
        return 0;
    }

    // The user's session, run in the child: every action through the app and its frames.
    void session() const {
        ::setenv("TMPDIR", tmp().c_str(), 1);  // the app's own scratch folders die with the folder
        app_ui::AppUi ui;
        app::App& a = ui.app();
        const auto frames_until = [&](const std::function<bool()>& done) {
            if (!testing_support::wait_until([&] {
                    ui.h.frame();
                    return done();
                }))
                ::_exit(3);
        };
        ui.open_settled(shoot());
        ui.h.frames(2);
        // The log's creation starts the kill window: the program's start-up writes nothing.
        const int log = ::open(log_file().c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);

        std::size_t done = 0;
        const std::vector<Step> steps = script();
        const auto rate_round = [&](int round) {
            for (; done < steps.size() && steps[done].round == round; ++done) {
                const Step& s = steps[done];
                std::optional<std::size_t> at;
                for (std::size_t k = 0; k < a.displayed.size(); ++k)
                    if (photo_of(a.displayed[k]) == s.photo) at = k;
                if (!at) ::_exit(4);
                a.current_index = at;
                a.set_rating(rating(s.round));
                ui.h.frame();
                if ((done + 1) % kSaveEvery == 0) {
                    a.save_folder();
                    if (a.save_failed) ::_exit(5);
                    const std::string line = std::to_string(done + 1) + "\n";
                    if (::write(log, line.data(), line.size()) < 0) ::_exit(6);
                }
            }
        };

        rate_round(1);
        // A rename of the whole shoot into the next photo's name: a chain through hidden names.
        a.rename_pattern = "IMG_{seq:4}";
        a.rename_seq_start = 2;
        a.rename_scope = transfer::BatchScope::Displayed;
        a.show_rename = true;
        frames_until([&] { return app::current_rename_plan(a) != nullptr; });
        if (app::start_rename(a)) ::_exit(7);
        frames_until([&] { return !a.file_job; });
        a.show_rename = false;
        rate_round(2);
        // The first photos move out, with their sidecars and entries.
        std::vector<app::ScopeItem> scope;
        for (const fs::path& p : a.displayed)
            if (const int i = photo_of(p); i >= 1 && i <= kMoved) scope.push_back({p, a.catalog_entries[p]});
        if (app::start_file_job(a, transfer::TransferMode::Move, scope, archive(), true, 0, 85)) ::_exit(8);
        frames_until([&] { return !a.file_job; });
        rate_round(3);
        a.save_folder();
        ::close(log);
    }

    // The step count of the last save that completed, from the child's log.
    std::size_t last_saved() const {
        std::size_t last = 0;
        std::FILE* f = std::fopen(log_file().c_str(), "r");
        if (!f) return 0;
        unsigned long n = 0;
        while (std::fscanf(f, "%lu", &n) == 1) last = n;
        std::fclose(f);
        return last;
    }

    kill_harness::ShmDir shm;
    std::vector<std::string> bytes = kill_harness::shoot_bytes(kPhotos, kPhotoSize);
};

TEST_F(AppKill, KilledAtRandomMomentsTheNextOpeningFindsEveryPhotoWholeWithItsSidecarEntryAndSavedRating) {
    // The child runs the app, whose pool and workers are threads.
    if (kill_harness::kThreadedChildrenCannotRun) GTEST_SKIP() << kill_harness::kThreadedChildrenReason;
    ASSERT_FALSE(shm.path().empty()) << "no folder could be made under /dev/shm";
    const auto body = [&] { session(); };
    const std::function<bool()> folder_open = [&] { return fs::exists(log_file()); };
    const kill_harness::Window window = kill_harness::measure(body, [&] { reset(); }, folder_open);
    ASSERT_GT(window.to.count(), 0) << "the session left alone did not finish";
    std::mt19937 rng(kill_harness::seed("app"));
    std::uniform_int_distribution<std::int64_t> moment(0, (window.to - window.from).count());
    const std::vector<Step> steps = script();
    // The next run of the program, once per kill, in a process of its own as a new run is: it
    // opens the folder, then the archive, then an empty folder. (This process hands no work to
    // the pool, so each child it forks makes a pool of its own: a child forked once the parent's
    // pool threads were started could wait in that pool for ever.)
    const testing_support::TempDir elsewhere;
    const auto next_run = [&] {
        app_ui::AppUi ui;
        ui.open_settled(shoot());
        ui.open_settled(archive());
        ui.open_settled(elsewhere.path());
        if (ui.app().current_folder != elsewhere.path()) ::_exit(9);
    };

    int mid = 0, finished = 0, in_archive_min = kPhotos, in_archive_max = 0;
    std::size_t saved_min = steps.size(), saved_max = 0, ratings_newer = 0;
    for (int k = 0; k < kKills; ++k) {
        reset();
        if (HasFatalFailure()) return;
        const Ended ended = kill_harness::run_killed(body, std::chrono::nanoseconds(moment(rng)), folder_open);
        ASSERT_NE(ended, Ended::Failed) << "kill " << k << ": the session failed on its own";
        (ended == Ended::Killed ? mid : finished) += 1;
        const std::size_t saved = last_saved();
        saved_min = std::min(saved_min, saved);
        saved_max = std::max(saved_max, saved);

        ASSERT_EQ(kill_harness::run_to_end(next_run, std::chrono::seconds(60)), Ended::Finished)
            << "kill " << k << ": the next run did not open the folders";

        // Every photo once, whole; nothing else under a photo name.
        std::map<int, fs::path> where;
        int in_archive = 0;
        for (const fs::path& folder : {shoot(), archive()}) {
            for (const auto& [path, content] : files_under(folder)) {
                if (!work::is_supported_photo(path)) continue;
                const int i = photo_of(path);
                EXPECT_NE(i, 0) << "kill " << k << ": " << path << " is no whole photo";
                if (i == 0) continue;
                EXPECT_FALSE(where.contains(i)) << "kill " << k << ": photo " << i << " twice: " << where[i] << ", "
                                                << path;
                where[i] = path;
                in_archive += folder == archive();
            }
        }
        in_archive_min = std::min(in_archive_min, in_archive);
        in_archive_max = std::max(in_archive_max, in_archive);
        for (int i = 1; i <= kPhotos; ++i) {
            ASSERT_TRUE(where.contains(i)) << "kill " << k << ": photo " << i << " is lost";
            const fs::path& p = where[i];
            // Its own sidecar.
            const std::optional<xmp::XmpValues> sidecar = xmp::load_sidecar(p);
            ASSERT_TRUE(sidecar) << "kill " << k << ": " << p << " has no sidecar";
            EXPECT_EQ(sidecar->develop.texture, texture_of(i)) << "kill " << k << ": " << p << " reads another's sidecar";
            // Its own entry, with no rating older than the last completed save.
            const auto entries = work::load_catalog(p.parent_path());
            const auto e = entries.find(p);
            ASSERT_NE(e, entries.end()) << "kill " << k << ": " << p << " has no entry";
            int wanted = 0;
            for (std::size_t s = 0; s < saved; ++s)
                if (steps[s].photo == i) wanted = steps[s].round;
            EXPECT_GE(e->second.stars, rating(wanted))
                << "kill " << k << ": " << p << " lost a rating saved before the kill (" << saved << " steps saved)";
            ratings_newer += e->second.stars > rating(wanted);
        }
        // Every entry belongs to a photo that is there: a photo moved out leaves no entry behind,
        // whenever the kill came.
        for (const fs::path& folder : {shoot(), archive()})
            for (const auto& [path, entry] : work::load_catalog(folder)) {
                const int i = photo_of(path);
                EXPECT_TRUE(i != 0 && where.contains(i) && where.at(i) == path)
                    << "kill " << k << ": an entry without its photo: " << path;
            }
        if (HasFailure()) break;
    }
    std::printf(
        "[kill app] %d photos of %zu KB: ratings, a chained rename of all, a move of %d, ratings; session alone "
        "%.0f ms (%.0f ms from the folder's opening); %d kills: %d mid-session, %d after its end; saves completed at the kill %zu..%zu of %zu steps; "
        "photos in the archive %d..%d; every photo once and whole with its own sidecar and entry, no saved rating "
        "lost (%zu ratings newer than the last save kept), no entry without its photo\n",
        kPhotos, kPhotoSize / 1024, kMoved, std::chrono::duration<double, std::milli>(window.to).count(),
        std::chrono::duration<double, std::milli>(window.to - window.from).count(), kKills, mid,
        finished, saved_min, saved_max, steps.size(), in_archive_min, in_archive_max, ratings_newer);
}

}  // namespace

}  // namespace app_app_kill_test
