// The move journal's recovery at a folder's opening: a move cut short after its checked copy is
// finished, one cut short before it is taken back without leaving anything in the destination,
// an unreadable journal changes nothing; and the stale hidden copies of placement go.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <vector>
#include <filesystem>
#include <map>
#include <string>

#include "base/path_map.hpp"
#include "model/image_meta.hpp"
#include "support/temp_dir.hpp"
#include "transfer/file_ops.hpp"
#include "transfer/move_journal.hpp"
#include "work/catalog.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace transfer_move_journal_test {

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;

constexpr char kPhoto[] = "photo bytes of IMG_1.jpg";
constexpr char kSidecar[] = "<x:xmpmeta>IMG_1</x:xmpmeta>";

class MoveJournalTest : public ::testing::Test {
protected:
    MoveJournalTest() {
        fs::create_directories(from());
        fs::create_directories(to());
        src.write("shoot/IMG_1.jpg", kPhoto);
        src.write("shoot/IMG_1.xmp", kSidecar);
        meta.stars = 4;
        save(from(), from() / "IMG_1.jpg", meta);
    }
    fs::path from() const { return src / "shoot"; }
    fs::path to() const { return dst / "archive"; }

    static void save(const fs::path& folder, const fs::path& photo, const model::ImageMeta& m) {
        base::PathMap<model::ImageMeta> entries = work::load_catalog(folder);
        entries[photo] = m;
        ASSERT_EQ(work::save_catalog(folder, entries), "");
    }

    transfer::MoveJournal journal() const {
        transfer::MoveJournal j;
        j.photo = "IMG_1.jpg";
        j.sidecar = "IMG_1.xmp";
        j.sidecar_copied = true;
        j.dest_dir = to();
        j.dest = "IMG_1 (1).jpg";  // a numbered final name: the recovery follows the journal
        j.merge = true;
        j.entry = meta;
        return j;
    }
    void write_journal(const transfer::MoveJournal& j) const {
        ASSERT_EQ(transfer::write_move_journal(from(), j, transfer::system_file_ops()), std::nullopt);
    }
    static std::map<fs::path, std::string> files(const fs::path& folder) {
        std::map<fs::path, std::string> out;
        for (const auto& e : fs::directory_iterator(folder)) out[e.path().filename()] = read_file(e.path());
        return out;
    }

    TempDir src, dst;
    model::ImageMeta meta;
};

// Kill points after the copy was checked and placed under its final name: the source still
// there (with or without the destination entry), the source photo gone but its sidecar left,
// the destination sidecar missing. Each ends with the photo only in the destination.
TEST_F(MoveJournalTest, CompleteDestinationCopyFinishesTheMoveWhereverItWasCut) {
    struct Case {
        const char* what;
        bool entry_merged, source_deleted, dest_sidecar;
    };
    const Case cases[] = {
        {"copy placed, entry not merged", false, false, true},
        {"entry merged, source there", true, false, true},
        {"source deleted, its sidecar left", true, true, true},
        {"destination sidecar missing", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        src.write("shoot/IMG_1.jpg", kPhoto);
        src.write("shoot/IMG_1.xmp", kSidecar);
        for (const auto& e : fs::directory_iterator(to())) fs::remove(e.path());
        save(from(), from() / "IMG_1.jpg", meta);
        dst.write("archive/IMG_1 (1).jpg", kPhoto);
        if (c.dest_sidecar) dst.write("archive/IMG_1 (1).xmp", kSidecar);
        if (c.entry_merged) save(to(), to() / "IMG_1 (1).jpg", meta);
        if (c.source_deleted) fs::remove(from() / "IMG_1.jpg");
        write_journal(journal());

        const transfer::RecoveredMove r = transfer::recover_move_journal(from());
        EXPECT_TRUE(r.found);
        EXPECT_TRUE(r.finished);
        EXPECT_TRUE(r.messages.empty());
        EXPECT_FALSE(fs::exists(from() / "IMG_1.jpg"));
        EXPECT_FALSE(fs::exists(from() / "IMG_1.xmp"));
        EXPECT_EQ(read_file(to() / "IMG_1 (1).jpg"), kPhoto);
        EXPECT_EQ(read_file(to() / "IMG_1 (1).xmp"), kSidecar);
        const auto to_entries = work::load_catalog(to());
        ASSERT_TRUE(to_entries.contains(to() / "IMG_1 (1).jpg"));
        EXPECT_EQ(to_entries.at(to() / "IMG_1 (1).jpg").stars, 4);
        EXPECT_FALSE(work::load_catalog(from()).contains(from() / "IMG_1.jpg"));
        EXPECT_FALSE(fs::exists(transfer::move_journal_path(from())));

        // Run again (as after a second kill): nothing more happens.
        const auto before = files(to());
        EXPECT_FALSE(transfer::recover_move_journal(from()).found);
        EXPECT_EQ(files(to()), before);
    }
}

TEST_F(MoveJournalTest, SidecarSharedByAPhotoThatStaysIsLeftInTheSource) {
    src.write("shoot/IMG_1.cr2", "raw bytes");  // its RAW stays and reads the same sidecar
    dst.write("archive/IMG_1 (1).jpg", kPhoto);
    dst.write("archive/IMG_1 (1).xmp", kSidecar);
    transfer::MoveJournal j = journal();
    j.sidecar_shared = true;
    write_journal(j);
    EXPECT_TRUE(transfer::recover_move_journal(from()).finished);
    EXPECT_FALSE(fs::exists(from() / "IMG_1.jpg"));
    EXPECT_EQ(read_file(from() / "IMG_1.xmp"), kSidecar);
    EXPECT_EQ(read_file(to() / "IMG_1 (1).xmp"), kSidecar);
}

// Kill points before the copy was under its final name: only the sidecar copy and (for a rename
// within one file system) the entry merged first, or a copy in the making. The source stays whole
// and the destination holds nothing of the photo.
TEST_F(MoveJournalTest, NoCompleteDestinationCopyKeepsTheSourceAndLeavesNoOrphanEntry) {
    dst.write("archive/IMG_1 (1).xmp", kSidecar);
    save(to(), to() / "IMG_1 (1).jpg", meta);
    model::ImageMeta other;
    other.stars = 2;
    save(to(), to() / "OTHER.jpg", other);
    dst.write("archive/OTHER.jpg", "other");
    write_journal(journal());
    const auto source_before = files(from());

    const transfer::RecoveredMove r = transfer::recover_move_journal(from());
    EXPECT_TRUE(r.found);
    EXPECT_FALSE(r.finished);
    EXPECT_TRUE(r.messages.empty());
    auto source_after = files(from());
    EXPECT_EQ(source_after[fs::path("IMG_1.jpg")], kPhoto);
    EXPECT_EQ(source_after[fs::path("IMG_1.xmp")], kSidecar);
    EXPECT_EQ(work::load_catalog(from()).at(from() / "IMG_1.jpg").stars, 4);
    const auto to_entries = work::load_catalog(to());
    EXPECT_FALSE(to_entries.contains(to() / "IMG_1 (1).jpg"));
    EXPECT_TRUE(to_entries.contains(to() / "OTHER.jpg"));
    EXPECT_FALSE(fs::exists(to() / "IMG_1 (1).xmp"));
    EXPECT_FALSE(fs::exists(transfer::move_journal_path(from())));
}

// A file under the final name that differs from the source is not this move's copy.
TEST_F(MoveJournalTest, DifferentFileUnderTheFinalNameIsNotTakenForTheCopy) {
    dst.write("archive/IMG_1 (1).jpg", "someone else's photo");
    write_journal(journal());
    EXPECT_FALSE(transfer::recover_move_journal(from()).finished);
    EXPECT_EQ(read_file(from() / "IMG_1.jpg"), kPhoto);
    EXPECT_EQ(read_file(from() / "IMG_1.xmp"), kSidecar);
    EXPECT_EQ(read_file(to() / "IMG_1 (1).jpg"), "someone else's photo");
}

// A journal names a batch of photos, moved one after the other and flushed together: a kill finds
// some arrived and some not, a pair (RAW and JPEG reading one sidecar) possibly split. Each photo
// ends in one folder with its sidecar and entry; a sidecar stays in the source while a photo there
// reads it, and its copy stays in the destination while a photo there reads it.
TEST_F(MoveJournalTest, BatchJournalSettlesEachPhotoItNamesAndKeepsASplitPairsSidecarOnBothSides) {
    struct Case {
        const char* what;
        bool raw_arrived, jpeg_arrived, sidecar_copied;
    };
    const Case cases[] = {
        {"pair split: the RAW arrived, the JPEG did not", true, false, true},
        {"both photos of the pair arrived", true, true, true},
        {"neither arrived, the sidecar copy made", false, false, true},
        {"neither arrived, nothing copied", false, false, false},
    };
    constexpr char kPairSidecar[] = "<x:xmpmeta>IMG_2</x:xmpmeta>";
    const std::map<std::string, std::string> pair = {{"IMG_2.cr2", "raw of IMG_2"}, {"IMG_2.jpg", "jpeg of IMG_2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const fs::path& folder : {from(), to()})
            for (const auto& e : fs::directory_iterator(folder)) fs::remove(e.path());
        // IMG_1 went first, renamed: its source is gone, its sidecar copied, its source sidecar left.
        src.write("shoot/IMG_1.xmp", kSidecar);
        dst.write("archive/IMG_1 (1).jpg", kPhoto);
        dst.write("archive/IMG_1 (1).xmp", kSidecar);
        save(from(), from() / "IMG_1.jpg", meta);
        save(to(), to() / "IMG_1 (1).jpg", meta);
        src.write("shoot/IMG_2.xmp", kPairSidecar);
        if (c.sidecar_copied) dst.write("archive/IMG_2.xmp", kPairSidecar);
        transfer::MoveJournal j = journal();
        for (const auto& [name, bytes] : pair) {
            const bool arrived = name == "IMG_2.cr2" ? c.raw_arrived : c.jpeg_arrived;
            (arrived ? dst : src).write((arrived ? "archive/" : "shoot/") + name, bytes);
            model::ImageMeta m;
            m.stars = name == "IMG_2.cr2" ? 2 : 3;
            save(from(), from() / name, m);
            save(to(), to() / name, m);  // written ahead
            transfer::JournalledPhoto p;
            p.photo = p.dest = name;
            p.sidecar = "IMG_2.xmp";
            p.sidecar_copied = name == "IMG_2.cr2";  // the JPEG joins the copy the RAW makes
            p.merge = true;
            p.entry = m;
            j.more.push_back(p);
        }
        write_journal(j);

        const transfer::RecoveredMove r = transfer::recover_move_journal(from());
        EXPECT_TRUE(r.found);
        EXPECT_TRUE(r.finished);
        EXPECT_TRUE(r.messages.empty()) << r.messages.front();
        EXPECT_FALSE(fs::exists(transfer::move_journal_path(from())));
        const auto from_entries = work::load_catalog(from()), to_entries = work::load_catalog(to());
        EXPECT_FALSE(fs::exists(from() / "IMG_1.xmp"));
        EXPECT_EQ(read_file(to() / "IMG_1 (1).xmp"), kSidecar);
        EXPECT_FALSE(from_entries.contains(from() / "IMG_1.jpg"));
        EXPECT_EQ(to_entries.at(to() / "IMG_1 (1).jpg").stars, 4);
        bool any_there = false, any_here = false;
        for (const auto& [name, bytes] : pair) {
            const bool there = name == "IMG_2.cr2" ? c.raw_arrived : c.jpeg_arrived;
            any_there |= there;
            any_here |= !there;
            EXPECT_EQ(fs::exists(to() / name), there) << name;
            EXPECT_EQ(fs::exists(from() / name), !there) << name;
            EXPECT_EQ(to_entries.contains(to() / name), there) << name;
            EXPECT_EQ(from_entries.contains(from() / name), !there) << name;
        }
        EXPECT_EQ(fs::exists(from() / "IMG_2.xmp"), any_here) << "the source sidecar while a photo there reads it";
        EXPECT_EQ(fs::exists(to() / "IMG_2.xmp"), any_there) << "the sidecar copy while a photo there reads it";
        if (any_here) EXPECT_EQ(read_file(from() / "IMG_2.xmp"), kPairSidecar);
        if (any_there) EXPECT_EQ(read_file(to() / "IMG_2.xmp"), kPairSidecar);
    }
}

TEST_F(MoveJournalTest, UnreadableJournalTouchesNothing) {
    dst.write("archive/IMG_1 (1).jpg", kPhoto);
    save(to(), to() / "IMG_1 (1).jpg", meta);
    for (const char* text : {"{\"photo\": \"IMG_1.jpg\", \"dest\": ", "{\"photo\": \"../IMG_1.jpg\", \"dest_dir\": \"/x\", "
                                                                        "\"dest\": \"a.jpg\", \"entries\": {}}"}) {
        SCOPED_TRACE(text);
        src.write("shoot/.vistrelo-move.json", text);
        const auto from_before = files(from()), to_before = files(to());
        const transfer::RecoveredMove r = transfer::recover_move_journal(from());
        EXPECT_TRUE(r.found);
        EXPECT_FALSE(r.finished);
        EXPECT_EQ(r.messages.size(), 1u);
        EXPECT_EQ(files(from()), from_before);
        EXPECT_EQ(files(to()), to_before);
    }
}

TEST(StaleParts, OnlyHiddenCopiesUntouchedForTenMinutes) {
    TempDir dir;
    const fs::path old_part = dir.write(".vs_place_0a1b-1.part", "old");
    const fs::path new_part = dir.write(".vs_place_0a1b-2.part", "new");
    const fs::path nine_minutes = dir.write(".vs_place_0a1b-3.part", "live, slowly");
    const fs::path photo = dir.write("IMG_1.jpg", "photo");
    const fs::path other = dir.write(".other.part", "not ours");
    const auto now = fs::file_time_type::clock::now();
    for (const fs::path& p : {old_part, photo, other}) fs::last_write_time(p, now - std::chrono::minutes(11));
    fs::last_write_time(nine_minutes, now - std::chrono::minutes(9));
    EXPECT_EQ(transfer::remove_stale_parts(dir.path()), 1u);
    EXPECT_FALSE(fs::exists(old_part));
    // Another job's copy at work (of this process or of another instance) is never removed.
    EXPECT_EQ(transfer::remove_stale_parts(dir.path()), 0u);
    EXPECT_TRUE(fs::exists(new_part));
    EXPECT_TRUE(fs::exists(nine_minutes));
    EXPECT_TRUE(fs::exists(photo));
    EXPECT_TRUE(fs::exists(other));
}

// The list of the photos a move took out: the next opening drops the entries of the listed
// photos that are gone, and of no other, whatever the names hold; a line cut short is no name.
TEST(MovedOutList, TheEntriesOfListedPhotosThatAreGoneAreDropped) {
    TempDir dir;
    const fs::path shoot = dir / "shoot";
    const std::string odd = "odd\nname \"1\".jpg";
    for (const char* name : {"b.jpg", "d.jpg"}) dir.write(std::string("shoot/") + name, "photo");
    base::PathMap<model::ImageMeta> entries;
    for (const std::string name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", odd.c_str(), "e.jpg"}) entries[shoot / name].stars = 3;
    ASSERT_EQ(work::save_catalog(shoot, entries), "");
    for (const std::string name : {"a.jpg", "b.jpg", odd.c_str()})
        ASSERT_EQ(transfer::note_moved_out(shoot, name), std::nullopt);
    {
        std::ofstream cut(transfer::moved_out_path(shoot), std::ios::app);
        cut << "\"e.jp";  // a stop in the middle of a line
    }

    EXPECT_TRUE(transfer::settle_moved_out(shoot).empty());
    std::vector<std::string> kept;
    for (const auto& [path, entry] : work::load_catalog(shoot)) kept.push_back(path.filename().string());
    std::sort(kept.begin(), kept.end());
    // a.jpg and the odd name are gone and listed; b.jpg is listed but there; c.jpg and e.jpg are
    // gone but not (wholly) listed: they may be the user's own doing.
    EXPECT_EQ(kept, (std::vector<std::string>{"b.jpg", "c.jpg", "d.jpg", "e.jpg"}));
    EXPECT_FALSE(fs::exists(transfer::moved_out_path(shoot)));
}

TEST(MovedOutList, AnUnreadableCatalogueKeepsTheList) {
    TempDir dir;
    const fs::path shoot = dir / "shoot";
    dir.write("shoot/.vistrelo.json", "{ not a catalogue");
    ASSERT_EQ(transfer::note_moved_out(shoot, "a.jpg"), std::nullopt);
    const std::vector<std::string> messages = transfer::settle_moved_out(shoot);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("illisible"), std::string::npos) << messages[0];
    EXPECT_TRUE(fs::exists(transfer::moved_out_path(shoot)));
    EXPECT_EQ(read_file(shoot / ".vistrelo.json"), "{ not a catalogue");
}

}  // namespace

}  // namespace transfer_move_journal_test
