// Batch rename: the plan's conflicts, the two-phase run (swaps and chains, sidecars following
// their photos or copied when another photo still reads them), failures of the second phase, and
// the journal that the next opening of the folder finishes or undoes, wherever the run stopped.
#include "transfer/rename.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/file_id.hpp"
#include "decoder/thumb_cache.hpp"
#include "support/temp_dir.hpp"
#include "work/catalog.hpp"
#include "support/names.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace transfer_rename_test {

namespace {

namespace fs = std::filesystem;
using testing_support::names_in;
using testing_support::read_file;
using testing_support::TempDir;

std::vector<transfer::RenameInput> inputs_of(const fs::path& dir, const std::vector<std::string>& names) {
    std::vector<transfer::RenameInput> out;
    for (const std::string& n : names) out.push_back({dir / n, std::nullopt, 0});
    return out;
}

struct PlanCase {
    const char* what;
    std::vector<std::string> files;  // in the folder; "name->target" makes a symbolic link
    std::vector<std::string> batch;
    const char* pattern;
    std::uint32_t seq_start;
    std::vector<std::string> names;
    std::size_t conflicts;
};

TEST(RenamePlan, NamesAndConflicts) {
    LINKS_OR_SKIP();
    const std::vector<PlanCase> cases = {
        {"swap", {"1.jpg", "2.jpg"}, {"2.jpg", "1.jpg"}, "{seq}", 1, {"1.jpg", "2.jpg"}, 0},
        {"swap with sidecars", {"1.jpg", "1.xmp", "2.jpg", "2.xmp"}, {"2.jpg", "1.jpg"}, "{seq}", 1, {"1.jpg", "2.jpg"}, 0},
        {"chain", {"1.jpg", "2.jpg", "3.jpg"}, {"3.jpg", "1.jpg", "2.jpg"}, "{seq}", 1, {"1.jpg", "2.jpg", "3.jpg"}, 0},
        // Photos sharing a stem (and its sidecar) are named as one: one stem, one number, no conflict.
        {"pair", {"IMG_1.CR3", "IMG_1.JPG"}, {"IMG_1.CR3", "IMG_1.JPG"}, "x", 1, {"x.CR3", "x.JPG"}, 0},
        {"pairs counted once by {seq}", {"A.IIQ", "A.JPG", "B.IIQ", "B.JPG", "C.jpg"},
         {"A.IIQ", "A.JPG", "B.IIQ", "B.JPG", "C.jpg"}, "{filename}_{seq}", 1,
         {"A_1.IIQ", "A_1.JPG", "B_2.IIQ", "B_2.JPG", "C_3.jpg"}, 0},
        {"pair apart in the batch", {"A.IIQ", "A.JPG", "B.jpg"}, {"A.IIQ", "B.jpg", "A.JPG"}, "x{seq}", 1,
         {"x1.IIQ", "x2.jpg", "x1.JPG"}, 0},
        {"pair with its sidecar", {"A.IIQ", "A.JPG", "A.xmp"}, {"A.JPG", "A.IIQ"}, "y", 1, {"y.JPG", "y.IIQ"}, 0},
        {"another photo given a pair's stem", {"A.IIQ", "A.JPG", "B.jpg"}, {"A.IIQ", "A.JPG", "B.jpg"}, "x", 1,
         {"x.IIQ", "x.JPG", "x.jpg"}, 1},
        {"same stem in another case is no pair", {"a.jpg", "A.CR3"}, {"a.jpg", "A.CR3"}, "x", 1, {"x.jpg", "x.CR3"}, 1},
        {"stems differing in case only", {"a.jpg", "b.jpg"}, {"a.jpg", "b.jpg"}, "{seq}", 1, {"1.jpg", "2.jpg"}, 0},
        {"same names as now", {"a.jpg", "b.CR3", "b.xmp"}, {"a.jpg", "b.CR3"}, "{filename}", 1, {"a.jpg", "b.CR3"}, 0},
        {"target outside the batch", {"1.jpg", "2.jpg"}, {"1.jpg"}, "{seq}", 2, {"2.jpg"}, 1},
        {"folder at the target", {"1.jpg", "2.jpg/inside.txt"}, {"1.jpg"}, "{seq}", 2, {"2.jpg"}, 1},
        {"dangling link at the target", {"1.jpg", "2.jpg->missing"}, {"1.jpg"}, "{seq}", 2, {"2.jpg"}, 1},
        {"empty name", {"a.jpg"}, {"a.jpg"}, " ... ", 1, {""}, 1},
        {"missing date stays literal", {"a.jpg"}, {"a.jpg"}, "{date}_{seq}", 1, {"{date}_1.jpg"}, 0},
        {"orphan sidecar at the target", {"a.jpg", "b.xmp"}, {"a.jpg"}, "b", 1, {"b.jpg"}, 1},
        {"sidecar of a pair that stays", {"1.CR3", "1.JPG", "1.xmp", "2.CR3"}, {"2.CR3", "1.CR3"}, "{seq}", 1,
         {"1.CR3", "2.CR3"}, 1},
        {"sidecar of a pair renamed whole", {"1.CR3", "1.xmp", "2.CR3"}, {"2.CR3", "1.CR3"}, "{seq}", 1,
         {"1.CR3", "2.CR3"}, 0},
        {"reserved name", {"a.jpg"}, {"a.jpg"}, "con", 1, {"con_.jpg"}, 0},
        {"stem of a photo that stays", {"1.jpg", "2.CR3"}, {"1.jpg"}, "{seq}", 2, {"2.jpg"}, 1},
        {"stem of a photo that leaves", {"1.jpg", "2.CR3"}, {"1.jpg", "2.CR3"}, "{seq}", 2, {"2.jpg", "3.CR3"}, 0},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (const std::string& f : c.files) {
            if (const auto arrow = f.find("->"); arrow != std::string::npos)
                fs::create_symlink(f.substr(arrow + 2), dir / f.substr(0, arrow));
            else
                dir.write(f, f);
        }
        const transfer::RenamePlan plan = transfer::plan_rename(inputs_of(dir.path(), c.batch), c.pattern, c.seq_start);
        ASSERT_EQ(plan.items.size(), c.batch.size());
        for (std::size_t k = 0; k < c.batch.size(); ++k) {
            EXPECT_EQ(plan.items[k].source, dir / c.batch[k]);
            EXPECT_EQ(plan.items[k].new_name, c.names[k]);
        }
        EXPECT_EQ(plan.conflicts, c.conflicts);
    }
}

// ---------------------------------------------------------------------------------------------

// A progress record of the first phase: a photo gone aside, no photo of the batch handled yet.
bool first_phase_record(const transfer::JobProgress& p) { return !p.dest && !p.finished; }

// The photos' records of a run, the final one last (those of the first phase left out, or all of
// them in `all`).
std::vector<transfer::JobProgress> run(transfer::RenameJob job, std::vector<transfer::JobProgress>* all = nullptr) {
    auto [tx, rx] = base::channel<transfer::JobProgress>();
    job.progress = std::move(tx);
    transfer::rename_worker(std::move(job));
    std::vector<transfer::JobProgress> out;
    while (auto p = rx.try_recv()) {
        if (all) all->push_back(*p);
        if (!first_phase_record(*p)) out.push_back(std::move(*p));
    }
    return out;
}

transfer::RenameJob job_for(const fs::path& dir, const std::vector<std::string>& batch, const char* pattern,
                            const std::map<std::string, std::uint8_t>& stars) {
    transfer::RenameJob job;
    job.items = transfer::plan_rename(inputs_of(dir, batch), pattern, 1).items;
    for (const std::string& n : batch) {
        model::ImageMeta e;
        if (auto it = stars.find(n); it != stars.end()) e.stars = it->second;
        job.entries.push_back(e);
    }
    return job;
}

std::string stem_of(const std::string& name) { return name.substr(0, name.rfind('.')); }

// A folder of photos and sidecars whose contents name the photo or stem they belong to
// ("photo 1.jpg", "sidecar 1"; photos of one stem share a sidecar), each photo with its own
// rating in the catalogue.
struct Shoot {
    TempDir dir;
    std::map<std::string, std::uint8_t> stars;  // by old name

    explicit Shoot(const std::vector<std::string>& names) {
        std::uint8_t s = 1;
        base::PathMap<model::ImageMeta> entries;
        for (const std::string& name : names) {
            dir.write(name, "photo " + name);
            dir.write(stem_of(name) + ".xmp", "sidecar " + stem_of(name));
            stars[name] = s;
            entries[dir / name].stars = s++;
        }
        EXPECT_EQ(work::save_catalog(dir.path(), entries), "");
    }
};

// The content of the sidecar beside a photo.
std::string sidecar_beside(const fs::path& dir, const std::string& photo_name) {
    return read_file(dir / (stem_of(photo_name) + ".xmp"));
}

// Where each photo is now, by the content that names it: "photo 1" → the file name holding it.
std::map<std::string, std::string> where_photos_are(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const std::string& n : names_in(dir)) {
        const fs::path p = dir / n;
        if (p.extension() == ".xmp" || n.starts_with(".")) continue;
        const std::string content = read_file(p);
        EXPECT_FALSE(out.contains(content)) << content << " twice";
        out[content] = n;
    }
    return out;
}

TEST(RenameRun, SwapAndChainCarrySidecarsEntriesAndDropThumbnails) {
    struct Case {
        const char* what;
        std::vector<std::string> photos;
        std::vector<std::string> batch;
        std::map<std::string, std::string> after;  // photo content → its name after the run
    };
    const std::vector<Case> cases = {
        {"swap", {"1.jpg", "2.jpg"}, {"2.jpg", "1.jpg"}, {{"photo 2.jpg", "1.jpg"}, {"photo 1.jpg", "2.jpg"}}},
        {"chain", {"1.jpg", "2.jpg", "3.jpg"}, {"3.jpg", "1.jpg", "2.jpg"},
         {{"photo 3.jpg", "1.jpg"}, {"photo 1.jpg", "2.jpg"}, {"photo 2.jpg", "3.jpg"}}},
        {"to free names", {"5.jpg", "6.jpg"}, {"5.jpg", "6.jpg"}, {{"photo 5.jpg", "1.jpg"}, {"photo 6.jpg", "2.jpg"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shoot shoot(c.photos);
        const fs::path& dir = shoot.dir.path();
        TempDir cache_dir;
        const fs::path cache = cache_dir.path();
        std::vector<fs::path> thumbs;
        for (std::size_t k = 0; k < c.batch.size(); ++k) {
            for (const fs::path& photo : {dir / c.batch[k], dir / (std::to_string(k + 1) + ".jpg")}) {
                const fs::path t = *decoder::thumbnail_cache_path(photo, cache);
                fs::create_directories(t.parent_path());
                std::ofstream(t) << "thumb";
                thumbs.push_back(t);
            }
        }
        transfer::RenameJob job = job_for(dir, c.batch, "{seq}", shoot.stars);
        job.place.cache_base = cache;
        const std::vector<transfer::JobProgress> records = run(std::move(job));

        ASSERT_EQ(records.size(), c.batch.size() + 1);
        for (std::size_t k = 0; k < c.batch.size(); ++k) {
            EXPECT_FALSE(records[k].error) << *records[k].error;
            EXPECT_EQ(records[k].dest, dir / c.batch[k]);
            EXPECT_EQ(records[k].created, dir / (std::to_string(k + 1) + ".jpg"));
        }
        EXPECT_TRUE(records.back().finished);
        EXPECT_FALSE(records.back().error);
        EXPECT_EQ(where_photos_are(dir), c.after);
        for (const auto& [photo, name] : c.after)
            EXPECT_EQ(sidecar_beside(dir, name), "sidecar " + stem_of(photo.substr(6)));
        for (const fs::path& t : thumbs) EXPECT_FALSE(fs::exists(t)) << t;
        EXPECT_TRUE(fs::exists(transfer::rename_journal_path(dir)));

        // As if the program stopped before the catalogue was saved: the next opening puts the
        // journalled entries under the new names, each with its own photo.
        const transfer::RecoveredRename r = transfer::recover_rename_journal(dir);
        EXPECT_TRUE(r.found);
        EXPECT_TRUE(r.messages.empty());
        const base::PathMap<model::ImageMeta> entries = work::load_catalog(dir);
        for (const auto& [photo, name] : c.after)
            EXPECT_EQ(entries.at(dir / name).stars, shoot.stars.at(photo.substr(6))) << name;
        EXPECT_FALSE(fs::exists(transfer::rename_journal_path(dir)));
    }
}

// File operations whose rename fails with `error` when it targets one of the names given.
transfer::FileOps failing_renames(std::vector<std::string> targets, int error) {
    transfer::FileOps ops = transfer::system_file_ops();
    ops.rename_new = [targets = std::move(targets), error](const fs::path& from, const fs::path& to) {
        for (const std::string& t : targets)
            if (to.filename() == t) return -error;
        return transfer::system_file_ops().rename_new(from, to);
    };
    return ops;
}

TEST(RenameRun, SecondPhaseFailureGoesBackOrToAFreeNumberedName) {
    // 2 → 1 succeeds first; 1 → 2 then fails, and its old name holds photo 2: it goes to "1 (1)".
    Shoot shoot({"1.jpg", "2.jpg"});
    const fs::path& dir = shoot.dir.path();
    const transfer::FileOps ops = failing_renames({"2.jpg"}, EIO);
    transfer::RenameJob job = job_for(dir, {"2.jpg", "1.jpg"}, "{seq}", shoot.stars);
    job.place.ops = &ops;
    const std::vector<transfer::JobProgress> records = run(std::move(job));

    ASSERT_EQ(records.size(), 3u);
    EXPECT_FALSE(records[0].error);
    EXPECT_EQ(records[0].created, dir / "1.jpg");
    ASSERT_TRUE(records[1].error);
    EXPECT_TRUE(records[1].error->starts_with("1.jpg : ")) << *records[1].error;
    EXPECT_NE(records[1].error->find("« 1 (1).jpg »"), std::string::npos) << *records[1].error;
    EXPECT_EQ(records[1].created, dir / "1 (1).jpg");
    const std::map<std::string, std::string> expected = {{"photo 2.jpg", "1.jpg"}, {"photo 1.jpg", "1 (1).jpg"}};
    EXPECT_EQ(where_photos_are(dir), expected);
    EXPECT_EQ(read_file(dir / "1 (1).xmp"), "sidecar 1");
    EXPECT_EQ(read_file(dir / "1.xmp"), "sidecar 2");

    const transfer::RecoveredRename r = transfer::recover_rename_journal(dir);
    EXPECT_TRUE(r.messages.size() == 1 && r.messages[0].find("1 (1).jpg") != std::string::npos);
    const base::PathMap<model::ImageMeta> entries = work::load_catalog(dir);
    EXPECT_EQ(entries.at(dir / "1.jpg").stars, shoot.stars.at("2.jpg"));
    EXPECT_EQ(entries.at(dir / "1 (1).jpg").stars, shoot.stars.at("1.jpg"));
    EXPECT_FALSE(fs::exists(transfer::rename_journal_path(dir)));
}

// A job renaming `from` (a photo of the folder) to `to`, with its catalogue entries.
transfer::RenameJob single_job(const Shoot& shoot, const std::string& from, const std::string& to) {
    transfer::RenameJob job;
    job.items = {{shoot.dir / from, to}};
    job.entries.emplace_back().stars = shoot.stars.at(from);
    return job;
}

bool hidden_photo_name(const fs::path& p) {
    const std::string n = p.filename().string();
    return n.starts_with(".vs_ren_") && !n.ends_with(".xmp.tmp");
}

TEST(RenameRun, WayBackTakesANumberedNameOnAnyErrorWithItsSidecarsNameFreeToo) {
    struct Case {
        const char* what;
        std::vector<std::string> photos;
        std::vector<std::pair<std::string, std::string>> batch;  // old name, new name
        std::vector<std::string> refused;                        // renames to these names fail (EIO)
        std::vector<std::string> others;                         // files of someone else
        std::string photo, ends_as;                              // the photo sent back, and its name
    };
    const std::vector<Case> cases = {
        {"old name taken, first numbered sidecar name taken", {"1.jpg", "2.jpg"},
         {{"2.jpg", "1.jpg"}, {"1.jpg", "2.jpg"}}, {"2.jpg"}, {"1 (1).xmp"}, "1.jpg", "1 (2).jpg"},
        {"old name refused, not taken", {"1.jpg"}, {{"1.jpg", "5.jpg"}}, {"5.jpg", "1.jpg"}, {}, "1.jpg", "1 (1).jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shoot shoot(c.photos);
        const fs::path& dir = shoot.dir.path();
        for (const std::string& f : c.others) shoot.dir.write(f, "someone else's");
        const transfer::FileOps ops = failing_renames(c.refused, EIO);
        transfer::RenameJob job;
        for (const auto& [from, to] : c.batch) {
            job.items.push_back({dir / from, to});
            job.entries.emplace_back().stars = shoot.stars.at(from);
        }
        job.place.ops = &ops;
        const std::vector<transfer::JobProgress> records = run(std::move(job));

        ASSERT_EQ(records.size(), c.batch.size() + 1);
        for (std::size_t k = 0; k < c.batch.size(); ++k) {
            if (c.batch[k].first != c.photo) continue;
            EXPECT_EQ(records[k].created, dir / c.ends_as);
            ASSERT_TRUE(records[k].error);
            EXPECT_NE(records[k].error->find("« " + c.ends_as + " »"), std::string::npos) << *records[k].error;
        }
        ASSERT_TRUE(records.back().error) << "the final record names the photo that missed its new name";
        EXPECT_NE(records.back().error->find(c.photo), std::string::npos) << *records.back().error;
        EXPECT_EQ(where_photos_are(dir).at("photo " + c.photo), c.ends_as);
        EXPECT_EQ(sidecar_beside(dir, c.ends_as), "sidecar " + stem_of(c.photo));
        for (const std::string& f : c.others) EXPECT_EQ(read_file(dir / f), "someone else's") << f;

        const transfer::RecoveredRename r = transfer::recover_rename_journal(dir);
        EXPECT_EQ(work::load_catalog(dir).at(dir / c.ends_as).stars, shoot.stars.at(c.photo));
        EXPECT_FALSE(fs::exists(transfer::rename_journal_path(dir)));
    }
}

TEST(RenameRun, PhotoThatCannotLeaveItsHiddenNameKeepsTheJournalAndIsNamed) {
    Shoot shoot({"1.jpg"});
    const fs::path& dir = shoot.dir.path();
    transfer::FileOps ops = transfer::system_file_ops();
    ops.rename_new = [](const fs::path& from, const fs::path& to) {
        if (hidden_photo_name(from)) return -EIO;
        return transfer::system_file_ops().rename_new(from, to);
    };
    transfer::RenameJob job = single_job(shoot, "1.jpg", "5.jpg");
    job.place.ops = &ops;
    const std::vector<transfer::JobProgress> records = run(std::move(job));

    ASSERT_EQ(records.size(), 2u);
    EXPECT_FALSE(records[0].created);
    ASSERT_TRUE(records[0].error);
    ASSERT_TRUE(records[1].error) << "the job does not end as a success";
    EXPECT_NE(records[1].error->find("1.jpg"), std::string::npos) << *records[1].error;
    EXPECT_NE(records[1].error->find("caché"), std::string::npos) << *records[1].error;
    // The journal is the one record of where the photo is: it stays.
    EXPECT_FALSE(transfer::finish_rename_journal(dir));
    EXPECT_TRUE(fs::exists(transfer::rename_journal_path(dir)));

    // Where renames work again, the next opening brings the photo back under a visible name.
    const transfer::RecoveredRename r = transfer::recover_rename_journal(dir);
    EXPECT_EQ(where_photos_are(dir), (std::map<std::string, std::string>{{"photo 1.jpg", "1.jpg"}}));
    EXPECT_EQ(sidecar_beside(dir, "1.jpg"), "sidecar 1");
    EXPECT_FALSE(fs::exists(transfer::rename_journal_path(dir)));
}

TEST(RenameRun, CancelOrFailureBeforeASidecarIsVacatedLeavesNoPhotoReadingAnothersSidecar) {
    // 1.jpg is to take the name 2.jpg, whose sidecar name 2.xmp is 2.CR3's until 2.CR3 moves aside.
    struct Case {
        const char* what;
        const char* refused_from;  // the rename of this photo fails
        const char* refused_to;    // the rename to this name fails
        bool cancel;               // cancelled while 1.jpg goes aside
    };
    const Case cases[] = {
        {"cancel in the first phase", "", "", true},
        {"failure in the first phase", "2.CR3", "", false},
        {"failure in the second phase", "", "3.CR3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shoot shoot({"1.jpg", "2.CR3"});
        const fs::path& dir = shoot.dir.path();
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        transfer::FileOps ops = transfer::system_file_ops();
        ops.rename_new = [&c, cancel](const fs::path& from, const fs::path& to) {
            if (c.cancel && from.filename() == "1.jpg") cancel->store(true);
            if (from.filename() == c.refused_from || to.filename() == c.refused_to) return -EIO;
            return transfer::system_file_ops().rename_new(from, to);
        };
        transfer::RenameJob job;
        job.items = transfer::plan_rename(inputs_of(dir, {"1.jpg", "2.CR3"}), "{seq}", 2).items;
        ASSERT_EQ(job.items[0].new_name, "2.jpg");
        job.cancel = cancel;
        job.place.ops = &ops;
        run(std::move(job));

        std::set<std::string> stems;
        for (const auto& [photo, name] : where_photos_are(dir)) {
            EXPECT_EQ(sidecar_beside(dir, name), "sidecar " + stem_of(photo.substr(6))) << photo << " as " << name;
            EXPECT_TRUE(stems.insert(stem_of(name)).second) << "two photos read " << stem_of(name) << ".xmp";
        }
        EXPECT_EQ(stems.size(), 2u);
    }
}

TEST(RenameRun, SidecarFollowsOrIsCopiedWhenAnotherPhotoStillReadsIt) {
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::vector<std::string> batch;
        std::vector<std::string> after;  // every name in the folder after the run (journal aside)
        std::vector<std::string> new_names = {};  // given, rather than planned by "{seq}" from 5
    };
    const std::vector<Case> cases = {
        {"pair, one renamed", {"1.CR3", "1.JPG", "1.xmp"}, {"1.CR3"}, {"1.JPG", "1.xmp", "5.CR3", "5.xmp"}},
        // The pair keeps one sidecar: the plan gives both one stem, the sidecar moves once.
        {"pair renamed together", {"1.CR3", "1.JPG", "1.xmp"}, {"1.CR3", "1.JPG"}, {"5.CR3", "5.JPG", "5.xmp"}},
        {"pair and another", {"1.CR3", "1.JPG", "1.xmp", "2.jpg"}, {"1.JPG", "2.jpg", "1.CR3"},
         {"5.CR3", "5.JPG", "5.xmp", "6.jpg"}},
        {"pair renamed apart", {"1.CR3", "1.JPG", "1.xmp"}, {"1.CR3", "1.JPG"}, {"5.CR3", "5.xmp", "6.JPG", "6.xmp"},
         {"5.CR3", "6.JPG"}},
        {"alone", {"1.CR3", "1.xmp"}, {"1.CR3"}, {"5.CR3", "5.xmp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (const std::string& f : c.files) dir.write(f, f == "1.xmp" ? "shared sidecar" : f);
        transfer::RenameJob job;
        std::vector<transfer::RenameInput> inputs = inputs_of(dir.path(), c.batch);
        const transfer::RenamePlan plan = transfer::plan_rename(inputs, "{seq}", 5);
        EXPECT_EQ(plan.conflicts, 0u);
        job.items = plan.items;
        for (std::size_t k = 0; k < c.new_names.size(); ++k) job.items[k].new_name = c.new_names[k];
        const std::vector<transfer::JobProgress> records = run(std::move(job));
        for (const transfer::JobProgress& p : records) EXPECT_FALSE(p.error) << *p.error;
        std::vector<std::string> names = names_in(dir.path());
        std::erase(names, fs::path(transfer::rename_journal_path(dir.path())).filename().string());
        EXPECT_EQ(names, c.after);
        for (const std::string& n : names)
            if (n.ends_with(".xmp")) {
                EXPECT_EQ(read_file(dir / n), "shared sidecar") << n;
            }
    }
}

TEST(RenameRun, SidecarFailureIsTheItemsError) {
    Shoot shoot({"1.jpg"});
    const fs::path& dir = shoot.dir.path();
    const transfer::FileOps ops = failing_renames({"2.xmp"}, EIO);
    transfer::RenameJob job = job_for(dir, {"1.jpg"}, "{seq}", shoot.stars);
    job.items[0].new_name = "2.jpg";
    job.place.ops = &ops;
    const std::vector<transfer::JobProgress> records = run(std::move(job));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].created, dir / "2.jpg");
    ASSERT_TRUE(records[0].error);
    EXPECT_NE(records[0].error->find("XMP"), std::string::npos) << *records[0].error;
    // Had the program stopped there, the next opening would bring it beside its photo.
    transfer::recover_rename_journal(dir);
    EXPECT_EQ(read_file(dir / "2.xmp"), "sidecar 1");
}

TEST(RenameRun, TakenFinalNameEndsTheJobBeforeAnyRename) {
    TempDir dir;
    dir.write("1.jpg", "a");
    dir.write("2.jpg", "b");
    transfer::RenameJob job;
    job.items = {{dir / "1.jpg", "3.jpg"}, {dir / "2.jpg", "4.jpg"}};
    dir.write("4.xmp", "someone else's");  // appeared after the plan
    const std::vector<transfer::JobProgress> records = run(std::move(job));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].finished);
    ASSERT_TRUE(records[0].error);
    EXPECT_TRUE(records[0].error->starts_with("2.jpg : ")) << *records[0].error;
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"1.jpg", "2.jpg", "4.xmp"}));
}

TEST(RenameRun, CancelStopsWhereEveryPhotoSidecarAndEntryAgree) {
    struct Case {
        const char* what;
        std::vector<std::string> photos;
        std::vector<std::string> batch;
        const char* pattern;
        std::uint32_t seq_start;
        const char* cancel_from;  // the cancel comes while this photo goes aside (first phase)
        const char* cancel_to;    // or while a photo goes to this name (second phase)
        std::map<std::string, std::string> after;  // photo content → its name after the run
    };
    const std::vector<Case> cases = {
        {"first phase: what went aside goes back", {"5.jpg", "6.jpg", "7.jpg"}, {"5.jpg", "6.jpg", "7.jpg"}, "{seq}", 1,
         "6.jpg", "", {{"photo 5.jpg", "5.jpg"}, {"photo 6.jpg", "6.jpg"}, {"photo 7.jpg", "7.jpg"}}},
        {"second phase: the photo being named ends, the others go back", {"5.jpg", "6.jpg", "7.jpg"},
         {"5.jpg", "6.jpg", "7.jpg"}, "{seq}", 1, "", "2.jpg",
         {{"photo 5.jpg", "1.jpg"}, {"photo 6.jpg", "2.jpg"}, {"photo 7.jpg", "7.jpg"}}},
        // Each old name is the new name of the photo before: none can go back, all go on.
        {"second phase: a chain is finished", {"1.jpg", "2.jpg", "3.jpg"}, {"1.jpg", "2.jpg", "3.jpg"}, "{seq}", 2, "",
         "2.jpg", {{"photo 1.jpg", "2.jpg"}, {"photo 2.jpg", "3.jpg"}, {"photo 3.jpg", "4.jpg"}}},
        {"second phase: a pair goes back whole", {"B.jpg", "A.CR3", "A.JPG"}, {"B.jpg", "A.CR3", "A.JPG"}, "x{seq}", 1,
         "", "x1.jpg", {{"photo B.jpg", "x1.jpg"}, {"photo A.CR3", "A.CR3"}, {"photo A.JPG", "A.JPG"}}},
        {"first phase: a pair goes back whole", {"A.CR3", "A.JPG", "B.jpg"}, {"A.CR3", "A.JPG", "B.jpg"}, "x{seq}", 1,
         "A.JPG", "", {{"photo B.jpg", "B.jpg"}, {"photo A.CR3", "A.CR3"}, {"photo A.JPG", "A.JPG"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shoot shoot(c.photos);
        const fs::path& dir = shoot.dir.path();
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        transfer::FileOps ops = transfer::system_file_ops();
        ops.rename_new = [&c, cancel](const fs::path& from, const fs::path& to) {
            if (from.filename() == c.cancel_from || to.filename() == c.cancel_to) cancel->store(true);
            return transfer::system_file_ops().rename_new(from, to);
        };
        transfer::RenameJob job;
        job.items = transfer::plan_rename(inputs_of(dir, c.batch), c.pattern, c.seq_start).items;
        for (const std::string& n : c.batch) job.entries.emplace_back().stars = shoot.stars.at(n);
        job.cancel = cancel;
        job.place.ops = &ops;
        std::vector<transfer::JobProgress> all;
        const std::vector<transfer::JobProgress> records = run(std::move(job), &all);

        // The first phase shows its progress too.
        ASSERT_FALSE(all.empty());
        EXPECT_TRUE(first_phase_record(all.front()));
        EXPECT_GE(all.front().done, 1u);
        ASSERT_FALSE(records.empty());
        EXPECT_TRUE(records.back().finished);
        EXPECT_FALSE(records.back().error) << "a cancel is no failure: " << *records.back().error;
        EXPECT_EQ(where_photos_are(dir), c.after);
        std::size_t renamed = 0;
        for (const transfer::JobProgress& p : records) {
            EXPECT_FALSE(p.error) << *p.error;
            if (p.created) {
                ++renamed;
                EXPECT_EQ(c.after.at("photo " + p.dest->filename().string()), p.created->filename().string());
            }
        }
        std::size_t expected_renamed = 0;
        for (const auto& [photo, name] : c.after) expected_renamed += photo.substr(6) != name;
        EXPECT_EQ(renamed, expected_renamed);
        for (const auto& [photo, name] : c.after)
            EXPECT_EQ(sidecar_beside(dir, name), "sidecar " + stem_of(photo.substr(6))) << name;
        for (const std::string& n : names_in(dir)) EXPECT_FALSE(n.starts_with(".vs_ren_")) << n;

        // Stopped before the catalogue is saved: the next opening puts each entry beside its photo.
        const transfer::RecoveredRename r = transfer::recover_rename_journal(dir);
        for (const std::string& m : r.messages) ADD_FAILURE() << m;
        const base::PathMap<model::ImageMeta> entries = work::load_catalog(dir);
        for (const auto& [photo, name] : c.after) {
            ASSERT_TRUE(entries.contains(dir / name)) << name;
            EXPECT_EQ(entries.at(dir / name).stars, shoot.stars.at(photo.substr(6))) << name;
        }
    }
}

// ---------------------------------------------------------------------------------------------

struct Stop : std::runtime_error {
    Stop() : std::runtime_error("stopped") {}
};

// File operations that stop the process (throw) at their `n`-th rename, counting from 1.
transfer::FileOps stopping_at(int n, int& count) {
    transfer::FileOps ops = transfer::system_file_ops();
    ops.rename_new = [n, &count](const fs::path& from, const fs::path& to) {
        if (++count == n) throw Stop();
        return transfer::system_file_ops().rename_new(from, to);
    };
    return ops;
}

// Runs `body` in a child process killed (SIGKILL) at its `n`-th rename, counting from 1, so that
// the folder is left as a kill at that moment leaves it. False when the body ended first.
#ifndef _WIN32
bool killed_at_rename(int n, const std::function<void(const transfer::FileOps&)>& body) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        int count = 0;
        transfer::FileOps ops = transfer::system_file_ops();
        ops.rename_new = [n, &count](const fs::path& from, const fs::path& to) {
            if (++count == n) ::raise(SIGKILL);
            return transfer::system_file_ops().rename_new(from, to);
        };
        body(ops);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    EXPECT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "the child failed: " << status;
    return killed;
}
#endif

TEST(RenameJournal, RunKilledAtAnyRenameIsRecoveredAtOpen) {
#ifdef _WIN32
    GTEST_SKIP() << "a run killed at a rename needs fork and SIGKILL (Linux)";
#else
    struct Case {
        const char* what;
        std::vector<std::string> photos;
        std::vector<std::string> batch;
        std::uint32_t seq_start;
    };
    const std::vector<Case> cases = {
        {"chain", {"1.jpg", "2.jpg", "3.jpg"}, {"3.jpg", "1.jpg", "2.jpg"}, 1},
        // 1.CR3 leaves 1.JPG its sidecar and takes a copy; 2.jpg takes its own along.
        {"pair split", {"1.CR3", "1.JPG", "2.jpg"}, {"1.CR3", "2.jpg"}, 5},
        // The pair takes one new stem and its one sidecar; 2.jpg takes the stem the pair leaves.
        {"pair renamed whole", {"1.CR3", "1.JPG", "2.jpg"}, {"2.jpg", "1.CR3", "1.JPG"}, 1},
    };
    constexpr int kRecoveryKills = 3;
    for (const Case& c : cases) {
        bool run_ended = false;
        for (int stop = 1; !run_ended; ++stop) {
            for (int recovery_stop = 0; recovery_stop <= kRecoveryKills; ++recovery_stop) {
                SCOPED_TRACE(std::string(c.what) + ": run killed at rename " + std::to_string(stop) +
                             ", recovery at " + std::to_string(recovery_stop));
                Shoot shoot(c.photos);
                const fs::path& dir = shoot.dir.path();
                transfer::RenameJob job;
                job.items = transfer::plan_rename(inputs_of(dir, c.batch), "{seq}", c.seq_start).items;
                for (const std::string& n : c.batch) job.entries.emplace_back().stars = shoot.stars.at(n);
                run_ended = !killed_at_rename(stop, [&](const transfer::FileOps& ops) {
                    transfer::RenameJob j = job;
                    j.place.ops = &ops;
                    run(std::move(j));
                });
                if (recovery_stop > 0)
                    killed_at_rename(recovery_stop, [&](const transfer::FileOps& ops) {
                        transfer::PlaceOptions place;
                        place.ops = &ops;
                        transfer::recover_rename_journal(dir, place);
                    });
                const transfer::RecoveredRename r = transfer::recover_rename_journal(dir);
                for (const std::string& m : r.messages) ADD_FAILURE() << m;

                // Every photo once, under its old or its new name, with its sidecar and its entry;
                // nothing hidden left but the catalogue and a killed copier's hidden copy, which
                // stays until it is stale (a young one may be another instance's copy at work).
                std::map<std::string, std::string> new_names;
                for (const transfer::RenamePlanItem& it : job.items)
                    new_names[it.source.filename().string()] = it.new_name;
                const std::map<std::string, std::string> at = where_photos_are(dir);
                ASSERT_EQ(at.size(), c.photos.size());
                const base::PathMap<model::ImageMeta> entries = work::load_catalog(dir);
                for (const auto& [photo, name] : at) {
                    const std::string old_name = photo.substr(6);
                    EXPECT_TRUE(name == old_name || (new_names.contains(old_name) && name == new_names.at(old_name)))
                        << photo << " under " << name;
                    EXPECT_EQ(sidecar_beside(dir, name), "sidecar " + stem_of(old_name)) << name;
                    ASSERT_TRUE(entries.contains(dir / name)) << name;
                    EXPECT_EQ(entries.at(dir / name).stars, shoot.stars.at(old_name)) << name;
                }
                for (const std::string& n : names_in(dir))
                    if (n.starts_with(".") && !(n.starts_with(".vs_place_") && n.ends_with(".part"))) {
                        EXPECT_EQ(n, work::kCatalogFileName);
                    }
            }
            ASSERT_LT(stop, 40) << "the run never ends";
        }
    }
#endif
}

// The folder copied away and back, as a card plugged in again or a remount leaves it: every file
// has another inode and modification time, its bytes are the same.
void copy_away_and_back(const fs::path& dir) {
    TempDir away;
    const fs::path copy = away / "copy";
    fs::copy(dir, copy, fs::copy_options::recursive);
    // The old catalogue stays open until its copy is back, so that the file system cannot give
    // the copy the number the old one had, as a disk that comes back renumbered would not.
    // (NTFS numbers a file with the reuse count of its record too: there the copy never gets
    // the old number, and an open file could not be removed.)
#ifndef _WIN32
    const int held = ::open((dir / work::kCatalogFileName).c_str(), O_RDONLY | O_CLOEXEC);
#else
    // (Under Wine the number is the inode of the file system below, which a removed file gives
    // up: a second name keeps the old file, and its number, alive.)
    std::error_code linked;
    fs::create_hard_link(dir / work::kCatalogFileName, away / "held", linked);
#endif
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
    // Entry by entry: MinGW's library refuses to copy a folder onto one that exists.
    for (const fs::directory_entry& e : fs::directory_iterator(copy))
        fs::copy(e.path(), dir / e.path().filename(), fs::copy_options::recursive);
#ifndef _WIN32
    if (held >= 0) ::close(held);
#endif
    fs::last_write_time(dir / work::kCatalogFileName, fs::file_time_type::clock::now() + std::chrono::hours(3));
}

TEST(RenameJournal, TheCatalogueIsToldSavedByItsContentNotByItsFileIdentity) {
    struct Case {
        const char* what;
        bool saved_after;  // the application saved the catalogue under the new names, with a new rating
        std::uint8_t stars_at_1, stars_at_2;
    };
    const Case cases[] = {
        // Cut short before the save: the entries go over to the new names (photo 2 is now 1.jpg).
        {"not saved since", false, 2, 1},
        // Saved after the rename: the catalogue already tells, the user's 5 stars stay.
        {"saved since", true, 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shoot shoot({"1.jpg", "2.jpg"});
        const fs::path& dir = shoot.dir.path();
        // The swap runs to its end; the journal stays until the application saves.
        run(job_for(dir, {"2.jpg", "1.jpg"}, "{seq}", shoot.stars));
        ASSERT_TRUE(fs::exists(transfer::rename_journal_path(dir)));
        ASSERT_EQ(read_file(dir / "1.jpg"), "photo 2.jpg");
        if (c.saved_after) {
            base::PathMap<model::ImageMeta> entries;
            entries[dir / "1.jpg"].stars = 5;
            entries[dir / "2.jpg"].stars = 1;
            ASSERT_EQ(work::save_catalog(dir, entries), "");
        }
        const fs::path catalog = dir / work::kCatalogFileName;
        const std::optional<base::FileId> before = base::file_id(catalog);
        const auto before_time = std::chrono::floor<std::chrono::seconds>(fs::last_write_time(catalog));
        const std::string bytes = read_file(catalog);
        copy_away_and_back(dir);
        const std::optional<base::FileId> after = base::file_id(catalog);
        ASSERT_TRUE(before && after);
        ASSERT_NE(*before, *after);
        ASSERT_NE(before_time, std::chrono::floor<std::chrono::seconds>(fs::last_write_time(catalog)));
        ASSERT_EQ(read_file(dir / work::kCatalogFileName), bytes);

        const transfer::RecoveredRename r = transfer::recover_rename_journal(dir);
        EXPECT_TRUE(r.found);
        for (const std::string& m : r.messages) ADD_FAILURE() << m;
        const base::PathMap<model::ImageMeta> entries = work::load_catalog(dir);
        ASSERT_TRUE(entries.contains(dir / "1.jpg") && entries.contains(dir / "2.jpg"));
        EXPECT_EQ(entries.at(dir / "1.jpg").stars, c.stars_at_1);
        EXPECT_EQ(entries.at(dir / "2.jpg").stars, c.stars_at_2);
        EXPECT_FALSE(fs::exists(transfer::rename_journal_path(dir)));
    }
}

TEST(RenameJournal, NameThatIsNotTextGoesBackUnderItsOwnBytes) {
    NAMES_ARE_BYTES_OR_SKIP();
    TempDir dir;
    const std::string odd = "IMG_\xff\xfe";
    dir.write(odd + ".jpg", "photo");
    dir.write(odd + ".xmp", "sidecar");
    int count = 0;
    const transfer::FileOps ops = stopping_at(2, count);  // the photo aside, its sidecar not yet
    transfer::RenameJob job;
    job.items = {{dir / (odd + ".jpg"), "x.jpg"}};
    job.place.ops = &ops;
    EXPECT_THROW(run(std::move(job)), Stop);
    const transfer::RecoveredRename r = transfer::recover_rename_journal(dir.path());
    ASSERT_EQ(r.moves.size(), 1u);
    EXPECT_EQ(r.moves[0].first, dir / (odd + ".jpg"));
    EXPECT_EQ(r.moves[0].second, dir / (odd + ".jpg"));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{odd + ".jpg", odd + ".xmp"}));
    EXPECT_EQ(read_file(dir / (odd + ".jpg")), "photo");
}

TEST(RenameJournal, UnreadableJournalOrCatalogueIsLeftAsItIs) {
    {
        SCOPED_TRACE("corrupt journal");
        TempDir dir;
        dir.write("1.jpg", "photo 1");
        dir.write(".vs_ren_x_0.tmp", "photo 2");
        const fs::path journal = dir.write(transfer::rename_journal_path(dir.path()).filename().string(), "{\"phase\": 2, \"ste");
        const std::vector<std::string> before = names_in(dir.path());
        const transfer::RecoveredRename r = transfer::recover_rename_journal(dir.path());
        EXPECT_TRUE(r.found);
        EXPECT_EQ(r.messages.size(), 1u);
        EXPECT_TRUE(r.moves.empty());
        EXPECT_EQ(names_in(dir.path()), before);
        EXPECT_EQ(read_file(journal), "{\"phase\": 2, \"ste");
    }
    {
        SCOPED_TRACE("unreadable catalogue");
        Shoot shoot({"1.jpg", "2.jpg"});
        const fs::path& dir = shoot.dir.path();
        run(job_for(dir, {"2.jpg", "1.jpg"}, "{seq}", shoot.stars));
        const fs::path catalog = dir / work::kCatalogFileName;
        std::ofstream(catalog, std::ios::trunc) << "{ not json";
        const transfer::RecoveredRename r = transfer::recover_rename_journal(dir);
        EXPECT_EQ(r.messages.size(), 1u);
        EXPECT_EQ(read_file(catalog), "{ not json");
        EXPECT_TRUE(fs::exists(transfer::rename_journal_path(dir)));
        // Once the catalogue is readable again, the next opening finishes the work.
        fs::remove(catalog);
        const transfer::RecoveredRename again = transfer::recover_rename_journal(dir);
        EXPECT_TRUE(again.messages.empty());
        EXPECT_EQ(work::load_catalog(dir).at(dir / "1.jpg").stars, shoot.stars.at("2.jpg"));
        EXPECT_FALSE(fs::exists(transfer::rename_journal_path(dir)));
    }
}

}  // namespace

}  // namespace transfer_rename_test
