// A batch rename driven through the application's frames while the user goes on working: a
// folder opened, the program quit, the rename cancelled in its first phase, its last save
// failing. Whatever the order, every photo ends with its own sidecar and entry, and no edit
// made meanwhile is lost or lands on another photo.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/actions/file_jobs.hpp"
#include "app/actions/rename.hpp"
#include "app_ui.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "transfer/file_ops.hpp"
#include "transfer/rename.hpp"
#include "work/catalog.hpp"
#include "work/listing.hpp"
#include "xmp/sidecar.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_rename_safety_test {

namespace {

namespace fs = std::filesystem;
using app::App;
using app_ui::AppUi;
using testing_support::names_in;
using testing_support::read_file;
using testing_support::TempDir;

// File operations whose renames matching `holds` wait until the gate opens. Kept for the life of
// the process: a worker still running when a failed test ends may use them.
struct Gate {
    std::function<bool(const fs::path& from, const fs::path& to)> holds;
    std::atomic<bool> open{false};
    std::atomic<int> held{0};
    transfer::FileOps ops = transfer::system_file_ops();

    static Gate& make(std::function<bool(const fs::path&, const fs::path&)> holds) {
        static std::vector<std::unique_ptr<Gate>> gates;
        gates.push_back(std::make_unique<Gate>());
        Gate& g = *gates.back();
        g.holds = std::move(holds);
        g.ops.rename_new = [&g](const fs::path& from, const fs::path& to) {
            if (!g.open && g.holds(from, to)) {
                ++g.held;
                while (!g.open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return transfer::system_file_ops().rename_new(from, to);
        };
        return g;
    }
};

bool hidden_photo(const fs::path& p) {
    const std::string n = p.filename().string();
    return n.starts_with(".vs_ren_") && !n.ends_with(".xmp.tmp");
}

// The second phase: a photo leaving its hidden name.
bool second_phase(const fs::path& from, const fs::path&) { return hidden_photo(from); }

#ifndef _WIN32
// A memory file system of `size` ("4m") mounted on `dir` for the life of the record (`mounted`
// false where this process cannot mount), to be filled up or made read-only.
struct MemoryVolume {
    fs::path dir;
    bool mounted;
    MemoryVolume(fs::path at, const std::string& size)
        : dir(std::move(at)), mounted(::mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0) {}
    ~MemoryVolume() {
        if (mounted) ::umount2(dir.c_str(), MNT_DETACH);
    }
    MemoryVolume(const MemoryVolume&) = delete;
    MemoryVolume& operator=(const MemoryVolume&) = delete;
    static bool set_read_only(const fs::path& dir, bool read_only) {
        return ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | (read_only ? MS_RDONLY : 0), nullptr) == 0;
    }
};
#endif

// The open folder `dir` holding `photos` (each file holding "photo NAME") and, for each, a
// sidecar of the same stem ("sidecar STEM") when `sidecars`.
struct Shoot {
    AppUi ui;
    App& a = ui.app();
    TempDir dir;

    explicit Shoot(const std::vector<std::string>& photos, bool sidecars = false) {
        for (const std::string& p : photos) {
            dir.write(p, "photo " + p);
            if (sidecars) dir.write(fs::path(p).stem().string() + ".xmp", "sidecar " + fs::path(p).stem().string());
        }
        ui.open_settled(dir.path());
        // The summaries are in: the plan made from them stays current.
        EXPECT_TRUE(testing_support::wait_until([&] {
            ui.h.frame();
            return a.photo_info.size() == photos.size() && a.info_pending.empty();
        }));
    }

    // Opens `folder` (`dir` again, or another), with the summaries of its `photos` photos read.
    void open_with_summaries(const fs::path& folder, std::size_t photos) {
        ui.open_settled(folder);
        EXPECT_TRUE(testing_support::wait_until([&] {
            ui.h.frame();
            return a.photo_info.size() == photos && a.info_pending.empty();
        }));
    }

    // Opens the rename window on `pattern` and waits until it shows the plan.
    void plan(const std::string& pattern, std::uint32_t seq_start = 1) {
        a.rename_pattern = pattern;
        a.rename_seq_start = seq_start;
        a.show_rename = true;
        ASSERT_TRUE(testing_support::wait_until([&] {
            ui.h.frame();
            return !a.rename_planning && app::current_rename_plan(a) != nullptr;
        }));
        ui.h.frames(2);
    }

    // Opens the rename window on `pattern` and clicks its button once the plan is shown.
    void start(const std::string& pattern, std::uint32_t seq_start, Gate& gate) {
        a.rename_file_ops = &gate.ops;
        plan(pattern, seq_start);
        ui.click("Renommer " + std::to_string(a.displayed.size()) + " photo(s)");
        ASSERT_TRUE(a.file_job);
        ASSERT_TRUE(testing_support::wait_until([&] {
            ui.h.frame();
            return gate.held > 0;
        }));
    }

    // Until the rename has ended and the save it ends with (written in the background) is in.
    void wait_for_the_end() {
        ASSERT_TRUE(testing_support::wait_until([&] {
            ui.h.frame();
            return !a.file_job && !a.background_save;
        }));
    }

    fs::path operator/(const std::string& name) const { return dir / name; }
};

TEST(RenameSafety, OpeningAFolderDuringARenameIsRefusedAndTheEditsMadeMeanwhileAreSaved) {
    for (const orva::Language lang : {orva::Language::Fr, orva::Language::En}) {
        SCOPED_TRACE(lang == orva::Language::Fr ? "fr" : "en");
        Shoot s({"1.jpg", "2.jpg"});
        TempDir other;
        other.write("x.jpg", "x");
        Gate& gate = Gate::make(second_phase);
        s.start("{seq}", 5, gate);
        orva::set_language(lang);

        // The user rates the current photo, then opens another folder, while the files move.
        s.a.set_rating(4);
        int picks = 0;
        s.a.folder_picker = [&] {
            ++picks;
            return std::optional<fs::path>(other.path());
        };
        s.ui.click("sidebar/folder");
        EXPECT_EQ(picks, 1);
        EXPECT_EQ(s.a.current_folder, s.dir.path());
        s.ui.h.frames(2);
        const std::string why = lang == orva::Language::Fr
                                    ? "Ouverture refusée : un renommage est en cours ; ouvrez le dossier quand il est fini."
                                    : "Opening refused: a rename is running; open the folder once it has ended.";
        EXPECT_TRUE(s.ui.noted(why)) << "the refusal is shown with the rename's progress";

        gate.open = true;
        s.wait_for_the_end();
        EXPECT_FALSE(s.ui.noted(why));
        EXPECT_EQ(s.a.catalog_entries.at(s / "5.jpg").stars, 4);
        EXPECT_EQ(work::load_catalog(s.dir.path()).at(s / "5.jpg").stars, 4) << "saved under the new name";
        EXPECT_EQ(read_file(s / "5.jpg"), "photo 1.jpg");

        // Once the rename has ended the folder opens.
        s.ui.click("sidebar/folder");
        ASSERT_TRUE(s.ui.folder_shown());
        EXPECT_EQ(s.a.current_folder, other.path());
    }
    orva::set_language(orva::Language::Fr);
}

TEST(RenameSafety, QuittingDuringASwapWaitsAndSavesEachPhotosValuesBesideIt) {
    Shoot s({"a.jpg", "b.jpg"});
    App& a = s.a;
    a.catalog_entries[s / "a.jpg"].stars = 1;
    a.catalog_entries[s / "b.jpg"].stars = 2;
    a.develop_values[s / "a.jpg"].brightness = 0.5f;
    a.develop_values[s / "b.jpg"].brightness = 1.25f;
    a.mark_sidecar_dirty(s / "a.jpg");
    a.mark_sidecar_dirty(s / "b.jpg");
    a.mark_catalog_dirty();
    a.save_folder();
    ASSERT_FALSE(a.save_failed);

    // The swap, as the planning thread would have made it for the inputs of now.
    transfer::RenamePlan plan;
    plan.items = {{s / "a.jpg", "b.jpg"}, {s / "b.jpg", "a.jpg"}};
    a.rename_plan = plan;
    a.rename_plan_request = std::make_shared<const app::RenameRequest>(app::rename_request(a));
    Gate& gate = Gate::make(second_phase);
    a.rename_file_ops = &gate.ops;
    a.show_rename = true;
    s.ui.h.frames(2);
    s.ui.click("Renommer 2 photo(s)");
    ASSERT_TRUE(a.file_job);
    ASSERT_TRUE(testing_support::wait_until([&] {
        s.ui.h.frame();
        return gate.held > 0;
    }));

    // An edit of a's develop values while the files move, then the quit, the rename lasting
    // longer than the wait for a job.
    a.develop_values[s / "a.jpg"].brightness = 2.0f;
    a.mark_sidecar_dirty(s / "a.jpg");
    a.quit_job_wait = std::chrono::milliseconds(20);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        gate.open = true;
    });
    a.on_exit();
    release.join();
    ASSERT_TRUE(testing_support::wait_until([&] {
        for (const std::string& n : names_in(s.dir.path()))
            if (n.starts_with(".vs_ren_")) return false;
        return true;
    }));

    // Photo a is b.jpg now, with a's values (the edit included) in its sidecar and its entry.
    EXPECT_EQ(read_file(s / "b.jpg"), "photo a.jpg");
    EXPECT_EQ(read_file(s / "a.jpg"), "photo b.jpg");
    const auto a_values = xmp::load_sidecar(s / "b.jpg");
    const auto b_values = xmp::load_sidecar(s / "a.jpg");
    ASSERT_TRUE(a_values && b_values);
    EXPECT_EQ(a_values->develop.brightness, 2.0f);
    EXPECT_EQ(b_values->develop.brightness, 1.25f);
    const auto saved = work::load_catalog(s.dir.path());
    EXPECT_EQ(saved.at(s / "b.jpg").stars, 1);
    EXPECT_EQ(saved.at(s / "a.jpg").stars, 2);
    EXPECT_EQ(names_in(s.dir.path()),
              (std::vector<std::string>{std::string(work::kCatalogFileName), "a.jpg", "a.xmp", "b.jpg", "b.xmp"}));
}

TEST(RenameSafety, ACancelInTheFirstPhaseLeavesEveryPhotoWithItsOwnSidecar) {
    // 1.jpg would take the name 2.jpg, whose sidecar 2.xmp is 2.CR3's until 2.CR3 moves aside:
    // the cancel comes while 1.jpg's sidecar goes aside, before 2.CR3 does.
    Shoot s({"1.jpg", "2.CR3"}, true);
    Gate& gate = Gate::make([](const fs::path& from, const fs::path&) { return from.filename() == "1.xmp"; });
    s.start("{seq}", 2, gate);
    s.ui.click("Annuler");
    gate.open = true;
    s.wait_for_the_end();

    EXPECT_EQ(names_in(s.dir.path()), (std::vector<std::string>{"1.jpg", "1.xmp", "2.CR3", "2.xmp"}));
    EXPECT_EQ(read_file(s / "1.jpg"), "photo 1.jpg");
    EXPECT_EQ(read_file(s / "1.xmp"), "sidecar 1");
    EXPECT_EQ(read_file(s / "2.xmp"), "sidecar 2");
    EXPECT_EQ(s.a.folder_photos, (std::vector<fs::path>{s / "1.jpg", s / "2.CR3"}));
    // 1.jpg went back: a cancel, no error.
    EXPECT_TRUE(s.a.rename_errors.empty()) << s.a.rename_errors.front();
    s.ui.h.frames(2);
    EXPECT_TRUE(s.ui.noted(
        "Renommage annulé : 0 photo(s) sur 2 renommée(s) avant l'annulation, les autres gardent leur nom."));
}

TEST(RenameSafety, ACancelStopsWhereEveryPhotoSidecarAndEntryAgreeAndTheWindowSaysHowManyWereRenamed) {
    struct Case {
        const char* what;
        orva::Language lang;
        const char* held_from;  // the rename held while this photo goes aside (first phase)
        const char* held_to;    // or while a photo takes this name (second phase)
        int renamed;            // photos 1 … renamed before the cancel, the others keep their names
        const char* cancel;
        const char* told;
    };
    const Case cases[] = {
        {"first phase", orva::Language::Fr, "3.jpg", "", 0, "Annuler",
         "Renommage annulé : 0 photo(s) sur 6 renommée(s) avant l'annulation, les autres gardent leur nom."},
        {"second phase", orva::Language::En, "", "x3.jpg", 3, "Cancel",
         "Rename cancelled: 3 of 6 photo(s) renamed before the cancel, the others keep their names."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shoot s({"1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg", "6.jpg"}, true);
        App& a = s.a;
        for (int i = 1; i <= 6; ++i) a.catalog_entries[s / (std::to_string(i) + ".jpg")].stars = static_cast<std::uint8_t>(i % 6);
        a.mark_catalog_dirty();
        a.save_folder();
        Gate& gate = Gate::make([&c](const fs::path& from, const fs::path& to) {
            return from.filename() == c.held_from || to.filename() == c.held_to;
        });
        s.start("x{seq}", 1, gate);
        orva::set_language(c.lang);
        // Two photos are done in either phase, the third is held: the window shows it.
        s.ui.h.frames(2);
        EXPECT_TRUE(s.ui.noted("job_counts:2 / 6")) << "the progress of the phase the rename is in";
        s.ui.click(c.cancel);
        gate.open = true;
        s.wait_for_the_end();
        s.ui.h.frames(2);
        EXPECT_TRUE(s.ui.noted(c.told));
        EXPECT_TRUE(a.rename_errors.empty()) << a.rename_errors.front();

        // Photos 1 … renamed are x1.jpg …, the others keep their names; each with its own sidecar
        // and entry, on disk and in the application.
        std::vector<fs::path> expected;
        const base::PathMap<model::ImageMeta> saved = work::load_catalog(s.dir.path());
        for (int i = 1; i <= 6; ++i) {
            const std::string n = std::to_string(i);
            const fs::path at = i <= c.renamed ? s / ("x" + n + ".jpg") : s / (n + ".jpg");
            expected.push_back(at);
            EXPECT_EQ(read_file(at), "photo " + n + ".jpg");
            EXPECT_EQ(read_file(xmp::sidecar_path(at)), "sidecar " + n) << at;
            const auto stars = static_cast<std::uint8_t>(i % 6);
            if (stars == 0) continue;
            EXPECT_EQ(a.catalog_entries.at(at).stars, stars) << at;
            ASSERT_TRUE(saved.contains(at)) << at;
            EXPECT_EQ(saved.at(at).stars, stars) << at;
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(a.folder_photos, expected);
        EXPECT_EQ(names_in(s.dir.path()).size(), 13u) << "six photos, six sidecars and the catalogue";
        EXPECT_FALSE(fs::exists(transfer::rename_journal_path(s.dir.path())));

        // The next rename's start takes the note away.
        s.plan("y{seq}");
        s.ui.click(c.lang == orva::Language::Fr ? "Renommer 6 photo(s)" : "Rename 6 photo(s)");
        s.wait_for_the_end();
        s.ui.h.frames(2);
        EXPECT_FALSE(s.ui.noted(c.told));
    }
    orva::set_language(orva::Language::Fr);
}

TEST(RenameSafety, APairIsRenamedAsOnePhotoWithOneSidecarAndEachKeepsItsOwnValues) {
    Shoot s({"A.IIQ", "A.JPG", "B.jpg"});
    App& a = s.a;
    a.catalog_entries[s / "A.IIQ"].stars = 2;
    a.catalog_entries[s / "A.JPG"].stars = 4;
    a.catalog_entries[s / "B.jpg"].stars = 1;
    a.develop_values[s / "A.IIQ"].brightness = 0.5f;
    for (const char* name : {"A.IIQ", "A.JPG", "B.jpg"}) a.mark_sidecar_dirty(s / name);
    a.mark_catalog_dirty();
    a.save_folder();
    ASSERT_FALSE(a.save_failed);
    const std::string pair_sidecar = read_file(s / "A.xmp");

    // One stem for the pair is no conflict.
    s.plan("shoot_{filename}");
    EXPECT_TRUE(s.ui.noted("rename/row/0:A.IIQ > shoot_A.IIQ"));
    EXPECT_TRUE(s.ui.noted("rename/row/1:A.JPG > shoot_A.JPG"));
    EXPECT_TRUE(s.ui.noted("start:on"));
    EXPECT_FALSE(s.ui.noted("rename/conflicts:1 conflit(s) de nom — ajoutez {seq} ou changez le motif."));

    // {seq} counts the pair once, and the run gives it one stem and its one sidecar.
    s.plan("x{seq}");
    EXPECT_TRUE(s.ui.noted("rename/row/0:A.IIQ > x1.IIQ"));
    EXPECT_TRUE(s.ui.noted("rename/row/1:A.JPG > x1.JPG"));
    EXPECT_TRUE(s.ui.noted("rename/row/2:B.jpg > x2.jpg"));
    s.ui.click("Renommer 3 photo(s)");
    s.wait_for_the_end();
    EXPECT_TRUE(a.rename_errors.empty()) << a.rename_errors.front();
    EXPECT_EQ(names_in(s.dir.path()), (std::vector<std::string>{std::string(work::kCatalogFileName), "x1.IIQ",
                                                                 "x1.JPG", "x1.xmp", "x2.jpg", "x2.xmp"}));
    EXPECT_EQ(read_file(s / "x1.IIQ"), "photo A.IIQ");
    EXPECT_EQ(read_file(s / "x1.JPG"), "photo A.JPG");
    EXPECT_EQ(read_file(s / "x1.xmp"), pair_sidecar);
    EXPECT_EQ(a.catalog_entries.at(s / "x1.IIQ").stars, 2);
    EXPECT_EQ(a.catalog_entries.at(s / "x1.JPG").stars, 4);
    EXPECT_EQ(a.develop_values.at(s / "x1.IIQ").brightness, 0.5f);

    // Saved and opened again: each photo of the pair keeps its own rating.
    s.ui.open_settled(s.dir.path());
    EXPECT_EQ(a.folder_photos, (std::vector<fs::path>{s / "x1.IIQ", s / "x1.JPG", s / "x2.jpg"}));
    EXPECT_EQ(a.catalog_entries.at(s / "x1.IIQ").stars, 2);
    EXPECT_EQ(a.catalog_entries.at(s / "x1.JPG").stars, 4);
    EXPECT_EQ(a.catalog_entries.at(s / "x2.jpg").stars, 1);
    EXPECT_EQ(work::load_catalog(s.dir.path()).size(), 3u);
}

// A photo the rename cannot bring out of its hidden name (its folder turned read-only under it)
// is not where the folder's memory knows it: it leaves the view, nothing is written for it under
// its old name (which another photo may hold now, or take later), and the edit made to it while
// the rename ran comes back with it, under the name the folder's next opening gives it.
TEST(RenameSafety, APhotoLeftHiddenByTheRenameKeepsItsEditsAndLendsNothingToItsOldName) {
    struct Case {
        const char* what;
        std::uint32_t seq_start;
        const char* target;  // photo 2's new name
    };
    for (const Case& c : {Case{"a chain: photo 1 takes photo 2's name", 2, "3.jpg"},
                          Case{"new names of their own", 5, "6.jpg"}}) {
        SCOPED_TRACE(c.what);
        Shoot s({"1.jpg", "2.jpg", "3.jpg"});
        App& a = s.a;
        for (int i = 1; i <= 3; ++i) a.catalog_entries[s / (std::to_string(i) + ".jpg")].stars = static_cast<std::uint8_t>(i);
        a.mark_catalog_dirty();
        a.save_folder();
        ASSERT_FALSE(a.save_failed);

        // The second phase waits at its first photo; photo 2 then cannot leave its hidden name.
        static transfer::FileOps ops;
        static std::atomic<bool> open{false}, read_only{true};
        static std::atomic<int> held{0};
        static fs::path target, stuck;  // photo 2's new name, and its hidden one
        open = false;
        read_only = true;
        held = 0;
        target = s / c.target;
        stuck.clear();
        ops = transfer::system_file_ops();
        ops.rename_new = [](const fs::path& from, const fs::path& to) {
            if (hidden_photo(from)) {
                if (!open) {
                    ++held;
                    while (!open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                if (to == target && stuck.empty()) stuck = from;
                if (read_only && from == stuck) return -EROFS;
            }
            return transfer::system_file_ops().rename_new(from, to);
        };
        a.rename_file_ops = &ops;
        s.plan("{seq}", c.seq_start);
        s.ui.click("Renommer 3 photo(s)");
        ASSERT_TRUE(testing_support::wait_until([&] {
            s.ui.h.frame();
            return held > 0;
        }));
        // The user rates photo 2 while the rename runs.
        const auto at = std::find(a.displayed.begin(), a.displayed.end(), s / "2.jpg");
        ASSERT_NE(at, a.displayed.end());
        a.current_index = static_cast<std::size_t>(at - a.displayed.begin());
        a.set_rating(5);
        s.ui.h.frame();
        open = true;
        s.wait_for_the_end();
        ASSERT_FALSE(stuck.empty());
        ASSERT_TRUE(fs::exists(stuck)) << "photo 2 is not left hidden";

        // Nothing of photo 2 under its old name or elsewhere in the folder's memory.
        ASSERT_TRUE(app_ui::autosave_settled(s.ui.h, a));
        const fs::path old_name = s / "2.jpg";
        const auto stored = work::load_catalog(s.dir.path());
        for (const auto& [photo, entry] : stored) {
            EXPECT_TRUE(fs::exists(photo)) << "an entry without its photo: " << photo;
            EXPECT_NE(entry.stars, 5) << photo << " holds photo 2's rating";
        }
        for (const auto& [photo, entry] : a.catalog_entries) EXPECT_NE(entry.stars, 5) << photo << " shows photo 2's rating";
        if (!fs::exists(old_name)) {
            EXPECT_FALSE(fs::exists(s / "2.xmp")) << "a sidecar written for a photo that is not there";
            EXPECT_EQ(std::count(a.folder_photos.begin(), a.folder_photos.end(), old_name), 0);
        }

        // Writable again: the folder's opening brings photo 2 out (under the name its journal
        // gives it), with its rating.
        read_only = false;
        s.ui.open_settled(s.dir.path());
        EXPECT_FALSE(fs::exists(stuck));
        fs::path now;
        for (const std::string& n : names_in(s.dir.path()))
            if (read_file(s / n) == "photo 2.jpg") now = s / n;
        ASSERT_FALSE(now.empty()) << "photo 2 is lost";
        ASSERT_TRUE(a.catalog_entries.contains(now));
        EXPECT_EQ(a.catalog_entries.at(now).stars, 5) << "the rating made during the rename is lost";
        a.save_folder();
        EXPECT_FALSE(a.save_failed);
        const auto after = work::load_catalog(s.dir.path());
        ASSERT_TRUE(after.contains(now));
        EXPECT_EQ(after.at(now).stars, 5);
        for (const auto& [photo, entry] : after) EXPECT_TRUE(fs::exists(photo)) << "an entry without its photo: " << photo;
        const auto sidecar = xmp::load_sidecar(now);
        ASSERT_TRUE(sidecar);
        EXPECT_EQ(sidecar->rating, 5);
        a.rename_file_ops = nullptr;
    }
}

// Renames photos 1 to 3 of `s` to 5 to 7 while the folder is read-only as photo 2 is to leave
// its hidden name for 6.jpg: photo 2 stays hidden, known only to the rename's journal. Gives that
// hidden name (empty if the rename never came to it); the folder is writable again on return.
fs::path rename_leaving_photo_2_hidden(Shoot& s) {
    static transfer::FileOps ops;
    static std::atomic<bool> read_only{true};
    static fs::path stuck;  // photo 2's hidden name, which it cannot leave while read-only
    read_only = true;
    stuck.clear();
    ops = transfer::system_file_ops();
    ops.rename_new = [target = s / "6.jpg"](const fs::path& from, const fs::path& to) {
        if (hidden_photo(from) && to == target && stuck.empty()) stuck = from;
        if (read_only && !stuck.empty() && from == stuck) return -EROFS;
        return transfer::system_file_ops().rename_new(from, to);
    };
    s.a.rename_file_ops = &ops;
    s.plan("{seq}", 5);
    s.ui.click("Renommer 3 photo(s)");
    s.wait_for_the_end();
    s.a.rename_file_ops = nullptr;
    read_only = false;
    return stuck;
}

// A photo left under its hidden name is known only to its rename's journal: a second rename of
// the folder, once it is writable again but before its opening has settled that journal, would
// write its own journal over it. It is refused, and once the folder is opened again the photo is
// back and the folder renames again.
TEST(RenameSafety, ARenameBeforeTheOpeningSettlesTheLastOnesHiddenPhotoIsRefused) {
    Shoot s({"1.jpg", "2.jpg", "3.jpg"});
    App& a = s.a;
    const fs::path stuck = rename_leaving_photo_2_hidden(s);
    ASSERT_FALSE(stuck.empty());
    ASSERT_TRUE(fs::exists(stuck)) << "photo 2 is not left hidden";

    s.plan("{seq}", 10);
    s.ui.click("Renommer 2 photo(s)");
    s.wait_for_the_end();
    EXPECT_FALSE(a.rename_errors.empty()) << "the refusal is not told";
    EXPECT_TRUE(fs::exists(s / "5.jpg") && fs::exists(s / "7.jpg")) << "the second rename ran";

    // (With the summaries read: a plan made before they are in is made again as they come, and
    // a click meanwhile starts nothing.)
    s.open_with_summaries(s.dir.path(), 3);
    EXPECT_FALSE(fs::exists(stuck)) << "photo 2 is left under its hidden name";
    int found = 0;
    for (const std::string& n : names_in(s.dir.path())) {
        EXPECT_FALSE(n.starts_with(".vs_ren_")) << n << " is left under a hidden name";
        found += read_file(s / n) == "photo 2.jpg";
    }
    EXPECT_EQ(found, 1) << "photo 2 is lost or twice in the folder";

    s.plan("{seq}", 10);
    s.ui.click("Renommer 3 photo(s)");
    s.wait_for_the_end();
    EXPECT_TRUE(a.rename_errors.empty()) << a.rename_errors.front();
    std::vector<std::string> renamed;
    for (const char* n : {"10.jpg", "11.jpg", "12.jpg"}) renamed.push_back(read_file(s / n));
    std::sort(renamed.begin(), renamed.end());
    EXPECT_EQ(renamed, (std::vector<std::string>{"photo 1.jpg", "photo 2.jpg", "photo 3.jpg"}))
        << "the folder settled does not rename again";
}

// A photo copied into the folder while a rename's journal still holds a photo under its hidden
// name takes none of the names that journal may give it back: else the photo brought back at the
// folder's opening would stand beside the copy under one stem, the two reading one sidecar.
TEST(RenameSafety, APhotoCopiedInBeforeTheOpeningSettlesAHiddenPhotoTakesNoneOfItsNames) {
    Shoot s({"1.jpg", "2.jpg", "3.jpg"}, true);
    App& a = s.a;
    const fs::path stuck = rename_leaving_photo_2_hidden(s);
    ASSERT_FALSE(stuck.empty());
    ASSERT_TRUE(fs::exists(stuck)) << "photo 2 is not left hidden";

    // The card's photo of the same stem comes in, then the folder is opened again.
    TempDir card;
    card.write("2.CR3", "photo from the card");
    ASSERT_FALSE(app::start_file_job(a, transfer::TransferMode::Copy, {{card / "2.CR3", {}}}, s.dir.path(), true, 0, 85));
    s.wait_for_the_end();
    s.ui.open_settled(s.dir.path());
    std::map<std::string, std::vector<std::string>> by_stem;
    for (const std::string& n : names_in(s.dir.path())) {
        EXPECT_FALSE(n.starts_with(".vs_ren_")) << n << " is left under a hidden name";
        if (work::is_supported_photo(s / n)) by_stem[fs::path(n).stem().string()].push_back(read_file(s / n));
    }
    for (const auto& [stem, photos] : by_stem) EXPECT_EQ(photos.size(), 1u) << "two photos read " << stem << ".xmp";
    int copies = 0;
    for (const auto& [stem, photos] : by_stem) copies += photos.front() == "photo from the card";
    EXPECT_EQ(copies, 1) << "the copy is not in the folder";
}

TEST(RenameSafety, AFailedSaveAtTheEndThenEditsAndAReopeningKeepTheEdits) {
    Shoot s({"1.jpg", "2.jpg"});
    App& a = s.a;
    a.catalog_entries[s / "1.jpg"].stars = 1;
    a.catalog_entries[s / "2.jpg"].stars = 2;
    a.mark_catalog_dirty();
    a.save_folder();
    Gate& gate = Gate::make(second_phase);
    s.start("{seq}", 5, gate);

    // The catalogue cannot be written when the rename ends: a folder stands in its place.
    const fs::path blocker = s.dir / work::kCatalogFileName;
    fs::remove(blocker);
    fs::create_directory(blocker);
    gate.open = true;
    s.wait_for_the_end();
    ASSERT_TRUE(a.save_failed);
    const fs::path journal = transfer::rename_journal_path(s.dir.path());
    ASSERT_TRUE(fs::exists(journal));
    const std::string journal_text = read_file(journal);

    // The user rates the renamed photo; the next save succeeds and takes the journal away.
    fs::remove(blocker);
    a.current_index = 0;  // 5.jpg, once photo 1
    a.set_rating(5);
    a.last_save = std::chrono::steady_clock::now() - std::chrono::seconds(30);
    s.ui.h.frame();
    ASSERT_TRUE(app_ui::autosave_settled(s.ui.h, a));
    ASSERT_FALSE(a.save_failed);
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_EQ(work::load_catalog(s.dir.path()).at(s / "5.jpg").stars, 5);

    // Even a journal left by a stop between that save and its removal changes nothing the user
    // did: the catalogue was written after the rename.
    std::ofstream(journal) << journal_text;
    s.a.folder_picker = [&] { return std::optional<fs::path>(s.dir.path()); };
    s.ui.click("sidebar/folder");
    // The journal is settled off the UI thread; the folder opens once it is.
    EXPECT_TRUE(a.folder_opening.has_value());
    EXPECT_FALSE(a.current_folder.has_value());
    ASSERT_TRUE(testing_support::wait_until([&] {
        s.ui.h.frame();
        return !a.folder_opening;
    }));
    EXPECT_EQ(a.current_folder, s.dir.path());
    EXPECT_EQ(a.catalog_entries.at(s / "5.jpg").stars, 5);
    EXPECT_EQ(a.catalog_entries.at(s / "6.jpg").stars, 2);
    EXPECT_EQ(work::load_catalog(s.dir.path()).at(s / "5.jpg").stars, 5);
    EXPECT_FALSE(fs::exists(journal));
}

#ifndef _WIN32
// On the volume of its own at `s`: 1.jpg rated 1 and 2.jpg rated 2 are renamed to 2.jpg and 3.jpg
// while the volume fills up (ballast.bin). The renames are made; the catalogue, still keyed by
// the old names, cannot be written, and the journal stays for the folder's next opening.
void rename_on_a_disk_filling_up(Shoot& s) {
    App& a = s.a;
    s.dir.write("1.jpg", "photo 1");
    s.dir.write("2.jpg", "photo 2");
    s.ui.open_settled(s.dir.path());
    ASSERT_TRUE(testing_support::wait_until([&] {
        s.ui.h.frame();
        return a.photo_info.size() == 2 && a.info_pending.empty();
    }));
    a.catalog_entries[s / "1.jpg"].stars = 1;
    a.catalog_entries[s / "2.jpg"].stars = 2;
    a.mark_catalog_dirty();
    a.save_folder();
    ASSERT_FALSE(a.save_failed);
    Gate& gate = Gate::make(second_phase);
    s.start("{seq}", 2, gate);

    const fs::path ballast = s / "ballast.bin";
    const int fd = ::open(ballast.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    for (const std::size_t size : {std::size_t{64} << 10, std::size_t{512}}) {
        const std::string chunk(size, 'x');
        while (::write(fd, chunk.data(), chunk.size()) > 0) {
        }
    }
    ::close(fd);
    gate.open = true;
    s.wait_for_the_end();
    ASSERT_TRUE(a.save_failed);
    ASSERT_TRUE(fs::exists(transfer::rename_journal_path(s.dir.path())));
}
#endif

// A swap rename ends on a disk that has filled up meanwhile: its catalogue, still keyed by the
// old names, cannot be written. Opened again while the disk is still full, the folder shows each
// photo its own entry, not that of the photo whose name it took; once there is room, the save
// writes them so.
TEST(RenameSafety, ARenameWhoseCatalogueCannotBeWrittenOnAFullDiskShowsEachPhotoItsOwnEntry) {
#ifdef _WIN32
    GTEST_SKIP() << "a small volume to fill or make read-only is a tmpfs mount (Linux)";
#else
    Shoot s({});
    const MemoryVolume volume(s.dir.path(), "1m");
    if (!volume.mounted) GTEST_SKIP() << "no memory file system can be mounted here (a full disk is made on one)";
    App& a = s.a;
    ASSERT_NO_FATAL_FAILURE(rename_on_a_disk_filling_up(s));
    const fs::path ballast = s / "ballast.bin";

    TempDir other;
    s.ui.open_settled(other.path());
    s.ui.open_settled(s.dir.path());
    const auto stars = [&](const char* name) {
        const auto it = a.catalog_entries.find(s / name);
        return it == a.catalog_entries.end() ? -1 : int(it->second.stars);
    };
    EXPECT_EQ(read_file(s / "2.jpg"), "photo 1");
    EXPECT_EQ(stars("2.jpg"), 1) << "2.jpg (once 1.jpg) shows the entry of the photo whose name it took";
    EXPECT_EQ(stars("3.jpg"), 2);

    fs::remove(ballast);
    a.last_save = std::chrono::steady_clock::now() - std::chrono::seconds(30);
    ASSERT_TRUE(testing_support::wait_until([&] {
        s.ui.h.frame();
        return !a.catalog_dirty && !a.save_failed;
    }));
    const auto on_disk = work::load_catalog(s.dir.path());
    ASSERT_TRUE(on_disk.contains(s / "2.jpg"));
    EXPECT_EQ(on_disk.at(s / "2.jpg").stars, 1);
    EXPECT_EQ(on_disk.at(s / "3.jpg").stars, 2);
    EXPECT_FALSE(on_disk.contains(s / "1.jpg"));
    EXPECT_FALSE(fs::exists(transfer::rename_journal_path(s.dir.path())));
#endif
}

// A photo of that rename moved out while the folder is not open, before its opening has settled
// the rename: the move's record must not drop the photo's new name from the catalogue, which
// keys another photo's entry by it. The list of the photos moved out drops it at the opening,
// once the rename has given each entry its photo's new name.
TEST(RenameSafety, APhotoMovedOutOfAFolderWhoseRenameIsUnsettledLeavesTheOthersTheirEntries) {
#ifdef _WIN32
    GTEST_SKIP() << "a small volume to fill or make read-only is a tmpfs mount (Linux)";
#else
    Shoot s({});
    const MemoryVolume volume(s.dir.path(), "1m");
    if (!volume.mounted) GTEST_SKIP() << "no memory file system can be mounted here (a full disk is made on one)";
    App& a = s.a;
    ASSERT_NO_FATAL_FAILURE(rename_on_a_disk_filling_up(s));
    TempDir other, dest;
    s.ui.open_settled(other.path());
    fs::remove(s / "ballast.bin");
    // 2.jpg, once 1.jpg, leaves for another folder.
    model::ImageMeta entry;
    entry.stars = 1;
    ASSERT_FALSE(app::start_file_job(a, transfer::TransferMode::Move, {{s / "2.jpg", entry}}, dest.path(), true, 0, 85));
    s.wait_for_the_end();
    ASSERT_FALSE(fs::exists(s / "2.jpg"));

    s.ui.open_settled(s.dir.path());
    EXPECT_EQ(read_file(s / "3.jpg"), "photo 2");
    ASSERT_TRUE(a.catalog_entries.contains(s / "3.jpg")) << "3.jpg (once 2.jpg) lost its entry";
    EXPECT_EQ(a.catalog_entries.at(s / "3.jpg").stars, 2);
    EXPECT_FALSE(a.catalog_entries.contains(s / "2.jpg")) << "the entry of the photo moved out stays";
    EXPECT_EQ(work::load_catalog(dest.path()).at(dest / "2.jpg").stars, 1);
#endif
}

// A chain rename cut short by its folder turning read-only: the first photo has its new name,
// the others are still hidden, and the journal cannot be settled. The program started again
// opens the folder while it is still read-only: the photo that took another's name shows its own
// entry, not the one the catalogue (never written since) keeps under that name. Once the folder
// can be written, its opening brings every photo out with its own entry.
TEST(RenameSafety, AFolderOpenedReadOnlyWithItsRenameUnsettledShowsEachPhotoItsOwnEntry) {
#ifdef _WIN32
    GTEST_SKIP() << "a small volume to fill or make read-only is a tmpfs mount (Linux)";
#else
    TempDir dir;
    const MemoryVolume volume(dir.path(), "4m");
    if (!volume.mounted) GTEST_SKIP() << "no memory file system can be mounted here (a read-only folder is made on one)";
    for (int i = 1; i <= 3; ++i) dir.write(std::to_string(i) + ".jpg", "photo " + std::string(static_cast<std::size_t>(i), 'x'));
    {
        Shoot s({});
        App& a = s.a;
        s.open_with_summaries(dir.path(), 3);
        for (int i = 1; i <= 3; ++i) a.catalog_entries[dir / (std::to_string(i) + ".jpg")].stars = static_cast<std::uint8_t>(i);
        a.mark_catalog_dirty();
        a.save_folder();
        ASSERT_FALSE(a.save_failed);
        // The second phase names the first photo, then the folder turns read-only.
        static std::atomic<int> named{0};
        static std::atomic<bool> turned{false};
        static fs::path where;
        named = 0;
        turned = false;
        where = dir.path();
        static transfer::FileOps ops = transfer::system_file_ops();
        ops.rename_new = [](const fs::path& from, const fs::path& to) {
            if (hidden_photo(from) && ++named == 2 && !turned) {
                turned = MemoryVolume::set_read_only(where, true);
            }
            return transfer::system_file_ops().rename_new(from, to);
        };
        a.rename_file_ops = &ops;
        s.plan("{seq}", 2);  // 1.jpg becomes 2.jpg, 2.jpg becomes 3.jpg, 3.jpg becomes 4.jpg
        s.ui.click("Renommer 3 photo(s)");
        s.wait_for_the_end();
        a.rename_file_ops = nullptr;
        if (!turned) GTEST_SKIP() << "the memory file system could not be made read-only";
        ASSERT_TRUE(fs::exists(transfer::rename_journal_path(dir.path())));
        ASSERT_EQ(read_file(dir / "2.jpg"), "photo x") << "the first photo did not get its new name";
        a.on_exit();
    }
    // Started again, the folder still read-only.
    Shoot again({});
    App& a = again.a;
    again.ui.open_settled(dir.path());
    ASSERT_EQ(a.current_folder, dir.path());
    ASSERT_TRUE(a.catalog_entries.contains(dir / "2.jpg"));
    EXPECT_EQ(a.catalog_entries.at(dir / "2.jpg").stars, 1) << "2.jpg (once 1.jpg) shows the entry of the photo whose name it took";

    ASSERT_TRUE(MemoryVolume::set_read_only(dir.path(), false));
    TempDir other;
    again.ui.open_settled(other.path());
    again.ui.open_settled(dir.path());
    for (int i = 1; i <= 3; ++i) {
        fs::path now;
        for (const std::string& n : names_in(dir.path()))
            if (read_file(dir / n) == "photo " + std::string(static_cast<std::size_t>(i), 'x')) now = dir / n;
        ASSERT_FALSE(now.empty()) << "photo " << i << " is lost";
        ASSERT_TRUE(a.catalog_entries.contains(now)) << now;
        EXPECT_EQ(a.catalog_entries.at(now).stars, i) << now;
    }
#endif
}

// A rename cut short by its folder turning read-only between a photo's new name and its
// sidecar's: the photo is out of its hidden name, its sidecar is not. The program started again
// opens the folder while it is still read-only: the photo shows the develop values and crop of
// that sidecar, not none (which its next save would write), whether the journal is left unsettled
// (a photo after it is still hidden) or every photo has its name and only the sidecar waits. Once
// the folder can be written, its opening brings the sidecar beside its photo.
TEST(RenameSafety, APhotoWhoseSidecarARenameLeftHiddenShowsWhatTheSidecarHolds) {
#ifdef _WIN32
    GTEST_SKIP() << "a small volume to fill or make read-only is a tmpfs mount (Linux)";
#else
    struct Case {
        const char* what;
        int owner;  // the photo with the sidecar, of 1.jpg and 2.jpg (renamed 5.jpg and 6.jpg)
    };
    for (const Case& c : {Case{"the photo after it still hidden", 1}, Case{"every photo renamed", 2}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const MemoryVolume volume(dir.path(), "4m");
        if (!volume.mounted) GTEST_SKIP() << "no memory file system can be mounted here (a read-only folder is made on one)";
        for (int i = 1; i <= 2; ++i) dir.write(std::to_string(i) + ".jpg", "photo " + std::string(static_cast<std::size_t>(i), 'x'));
        model::AdjustParams develop;
        develop.brightness = 0.5f;
        const model::CropRect crop{0.1f, 0.2f, 0.9f, 0.8f};
        model::ImageMeta entry;
        entry.stars = 4;
        const std::string owner = std::to_string(c.owner);
        ASSERT_EQ(xmp::write_sidecar(dir / (owner + ".xmp"), xmp::sidecar_text(owner + ".jpg", entry, develop, crop)), "");
        const fs::path renamed = dir / (std::to_string(4 + c.owner) + ".jpg");
        {
            Shoot s({});
            App& a = s.a;
            s.open_with_summaries(dir.path(), 2);
            // The folder turns read-only as the sidecar leaves its hidden name.
            static std::atomic<bool> turned{false};
            static fs::path where;
            turned = false;
            where = dir.path();
            static transfer::FileOps ops = transfer::system_file_ops();
            ops.rename_new = [](const fs::path& from, const fs::path& to) {
                const std::string n = from.filename().string();
                if (n.starts_with(".vs_ren_") && n.ends_with(".xmp.tmp") && !turned)
                    turned = MemoryVolume::set_read_only(where, true);
                return transfer::system_file_ops().rename_new(from, to);
            };
            a.rename_file_ops = &ops;
            s.plan("{seq}", 5);
            s.ui.click("Renommer 2 photo(s)");
            s.wait_for_the_end();
            a.rename_file_ops = nullptr;
            if (!turned) GTEST_SKIP() << "the memory file system could not be made read-only";
            ASSERT_EQ(read_file(renamed), "photo " + std::string(static_cast<std::size_t>(c.owner), 'x'))
                << "the photo did not get its new name";
            ASSERT_FALSE(fs::exists(xmp::sidecar_path(renamed)));
            a.on_exit();
        }
        // Started again, the folder still read-only.
        Shoot again({});
        App& a = again.a;
        again.ui.open_settled(dir.path());
        ASSERT_EQ(a.current_folder, dir.path());
        ASSERT_TRUE(a.develop_values.contains(renamed)) << renamed << " shows none of the develop values of its sidecar";
        EXPECT_EQ(a.develop_values.at(renamed).brightness, 0.5f);
        ASSERT_TRUE(a.crops.contains(renamed)) << renamed << " shows no crop";
        EXPECT_EQ(a.crops.at(renamed), crop);
        EXPECT_EQ(a.catalog_entries[renamed].stars, 4);

        ASSERT_TRUE(MemoryVolume::set_read_only(dir.path(), false));
        TempDir other;
        again.ui.open_settled(other.path());
        again.ui.open_settled(dir.path());
        for (const std::string& n : names_in(dir.path())) EXPECT_FALSE(n.starts_with(".vs_ren_")) << n << " is left hidden";
        const auto sidecar = xmp::load_sidecar(renamed);
        ASSERT_TRUE(sidecar) << "the sidecar did not join its photo";
        EXPECT_EQ(sidecar->develop.brightness, 0.5f);
    }
#endif
}

}  // namespace

}  // namespace app_rename_safety_test
