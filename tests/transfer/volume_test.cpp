// The file jobs on the volumes photographers carry: exFAT and FAT images mounted through FUSE as
// card readers and external disks show them (no rename that refuses to replace, no hard link,
// FAT without appending writes, names Windows forbids refused), each operation checked on the
// volume itself. Skipped, saying why, where the machine cannot mount them.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/language.hpp"
#include "base/volume_names.hpp"
#include "decoder/decode.hpp"
#include "decoder/jpeg_codec.hpp"
#include "support/temp_dir.hpp"
#include "support/volume.hpp"
#include "transfer/file_ops.hpp"
#include "transfer/move_journal.hpp"
#include "transfer/placement.hpp"
#include "transfer/rename.hpp"
#include "transfer/transfer_worker.hpp"
#include "work/catalog.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace transfer_volume_test {

namespace {

namespace fs = std::filesystem;
using testing_support::MountedVolume;
using testing_support::names_in;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::VolumeKind;
using transfer::JobProgress;

// Creates the parent folders first, so a caller can name a file in a folder that does not exist
// yet. Mode "wb" empties a file already there. The ASSERTs return from this helper only: the
// calling test records the failure and goes on.
void write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
#ifdef _WIN32
    // path::c_str() yields wide characters on Windows, which std::fopen does not accept.
    std::FILE* f = ::_wfopen(p.c_str(), L"wb");
#else
    std::FILE* f = std::fopen(p.c_str(), "wb");
#endif
    ASSERT_TRUE(f) << p;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // The close is checked because buffered bytes may reach the volume only here, so a late write
    // error would otherwise go unseen.
    ASSERT_EQ(std::fclose(f), 0) << p;
}

// Takes what is already queued and stops at the first empty answer, without waiting. It must
// therefore run after the worker has returned, or later records would be missed.
std::vector<JobProgress> drain(base::Receiver<JobProgress>& rx) {
    std::vector<JobProgress> out;
    while (std::optional<JobProgress> p = rx.try_recv()) out.push_back(std::move(*p));
    return out;
}

// Runs the worker as a plain call on the test's own thread, so that the records are complete when
// they are drained. Sidecars are included in each run. `place` may carry a pointer to a table of
// file operations, which has to outlive the call.
std::vector<JobProgress> run_transfer(transfer::TransferMode mode, std::vector<transfer::TransferItem> items,
                                      const fs::path& dest, const transfer::PlaceOptions& place = {}) {
    auto [tx, rx] = base::channel<JobProgress>();
    transfer::TransferJob job;
    job.progress = std::move(tx);
    job.items = std::move(items);
    job.dest_dir = dest;
    // The flag starts false and nothing here sets it, so these jobs run to their end.
    job.cancel = std::make_shared<std::atomic<bool>>(false);
    job.include_sidecars = true;
    job.mode = mode;
    job.place = place;
    transfer::transfer_worker(std::move(job));
    return drain(rx);
}

// Joins the error texts, one per line. Comparing the result with "" checks all the records at
// once, and a failure prints the messages themselves.
std::string errors_of(const std::vector<JobProgress>& records) {
    std::string out;
    for (const JobProgress& r : records)
        if (r.error) out += *r.error + "\n";
    return out;
}

// Three photos, each with its sidecar and a rated entry, in `dir`.
std::vector<transfer::TransferItem> shoot(const fs::path& dir) {
    std::vector<transfer::TransferItem> items;
    base::PathMap<model::ImageMeta> entries;
    for (int i = 1; i <= 3; ++i) {
        const std::string stem = "IMG_" + std::to_string(i);
        write(dir / (stem + ".JPG"), "photo " + stem);
        write(dir / (stem + ".xmp"), "sidecar " + stem);
        model::ImageMeta meta;
        // The rating equals the photo's number, so an entry attached to the wrong photo shows:
        // IMG_2 must still have 2 stars after a move.
        meta.stars = static_cast<std::uint8_t>(i);
        entries[dir / (stem + ".JPG")] = meta;
        // The item carries the same rating as the catalog entry saved below.
        items.push_back({dir / (stem + ".JPG"), meta});
    }
    // save_catalog returns an error text, empty when the catalog was written.
    EXPECT_EQ(work::save_catalog(dir, entries), "");
    return items;
}

// Each TEST_P on this fixture runs once for each kind of volume listed in the instantiation
// further down.
class OnVolume : public ::testing::TestWithParam<VolumeKind> {};

// Gives the suffix of the test's name. GoogleTest accepts only letters, digits and underscores
// there, so a kind added later needs a plain name of its own; as written, it would be called
// "FAT".
std::string kind_name(const ::testing::TestParamInfo<VolumeKind>& info) {
    return info.param == VolumeKind::Exfat ? "exFAT" : "FAT";
}

// Follows a move through its two stages: the files and entries arrive in the destination, then the
// source folder's catalog is brought up to date by settle_moved_out.
TEST_P(OnVolume, MoveBetweenTwoFoldersOfTheVolumeTakesEveryPhotoItsSidecarAndEntry) {
    // Declares `volume` for the rest of the test; dereferencing it gives the folder the volume is
    // mounted on.
    VOLUME_OR_SKIP(volume, GetParam());
    const fs::path from = *volume / "DCIM", to = *volume / "Tri";
    fs::create_directories(to);
    const std::vector<JobProgress> records = run_transfer(transfer::TransferMode::Move, shoot(from), to);
    // Three photos give four records: one per photo, then a closing one. The count is asserted
    // before the contents are looked at.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(errors_of(records), "");
    const base::PathMap<model::ImageMeta> entries = work::load_catalog(to);
    for (int i = 1; i <= 3; ++i) {
        const std::string stem = "IMG_" + std::to_string(i);
        SCOPED_TRACE(stem);
        EXPECT_FALSE(fs::exists(from / (stem + ".JPG")));
        EXPECT_FALSE(fs::exists(from / (stem + ".xmp")));
        EXPECT_EQ(read_file(to / (stem + ".JPG")), "photo " + stem);
        EXPECT_EQ(read_file(to / (stem + ".xmp")), "sidecar " + stem);
        // Asserted, because at() below throws for a path without an entry.
        ASSERT_TRUE(entries.contains(to / (stem + ".JPG")));
        EXPECT_EQ(entries.at(to / (stem + ".JPG")).stars, i);
    }
    // The list of the photos taken out is settled by the next opening of the source folder.
    EXPECT_TRUE(fs::exists(transfer::moved_out_path(from)));
    EXPECT_TRUE(transfer::settle_moved_out(from).empty());
    // Read after the settling, which is what takes the moved photos' entries out of the source
    // catalog. Reading before it would test another state.
    EXPECT_TRUE(work::load_catalog(from).empty());
}

// The inputs are deliberately out of alphabetical order and each file's text holds its old stem,
// so the contents prove which photo received which number.
TEST_P(OnVolume, BatchRenameRenamesEveryPhotoAndItsSidecar) {
    VOLUME_OR_SKIP(volume, GetParam());
    const fs::path dir = *volume / "DCIM";
    for (const char* stem : {"a", "b", "c"}) {
        write(dir / (std::string(stem) + ".JPG"), std::string("photo ") + stem);
        write(dir / (std::string(stem) + ".xmp"), std::string("sidecar ") + stem);
    }
    // "{seq}" over b, a, c: b → 1, a → 2, c → 3, through the hidden names of the first phase.
    std::vector<transfer::RenameInput> inputs;
    for (const char* n : {"b.JPG", "a.JPG", "c.JPG"}) inputs.push_back({dir / n, std::nullopt, 0});
    auto [tx, rx] = base::channel<JobProgress>();
    transfer::RenameJob job;
    job.progress = std::move(tx);
    // The last argument is the first number given out, so b.JPG, the first input, becomes 1.JPG.
    job.items = transfer::plan_rename(inputs, "{seq}", 1).items;
    // The entries run parallel to the items, so they are brought to the same length; these photos
    // have no ratings, and default entries are enough.
    job.entries.resize(job.items.size());
    transfer::rename_worker(std::move(job));
    const std::vector<JobProgress> records = drain(rx);
    EXPECT_EQ(errors_of(records), "");
    // The text tells the photos apart: 1.JPG must hold "photo b", since a mere check that the file
    // exists would accept any order.
    EXPECT_EQ(read_file(dir / "1.JPG"), "photo b");
    EXPECT_EQ(read_file(dir / "2.JPG"), "photo a");
    EXPECT_EQ(read_file(dir / "3.JPG"), "photo c");
    EXPECT_EQ(read_file(dir / "1.xmp"), "sidecar b");
    EXPECT_EQ(read_file(dir / "2.xmp"), "sidecar a");
    EXPECT_EQ(read_file(dir / "3.xmp"), "sidecar c");
    for (const char* gone : {"a.JPG", "b.JPG", "c.JPG"}) EXPECT_FALSE(fs::exists(dir / gone)) << gone;
}

TEST_P(OnVolume, RenameNeverReplacesATakenName) {
    VOLUME_OR_SKIP(volume, GetParam());
    write(*volume / "a.JPG", "a");
    write(*volume / "b.JPG", "b");
    // rename_file returns an error, so a true result means that the rename was refused. Both files
    // must keep their own contents.
    EXPECT_TRUE(transfer::rename_file(*volume / "a.JPG", *volume / "b.JPG"));
    EXPECT_EQ(read_file(*volume / "a.JPG"), "a");
    EXPECT_EQ(read_file(*volume / "b.JPG"), "b");
    // A free name gives no error: the contents are found under c.JPG and a.JPG is gone.
    EXPECT_FALSE(transfer::rename_file(*volume / "a.JPG", *volume / "c.JPG"));
    EXPECT_EQ(read_file(*volume / "c.JPG"), "a");
    EXPECT_FALSE(fs::exists(*volume / "a.JPG"));
}

// Replaces single file operations to reach two paths: a rename refused but a copy that works, then
// both failing. The rest of the work still happens on the real volume.
TEST_P(OnVolume, MoveWhoseRenameIsRefusedIsCopiedAndDeletedAndOnlyADoubleFailureIsReported) {
    VOLUME_OR_SKIP(volume, GetParam());
    // A share or a driver that refuses to rename the photos out of their folder.
    const fs::path from = *volume / "DCIM", to = *volume / "Tri";
    // A copy of the system's table, so the replacements below stay within this test.
    transfer::FileOps ops = transfer::system_file_ops();
    // Operations return a negative errno on failure. Only files lying directly in `from` are
    // refused; other renames, such as those made within the destination, still go to the system.
    ops.rename_new = [from](const fs::path& a, const fs::path& b) {
        return a.parent_path() == from ? -EACCES : transfer::system_file_ops().rename_new(a, b);
    };
    transfer::PlaceOptions place;
    // The options keep the address of `ops`, not a copy. The change made to create_new further
    // down therefore reaches the second run through the same `place`.
    place.ops = &ops;
    fs::create_directories(to);
    std::vector<transfer::TransferItem> items = shoot(from);
    const std::vector<JobProgress> records = run_transfer(transfer::TransferMode::Move, items, to, place);
    // Every rename out of the folder was refused, yet no error is reported, because the copy that
    // replaced it succeeded.
    EXPECT_EQ(errors_of(records), "");
    for (int i = 1; i <= 3; ++i) {
        const std::string stem = "IMG_" + std::to_string(i);
        EXPECT_FALSE(fs::exists(from / (stem + ".JPG"))) << stem;
        EXPECT_EQ(read_file(to / (stem + ".JPG")), "photo " + stem);
    }

    // The copy failing too: the rename's own error is the one reported, the photo stays.
    write(from / "IMG_9.JPG", "photo 9");
    // With no new file to be created, the copy fails as well, and with a different code, EIO, so
    // that the message shows which of the two errors was kept.
    ops.create_new = [](const fs::path&) { return -EIO; };
    const std::vector<JobProgress> failed =
        run_transfer(transfer::TransferMode::Move, {{from / "IMG_9.JPG", {}}}, to, place);
    // One photo gives two records, its own and the closing one.
    ASSERT_EQ(failed.size(), 2u);
    ASSERT_TRUE(failed[0].error);
    // The message is the file name, " : " and the text of the error. EACCES from the rename is
    // expected, not EIO from the copy. error_text takes the positive code, while the operations
    // return it negated.
    EXPECT_EQ(*failed[0].error, "IMG_9.JPG : " + transfer::error_text(EACCES));
    EXPECT_EQ(read_file(from / "IMG_9.JPG"), "photo 9");
}

// The raw file, the JPEG and one shared sidecar must get the same cleaned stem, or they would no
// longer be recognised as belonging together.
TEST_P(OnVolume, CopyOntoTheVolumeCleansTheNamesItForbidsAndKeepsPairsTogether) {
    VOLUME_OR_SKIP(volume, GetParam());
    TempDir disk;
    // Each file contains its own original name, which later tells which source a cleaned name came
    // from.
    for (const char* name : {"bad:name?.JPG", "bad:name?.CR3", "CON.JPG"}) write(disk / name, name);
    write(disk / "bad:name?.xmp", "sidecar");
    std::vector<transfer::TransferItem> items;
    for (const char* name : {"bad:name?.CR3", "bad:name?.JPG", "CON.JPG"}) items.push_back({disk / name, {}});
    const fs::path to = *volume / "Tri";
    fs::create_directories(to);
    const std::vector<JobProgress> records = run_transfer(transfer::TransferMode::Copy, items, to);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(errors_of(records), "");
    // Each record names the file the photo became.
    const std::vector<std::string> taken = {"bad-name-.CR3", "bad-name-.JPG", "CON_.JPG"};
    // The loop covers the photos' records only; the fourth, closing one is left out. `taken`
    // follows the order of the items.
    for (std::size_t i = 0; i < taken.size(); ++i) {
        ASSERT_TRUE(records[i].created) << i;
        EXPECT_EQ(records[i].created->filename(), taken[i]);
        // The contents are the original name: bad-name-.CR3 must hold "bad:name?.CR3".
        EXPECT_EQ(read_file(to / taken[i]), items[i].path.filename().string());
    }
    // ':' and '?' each become '-', so bad:name? turns into bad-name-. The sidecar follows, without
    // a second, numbered copy for the other photo of the pair.
    EXPECT_EQ(read_file(to / "bad-name-.xmp"), "sidecar");
    // The whole listing is compared, so an extra file fails the test too. It is in byte order,
    // where 'C' comes before 'b'.
    EXPECT_EQ(names_in(to), (std::vector<std::string>{"CON_.JPG", "bad-name-.CR3", "bad-name-.JPG", "bad-name-.xmp"}));

    // The computer's own disk takes the names as they are.
    TempDir other;
    const std::vector<JobProgress> back = run_transfer(transfer::TransferMode::Copy, {items[0]}, other.path());
    EXPECT_EQ(errors_of(back), "");
    EXPECT_TRUE(fs::exists(other / "bad:name?.CR3"));
}

TEST_P(OnVolume, ExportOntoTheVolumeCleansTheNamesItForbids) {
    VOLUME_OR_SKIP(volume, GetParam());
    TempDir disk;
    // 24 × 16 pixels of four bytes make 1536 bytes, all 0x80: a plain picture that is quick to
    // encode.
    decoder::PixelImage img{24, 16, std::vector<std::uint8_t>(std::size_t{24} * 16 * 4, 0x80)};
    // std::get throws if the encoder answered with its other alternative, which ends the test
    // before an unusable source file is written.
    const auto encoded = std::get<std::vector<std::uint8_t>>(decoder::encode_jpeg_rgb(img, 90));
    const std::string jpeg(encoded.begin(), encoded.end());
    for (const char* name : {"bad:name?.JPG", "CON.JPG"}) write(disk / name, jpeg);
    const std::vector<transfer::TransferItem> items = {{disk / "bad:name?.JPG", {}}, {disk / "CON.JPG", {}}};
    const fs::path to = *volume / "Export";
    fs::create_directories(to);
    const std::vector<JobProgress> records = run_transfer(transfer::TransferMode::ExportJpeg, items, to);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(errors_of(records), "");
    // The stems are cleaned as for a copy, but the extension is the export's own: .JPG becomes
    // .jpg.
    const std::vector<std::string> taken = {"bad-name-.jpg", "CON_.jpg"};
    for (std::size_t i = 0; i < taken.size(); ++i) {
        SCOPED_TRACE(taken[i]);
        ASSERT_TRUE(records[i].created);
        EXPECT_EQ(*records[i].created, to / taken[i]);
        const decoder::ImageResult exported = decoder::decode_photo(to / taken[i], true);
        // The streamed std::get<std::string> is evaluated only when the assertion fails, that is
        // when the result holds the error text; on success it would throw.
        ASSERT_TRUE(std::holds_alternative<decoder::PixelImage>(exported)) << std::get<std::string>(exported);
        EXPECT_EQ(std::get<decoder::PixelImage>(exported).width, 24u);
    }
    EXPECT_EQ(names_in(to), (std::vector<std::string>{"CON_.jpg", "bad-name-.jpg"})) << "nothing else, nothing hidden";

    // The computer's own disk takes the name as it is.
    TempDir other;
    const std::vector<JobProgress> back =
        run_transfer(transfer::TransferMode::ExportJpeg, {items[0]}, other.path());
    EXPECT_EQ(errors_of(back), "");
    // The stem keeps ':' and '?' here, while the extension is still .jpg: that change comes from
    // the export, not from the volume.
    EXPECT_EQ(names_in(other.path()), std::vector<std::string>{"bad:name?.jpg"});
}

TEST_P(OnVolume, AFullVolumeIsReportedFullWithTheFileName) {
    VOLUME_OR_SKIP(volume, GetParam(), GetParam() == VolumeKind::Fat ? 2 : 8);
    TempDir disk;
    // 10u << 20 is 10 × 1,048,576 = 10,485,760 bytes, more than the volume mounted for either kind
    // can take.
    write(disk / "IMG_1.CR3", std::string(10u << 20, 'x'));
    const std::vector<JobProgress> records =
        run_transfer(transfer::TransferMode::Copy, {{disk / "IMG_1.CR3", {}}}, volume->path());
    ASSERT_EQ(records.size(), 2u);
    ASSERT_TRUE(records[0].error);
    EXPECT_EQ(*records[0].error, "IMG_1.CR3 : " + transfer::error_text(ENOSPC));
    // This is the French text, so it holds only while the interface language is not English. A
    // test that switches the language has to put it back.
    EXPECT_EQ(transfer::error_text(ENOSPC), "disque plein");
    EXPECT_EQ(names_in(volume->path()), std::vector<std::string>{}) << "no partial copy is left";
}

// Calls copy_into directly, without a job: the same target name is asked for twice, from two
// sources with different contents.
TEST_P(OnVolume, IngestCopyMakesItsFoldersAndNumbersATakenName) {
    VOLUME_OR_SKIP(volume, GetParam());
    TempDir card;
    write(card / "IMG_1.CR3", "first");
    write(card / "other/IMG_1.CR3", "second");
    // Each level is a folder inside the one before, giving 2025/20250314 under the volume's root;
    // neither exists before the first copy.
    const std::vector<std::string> levels{"2025", "20250314"};
    const transfer::PathResult a = transfer::copy_into(card / "IMG_1.CR3", volume->path(), levels, "IMG_1.CR3");
    const transfer::PathResult b = transfer::copy_into(card / "other/IMG_1.CR3", volume->path(), levels, "IMG_1.CR3");
    ASSERT_TRUE(std::holds_alternative<fs::path>(a)) << std::get<std::string>(a);
    ASSERT_TRUE(std::holds_alternative<fs::path>(b)) << std::get<std::string>(b);
    const fs::path dir = *volume / "2025/20250314";
    // The number goes between the stem and the extension, and the returned path names the file
    // really written, not the one asked for.
    EXPECT_EQ(std::get<fs::path>(b), dir / "IMG_1 (1).CR3");
    EXPECT_EQ(read_file(dir / "IMG_1.CR3"), "first");
    EXPECT_EQ(read_file(dir / "IMG_1 (1).CR3"), "second");
    // In byte order the space of "IMG_1 (1)" sorts before the dot of "IMG_1.CR3".
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"IMG_1 (1).CR3", "IMG_1.CR3"})) << "nothing hidden left";
}

// Without this line none of the OnVolume tests would run. It registers each of them twice, under
// names ending in /exFAT and /FAT.
INSTANTIATE_TEST_SUITE_P(Volumes, OnVolume, ::testing::Values(VolumeKind::Exfat, VolumeKind::Fat), kind_name);

// Needs no mounted volume: the decision is a function of the number statfs gives and of the
// mount's type name.
TEST(VolumeNames, TheFileSystemTypeDecidesWhetherWindowsNamesApply) {
    struct Case {
        long statfs_type;
        const char* mount_type;
        bool windows;
    };
    // The number alone cannot decide: the same one comes with "fuse.exfat", where Windows names
    // apply, and with "fuse.sshfs", where they do not. The type name separates them.
    const std::vector<Case> cases = {
        {0x4d44, "vfat", true},           {0x4d44, "msdos", true},
        {0x2011BAB0, "exfat", true},      {0x7366746e, "ntfs3", true},
        {0x65735546, "fuseblk", true},    {0x65735546, "fuse.fusefat", true},
        {0x65735546, "fuse.exfat", true}, {0x65735546, "fuse.sshfs", false},
        {0xEF53, "ext4", false},          {0x01021994, "tmpfs", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(base::windows_names_type(c.statfs_type, c.mount_type), c.windows) << c.mount_type;
}

// The errors cards and external disks give are told in the interface's language, never in the
// system's own English.
TEST(ErrorTexts, TheDisksErrorsAreToldInTheInterfacesLanguage) {
    struct Case {
        int error;
        const char* fr;
        const char* en;
    };
    const Case cases[] = {
        {ENOSPC, "disque plein", "disk full"},
        {EROFS, "volume en lecture seule", "read-only volume"},
        {EPERM, "opération refusée par le système de fichiers", "operation refused by the file system"},
        {EACCES, "accès refusé", "access denied"},
        {EIO, "erreur d'entrée-sortie du disque (support retiré ou défectueux ?)",
         "disk input/output error (medium removed or faulty?)"},
        {ENAMETOOLONG, "nom trop long pour ce volume", "name too long for this volume"},
    };
    // The language is a setting shared by the whole program, so it is saved here and restored
    // after the loop for the tests that run later.
    const bool was = base::english();
    // The checks are EXPECT, not ASSERT: a wrong text must not leave the test before the language
    // is restored.
    for (const Case& c : cases) {
        base::set_english(false);
        EXPECT_EQ(transfer::error_text(c.error), c.fr);
        base::set_english(true);
        EXPECT_EQ(transfer::error_text(c.error), c.en);
    }
    base::set_english(was);
}

}  // namespace

}  // namespace transfer_volume_test
