#include "ingest/ingest_worker.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "transfer/file_ops.hpp"
#include "work/listing.hpp"
#include "support/names.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace ingest_ingest_worker_test {

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using transfer::JobProgress;

fs::path photos_dir() {
    if (const char* data = std::getenv("VISTRELO_TESTDATA")) return fs::path(data) / "photos";
    return fs::path(__FILE__).parent_path().parent_path().parent_path() / ".." / "shared" / "testdata" / "photos";
}

// Every file under `root` (hidden ones included) with its bytes, by path relative to the root.
std::map<std::string, std::string> tree_of(const fs::path& root) {
    std::map<std::string, std::string> out;
    if (!fs::exists(root)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (!e.is_directory()) out[fs::relative(e.path(), root).generic_string()] = read_file(e.path());
    return out;
}

// A small card: three real photos of 15 June 2024 in two DCIM folders, one JPEG without EXIF,
// and a text file that is no photo.
struct Card {
    Card() {
        const fs::path dcim = dir / "card/DCIM";
        fs::create_directories(dcim / "100CANON");
        fs::create_directories(dcim / "101CANON");
        fs::copy_file(photos_dir() / "DSC_0101.JPG", dcim / "100CANON/DSC_0101.JPG");
        fs::copy_file(photos_dir() / "DSC_0105.JPG", dcim / "100CANON/DSC_0105.JPG");
        fs::copy_file(photos_dir() / "DSC_0107.JPG", dcim / "101CANON/DSC_0107.JPG");
        dir.write("card/DCIM/101CANON/NOEXIF.JPG", "not really a jpeg");
        dir.write("card/DCIM/101CANON/notes.txt", "no photo");
        files = work::walk_supported_files(dcim, work::kUnlimitedDepth);
        work::sort_paths(files);
        before = tree_of(dir / "card");
        for (const fs::path& f : files) times.push_back(fs::last_write_time(f));
    }
    // The sources untouched: the same files, the same bytes, the same times.
    void expect_unchanged() const {
        EXPECT_EQ(tree_of(dir / "card"), before);
        for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(fs::last_write_time(files[i]), times[i]);
    }
    fs::path source(const std::string& relative) const { return dir / "card/DCIM" / relative; }

    TempDir dir;
    std::vector<fs::path> files;
    std::map<std::string, std::string> before;
    std::vector<fs::file_time_type> times;
};

struct Records {
    std::vector<JobProgress> items;
    std::optional<JobProgress> final_record;
};

ingest::IngestJob job_for(const Card& card, const fs::path& dest, base::Sender<JobProgress> tx) {
    ingest::IngestJob job;
    job.progress = std::move(tx);
    job.files = card.files;
    job.dest_root = dest;
    job.subfolder_pattern = "{date}";
    job.name_pattern = "{filename}";
    job.cancel = std::make_shared<std::atomic<bool>>(false);
    return job;
}

// Runs the worker on this thread and collects its records; exactly one final record, last.
Records run(ingest::IngestJob job, base::Receiver<JobProgress>& rx) {
    ingest::ingest_worker(std::move(job));
    Records r;
    while (auto p = rx.try_recv()) {
        EXPECT_FALSE(r.final_record) << "a record after the final one";
        if (p->finished)
            r.final_record = std::move(*p);
        else
            r.items.push_back(std::move(*p));
    }
    EXPECT_TRUE(r.final_record);
    EXPECT_TRUE(rx.disconnected()) << "the worker keeps no sender";
    return r;
}

Records run(const Card& card, const fs::path& dest, const std::optional<fs::path>& backup = std::nullopt,
        const transfer::PlaceOptions& place = {}) {
    auto [tx, rx] = base::channel<JobProgress>();
    ingest::IngestJob job = job_for(card, dest, std::move(tx));
    job.backup_root = backup;
    job.place = place;
    return run(std::move(job), rx);
}

const std::map<std::string, std::string> expected_tree(const Card& card) {
    return {{"20240615/DSC_0101.JPG", read_file(card.source("100CANON/DSC_0101.JPG"))},
            {"20240615/DSC_0105.JPG", read_file(card.source("100CANON/DSC_0105.JPG"))},
            {"20240615/DSC_0107.JPG", read_file(card.source("101CANON/DSC_0107.JPG"))},
            {"{date}/NOEXIF.JPG", "not really a jpeg"}};
}

TEST(IngestWorker, CopiesACardIntoDatedFoldersWithABackupAndReportsEachFile) {
    Card card;
    ASSERT_EQ(card.files.size(), 4u);
    const fs::path dest = card.dir / "photos", backup = card.dir / "backup";
    const Records r = run(card, dest, backup);

    // One identical copy of each photo in each tree, nothing else (no temporary file left).
    EXPECT_EQ(tree_of(dest), expected_tree(card));
    EXPECT_EQ(tree_of(backup), expected_tree(card));
    card.expect_unchanged();

    const char* names[] = {"DSC_0101.JPG", "DSC_0105.JPG", "DSC_0107.JPG", "NOEXIF.JPG"};
    const char* copies[] = {"20240615/DSC_0101.JPG", "20240615/DSC_0105.JPG", "20240615/DSC_0107.JPG",
                            "{date}/NOEXIF.JPG"};
    ASSERT_EQ(r.items.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(r.items[i].name, names[i]);
        EXPECT_EQ(r.items[i].error, std::nullopt);
        EXPECT_EQ(r.items[i].dest, dest / copies[i]);
        EXPECT_EQ(r.items[i].done, i + 1);
        EXPECT_EQ(r.items[i].total, 4u);
    }
    EXPECT_EQ(r.final_record->name, "");
    EXPECT_EQ(r.final_record->done, 4u);
    EXPECT_EQ(r.final_record->total, 4u);
    EXPECT_FALSE(r.final_record->dest);
    EXPECT_FALSE(r.final_record->error);
}

TEST(IngestWorker, NamesFoldersAndSequenceNumbersByPattern) {
    Card card;
    auto [tx, rx] = base::channel<JobProgress>();
    ingest::IngestJob job = job_for(card, card.dir / "out", std::move(tx));
    job.subfolder_pattern = "//{year}/{month}\\{day}//...";
    job.name_pattern = "{seq:3}_{filename}";
    job.seq_start = 4294967295u - 2;  // held at the largest value instead of wrapping
    const Records r = run(std::move(job), rx);
    ASSERT_EQ(r.items.size(), 4u);
    EXPECT_EQ(r.items[0].dest, card.dir / "out/2024/06/15/4294967293_DSC_0101.JPG");
    EXPECT_EQ(r.items[2].dest, card.dir / "out/2024/06/15/4294967295_DSC_0107.JPG");
    EXPECT_EQ(r.items[3].dest, card.dir / "out/{year}/{month}/{day}/4294967295_NOEXIF.JPG");

    // A name pattern that cleans to nothing gives the source's stem; the extension keeps its case.
    TempDir dir;
    const fs::path src = dir.write("in/a.JpG", "x"), bare = dir.write("in/README", "y");
    auto [tx2, rx2] = base::channel<JobProgress>();
    ingest::IngestJob plain;
    plain.progress = std::move(tx2);
    plain.files = {src, bare};
    plain.dest_root = dir / "out";
    plain.name_pattern = "...";
    const Records r2 = run(std::move(plain), rx2);
    ASSERT_EQ(r2.items.size(), 2u);
    EXPECT_EQ(r2.items[0].dest, dir / "out/a.JpG");
    EXPECT_EQ(r2.items[1].dest, dir / "out/README");
}

TEST(IngestWorker, TakenNamesGetTheNextNumberAndAnIdenticalCopyIsNotMadeTwice) {
    Card card;
    const fs::path dest = card.dir / "photos";
    // Another photo of that day already holds the first name.
    card.dir.write("photos/20240615/DSC_0101.JPG", "another photo");
    Records r = run(card, dest);
    ASSERT_EQ(r.items.size(), 4u);
    EXPECT_EQ(r.items[0].dest, dest / "20240615/DSC_0101 (1).JPG");
    EXPECT_EQ(read_file(dest / "20240615/DSC_0101.JPG"), "another photo") << "never replaced";
    auto tree = tree_of(dest);
    EXPECT_EQ(tree.size(), 5u);
    EXPECT_EQ(tree["20240615/DSC_0101 (1).JPG"], read_file(card.source("100CANON/DSC_0101.JPG")));

    // The same card again (an ingest started over after an interruption, or the backup set to
    // the destination itself): each photo keeps its one copy.
    r = run(card, dest);
    EXPECT_EQ(tree_of(dest), tree);
    ASSERT_EQ(r.items.size(), 4u);
    EXPECT_EQ(r.items[0].dest, dest / "20240615/DSC_0101 (1).JPG");
    EXPECT_EQ(r.items[1].dest, dest / "20240615/DSC_0105.JPG");
    for (const auto& item : r.items) EXPECT_FALSE(item.error) << *item.error;

    r = run(card, dest, dest);
    EXPECT_EQ(tree_of(dest), tree);
    ASSERT_EQ(r.items.size(), 4u);
    for (const auto& item : r.items) {
        EXPECT_FALSE(item.dest);
        ASSERT_TRUE(item.error);
        EXPECT_EQ(item.error->rfind(item.name + " : copie principale OK, backup échoué : ", 0), 0u) << *item.error;
    }
    card.expect_unchanged();
}

// The same photo twice on a card (two folders, one name): its second copy is found made by the
// first, also while the second is written ahead of the first one's naming.
TEST(IngestWorker, APhotoTwiceOnTheCardIsCopiedOnce) {
    Card card;
    fs::copy_file(card.source("100CANON/DSC_0101.JPG"), card.source("101CANON/DSC_0101.JPG"));
    std::vector<fs::path> files = {card.source("100CANON/DSC_0101.JPG"), card.source("101CANON/DSC_0101.JPG"),
                                   card.source("100CANON/DSC_0105.JPG")};
    const fs::path dest = card.dir / "photos", backup = card.dir / "backup";
    fs::create_directories(dest);
    fs::create_directories(backup);
    auto [tx, rx] = base::channel<JobProgress>();
    ingest::IngestJob job = job_for(card, dest, std::move(tx));
    job.files = files;
    job.backup_root = backup;
    const Records r = run(std::move(job), rx);
    ASSERT_EQ(r.items.size(), 3u);
    for (const auto& item : r.items) EXPECT_FALSE(item.error) << *item.error;
    EXPECT_EQ(r.items[0].dest, dest / "20240615/DSC_0101.JPG");
    EXPECT_EQ(r.items[1].dest, dest / "20240615/DSC_0101.JPG");
    const std::map<std::string, std::string> expected = {
        {"20240615/DSC_0101.JPG", read_file(card.source("100CANON/DSC_0101.JPG"))},
        {"20240615/DSC_0105.JPG", read_file(card.source("100CANON/DSC_0105.JPG"))}};
    EXPECT_EQ(tree_of(dest), expected);
    EXPECT_EQ(tree_of(backup), expected);
}

// A RAW + JPEG pair arriving where another camera's photo and sidecar hold its stem: both take
// one numbered stem of their own, photo and sidecar numbered alike, and the same card ingested
// again finds them there. A photo whose stem only a sidecar holds (in another letter case, one
// file on a card's file system) is numbered too.
TEST(IngestWorker, APairTakesOneStemThatNoOtherPhotoOrSidecarHas) {
    TempDir dir;
    dir.write("card/DCIM/100CANON/IMG_0001.CR3", "raw one");
    dir.write("card/DCIM/100CANON/IMG_0001.JPG", "jpeg one");
    dir.write("card/DCIM/100CANON/IMG_0002.CR3", "raw two");
    dir.write("photos/IMG_0001.JPG", "another camera");
    dir.write("photos/IMG_0001.xmp", "its sidecar");
    dir.write("photos/img_0002.XMP", "a sidecar without its photo");
    const fs::path dest = dir / "photos";
    const auto ingest_card = [&] {
        auto [tx, rx] = base::channel<JobProgress>();
        ingest::IngestJob job;
        job.progress = std::move(tx);
        job.files = {dir / "card/DCIM/100CANON/IMG_0001.CR3", dir / "card/DCIM/100CANON/IMG_0001.JPG",
                     dir / "card/DCIM/100CANON/IMG_0002.CR3"};
        job.dest_root = dest;
        job.name_pattern = "{filename}";
        return run(std::move(job), rx);
    };
    const std::map<std::string, std::string> wanted{
        {"IMG_0001.JPG", "another camera"},       {"IMG_0001.xmp", "its sidecar"},
        {"IMG_0001 (1).CR3", "raw one"},          {"IMG_0001 (1).JPG", "jpeg one"},
        {"img_0002.XMP", "a sidecar without its photo"}, {"IMG_0002 (1).CR3", "raw two"}};
    for (const char* round : {"first", "again"}) {
        SCOPED_TRACE(round);
        const Records r = ingest_card();
        ASSERT_EQ(r.items.size(), 3u);
        for (const JobProgress& item : r.items) EXPECT_FALSE(item.error) << *item.error;
        EXPECT_EQ(r.items[0].dest, dest / "IMG_0001 (1).CR3");
        EXPECT_EQ(r.items[1].dest, dest / "IMG_0001 (1).JPG");
        EXPECT_EQ(r.items[2].dest, dest / "IMG_0002 (1).CR3");
        EXPECT_EQ(tree_of(dest), wanted);
    }
}

// A folder nothing can be created in, even by root (immutable), for the scope. Not on Windows,
// where a folder's read-only attribute does not stop files being created in it: there it is
// never locked().
class LockedFolder {
public:
    explicit LockedFolder(const fs::path& path) : path_(path) {
        fs::create_directories(path);
#ifndef _WIN32
        if (::geteuid() != 0) {
            fs::permissions(path, fs::perms::owner_read | fs::perms::owner_exec);
            locked_ = true;
            return;
        }
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            locked_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (fd >= 0) ::close(fd);
#endif
    }
    ~LockedFolder() {
        if (!locked_) return;
#ifndef _WIN32
        if (::geteuid() != 0) {
            fs::permissions(path_, fs::perms::owner_all);
            return;
        }
        const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0) ::close(fd);
#endif
    }
    bool locked() const { return locked_; }

private:
    fs::path path_;
    bool locked_ = false;
};

TEST(IngestWorker, FailuresBecomeTheFilesErrorsAndLeaveNoPartialFile) {
    // Every write of a copy fails as on a full disk.
    transfer::FileOps full = transfer::system_file_ops();
    full.write = [](int, std::span<const std::byte>, std::uint64_t) -> std::int64_t { return -ENOSPC; };
    // Every copy reads back other than its source: a byte changed on its way to the device.
    transfer::FileOps altering = transfer::system_file_ops();
    altering.write = [](int fd, std::span<const std::byte> bytes, std::uint64_t offset) -> std::int64_t {
        std::vector<std::byte> changed(bytes.begin(), bytes.end());
        if (!changed.empty()) changed.back() ^= std::byte{1};
        return transfer::system_file_ops().write(fd, changed, offset);
    };

    struct Case {
        const char* what;
        bool lock_dest, lock_backup;
        const transfer::FileOps* ops;
        bool roots_there;  // both roots exist from the start: the copies are written ahead
        bool main_copies;  // the main copies are made
    };
    const Case cases[] = {
        {"read-only destination", true, false, nullptr, false, false},
        {"read-only backup", false, true, nullptr, false, true},
        {"full disk", false, false, &full, false, false},
        {"read-only destination, both roots there", true, false, nullptr, true, false},
        {"read-only backup, both roots there", false, true, nullptr, true, true},
        {"full disk, both roots there", false, false, &full, true, false},
        {"copies read back altered, both roots there", false, false, &altering, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Card card;
        const fs::path dest = card.dir / "photos", backup = card.dir / "backup";
        if (c.roots_there) {
            fs::create_directories(dest);
            fs::create_directories(backup);
        }
        std::optional<LockedFolder> locked;
        if (c.lock_dest) locked.emplace(dest);
        if (c.lock_backup) locked.emplace(backup);
        if (locked && !locked->locked()) GTEST_SKIP() << "cannot make a folder read-only here";
        transfer::PlaceOptions place;
        place.ops = c.ops;

        const Records r = run(card, dest, backup, place);
        ASSERT_EQ(r.items.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            const JobProgress& item = r.items[i];
            EXPECT_FALSE(item.dest);
            ASSERT_TRUE(item.error);
            EXPECT_EQ(item.error->rfind(item.name + " : ", 0), 0u) << *item.error;
            EXPECT_EQ(item.error->find("copie principale OK, backup échoué : ") != std::string::npos,
                      c.main_copies) << *item.error;
            EXPECT_EQ(item.done, i + 1);
        }
        EXPECT_EQ(r.final_record->done, 4u);
        // No file at all but the main copies when they could be made.
        const std::map<std::string, std::string> none;
        EXPECT_EQ(tree_of(dest), c.main_copies ? expected_tree(card) : none);
        EXPECT_TRUE(tree_of(backup).empty());
        card.expect_unchanged();
    }
}

// A card's file whose name is not valid UTF-8 is named in its record and in its error line as
// the interface names it, each stray byte as U+FFFD: the user can tell which file failed.
TEST(IngestWorker, AFileWhoseNameIsNotUtf8IsNamedInItsErrorLine) {
    NAMES_ARE_BYTES_OR_SKIP();
    transfer::FileOps full = transfer::system_file_ops();
    full.write = [](int, std::span<const std::byte>, std::uint64_t) -> std::int64_t { return -ENOSPC; };
    TempDir dir;
    const fs::path source = dir.write("card/DCIM/100CANON/IMG_\xff.JPG", read_file(photos_dir() / "DSC_0101.JPG"));
    auto [tx, rx] = base::channel<JobProgress>();
    ingest::IngestJob job;
    job.progress = std::move(tx);
    job.files = {source};
    job.dest_root = dir / "photos";
    job.name_pattern = "{filename}";
    job.place.ops = &full;
    const Records r = run(std::move(job), rx);
    ASSERT_EQ(r.items.size(), 1u);
    const std::string shown = "IMG_\xEF\xBF\xBD.JPG";
    EXPECT_EQ(r.items[0].name, shown);
    ASSERT_TRUE(r.items[0].error);
    EXPECT_EQ(r.items[0].error->rfind(shown + " : ", 0), 0u) << *r.items[0].error;
    EXPECT_TRUE(fs::exists(source));
}

TEST(IngestWorker, CancelStopsBeforeTheNextFile) {
    Card card;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    int sent = 0;
    // The flag goes up while the second file's record is being sent.
    auto [tx, rx] = base::channel<JobProgress>([&] {
        if (++sent == 2) cancel->store(true);
    });
    ingest::IngestJob job = job_for(card, card.dir / "photos", std::move(tx));
    job.cancel = cancel;
    const Records r = run(std::move(job), rx);
    ASSERT_EQ(r.items.size(), 2u);
    EXPECT_EQ(r.final_record->done, 2u);
    EXPECT_EQ(r.final_record->total, 4u);
    EXPECT_EQ(tree_of(card.dir / "photos").size(), 2u) << "the copies made stay";

    // Nothing to copy: only the final record.
    auto [tx2, rx2] = base::channel<JobProgress>();
    ingest::IngestJob empty;
    empty.progress = std::move(tx2);
    empty.dest_root = card.dir / "none";
    const Records r2 = run(std::move(empty), rx2);
    EXPECT_TRUE(r2.items.empty());
    EXPECT_EQ(r2.final_record->done, 0u);
    EXPECT_EQ(r2.final_record->total, 0u);
    EXPECT_FALSE(fs::exists(card.dir / "none"));
}

}  // namespace

// The hidden copies a killed ingest left in the dated folders go with the next ingest that writes
// there, the stale ones only: a younger one may be another instance's copy at work.
TEST(IngestWorker, StaleHiddenCopiesOfTheFoldersWrittenIntoAreRemoved) {
    Card card;
    const fs::path dest = card.dir / "photos", backup = card.dir / "backup";
    const auto now = fs::file_time_type::clock::now();
    struct Left {
        fs::path path;
        std::chrono::minutes age;
        bool stays;
    };
    const Left left[] = {
        {dest / "20240615/.vs_place_dead-1.part", std::chrono::minutes(11), false},
        {backup / "20240615/.vs_place_dead-2.part", std::chrono::minutes(60), false},
        {dest / "20240615/.vs_place_live-3.part", std::chrono::minutes(0), true},
        {dest / "20240615/.vs_place_live-4.part", std::chrono::minutes(9), true},
        {dest / "19990101/.vs_place_dead-5.part", std::chrono::minutes(60), true},  // not written into
    };
    for (const Left& l : left) {
        fs::create_directories(l.path.parent_path());
        card.dir.write(fs::relative(l.path, card.dir.path()).string(), "part");
        fs::last_write_time(l.path, now - l.age);
    }
    const Records r = run(card, dest, backup);
    ASSERT_EQ(r.items.size(), 4u);
    for (const Left& l : left) EXPECT_EQ(fs::exists(l.path), l.stays) << l.path;
}

}  // namespace ingest_ingest_worker_test
