// The copy / move / export job: the tree it leaves, its records (one per photo, then the final
// one), sidecars that follow their photo's name without ever replacing or stealing one,
// catalogue entries that are in the destination before a moved photo leaves, an unreadable
// destination catalogue left alone, exports written exclusively, cancelling between photos, and
// a move's flushes made a batch of photos at a time.
#include "transfer/transfer_worker.hpp"

#include <gtest/gtest.h>


#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "base/file_id.hpp"
#include "decoder/decode.hpp"
#include "decoder/jpeg_codec.hpp"
#include "support/fs_calls.hpp"
#include "support/temp_dir.hpp"
#include "transfer/move_journal.hpp"
#include "work/catalog.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace transfer_transfer_worker_test {

namespace {

namespace fs = std::filesystem;
using testing_support::names_in;
using testing_support::read_file;
using testing_support::TempDir;
using transfer::JobProgress;
using transfer::TransferItem;
using transfer::TransferJob;
using transfer::TransferMode;

// Runs a job on this thread and returns every record it sent. `after_send` runs on each send.
std::vector<JobProgress> run(TransferJob job, std::function<void()> after_send = {}) {
    auto [tx, rx] = base::channel<JobProgress>(std::move(after_send));
    job.progress = std::move(tx);
    if (!job.cancel) job.cancel = std::make_shared<std::atomic<bool>>(false);
    transfer::transfer_worker(std::move(job));
    std::vector<JobProgress> out;
    while (std::optional<JobProgress> p = rx.try_recv()) out.push_back(std::move(*p));
    return out;
}

// A photo of a job whose catalogue entry has the given rating (0: an empty entry).
TransferItem item(const fs::path& photo, std::uint8_t stars) {
    TransferItem out{photo, {}};
    out.meta.stars = stars;
    return out;
}

TransferJob job_of(TransferMode mode, const fs::path& dest, std::vector<TransferItem> items) {
    TransferJob job;
    job.mode = mode;
    job.dest_dir = dest;
    job.items = std::move(items);
    return job;
}

std::size_t error_count(const std::vector<JobProgress>& records) {
    std::size_t n = 0;
    for (const JobProgress& r : records) n += r.error ? 1 : 0;
    return n;
}

// The record stream of a job over `n` photos that all succeeded.
void expect_all_succeeded(const std::vector<JobProgress>& records, const std::vector<TransferItem>& items) {
    ASSERT_EQ(records.size(), items.size() + 1);
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(items[i].path.string());
        EXPECT_FALSE(records[i].error) << *records[i].error;
        EXPECT_EQ(records[i].dest, items[i].path) << "the source photo's own path";
        EXPECT_TRUE(records[i].created);
        EXPECT_EQ(records[i].name, items[i].path.filename().string());
        EXPECT_EQ(records[i].done, i + 1);
        EXPECT_EQ(records[i].total, items.size());
        EXPECT_FALSE(records[i].finished);
    }
    const JobProgress& last = records.back();
    EXPECT_TRUE(last.finished);
    EXPECT_TRUE(last.name.empty());
    EXPECT_FALSE(last.error);
    EXPECT_FALSE(last.dest);
    EXPECT_EQ(last.done, items.size());
}

TEST(TransferWorker, CopyTakesSidecarsAndNonEmptyEntriesUnderTheNumberedName) {
    TempDir src, dst;
    src.write("IMG_1.CR3", "raw one");
    src.write("IMG_1.xmp", "sidecar one");
    src.write("IMG_2.JPG", "jpeg two");
    dst.write("IMG_1.CR3", "someone else");
    const std::vector<TransferItem> items = {item(src / "IMG_1.CR3", 3),
                                             {src / "IMG_2.JPG", {}}};
    TransferJob job = job_of(TransferMode::Copy, dst.path(), items);
    const std::vector<JobProgress> records = run(std::move(job));

    expect_all_succeeded(records, items);
    EXPECT_EQ(records[0].created, dst / "IMG_1 (1).CR3");
    EXPECT_EQ(records[1].created, dst / "IMG_2.JPG");
    EXPECT_EQ(names_in(dst.path()), (std::vector<std::string>{".vistrelo.json", "IMG_1 (1).CR3", "IMG_1 (1).xmp",
                                                              "IMG_1.CR3", "IMG_2.JPG"}));
    EXPECT_EQ(read_file(dst / "IMG_1.CR3"), "someone else");
    EXPECT_EQ(read_file(dst / "IMG_1 (1).CR3"), "raw one");
    EXPECT_EQ(read_file(dst / "IMG_1 (1).xmp"), "sidecar one");
    EXPECT_EQ(names_in(src.path()), (std::vector<std::string>{"IMG_1.CR3", "IMG_1.xmp", "IMG_2.JPG"}));
    const auto catalog = work::load_catalog(dst.path());
    ASSERT_EQ(catalog.size(), 1u) << "an empty entry is not written";
    EXPECT_EQ(catalog.at(dst / "IMG_1 (1).CR3").stars, 3);
}

TEST(TransferWorker, ATakenSidecarNameNumbersThePhotoSoThatBothNamesAreFree) {
    for (TransferMode mode : {TransferMode::Copy, TransferMode::Move}) {
        SCOPED_TRACE(static_cast<int>(mode));
        TempDir src, dst;
        src.write("IMG_1.CR3", "raw");
        src.write("IMG_1.xmp", "mine");
        dst.write("IMG_1.xmp", "another photo's");
        const std::vector<TransferItem> items = {{src / "IMG_1.CR3", {}}};
        const std::vector<JobProgress> records = run(job_of(mode, dst.path(), items));
        expect_all_succeeded(records, items);
        EXPECT_EQ(names_in(dst.path()), (std::vector<std::string>{"IMG_1 (1).CR3", "IMG_1 (1).xmp", "IMG_1.xmp"}));
        EXPECT_EQ(read_file(dst / "IMG_1.xmp"), "another photo's");
        EXPECT_EQ(read_file(dst / "IMG_1 (1).xmp"), "mine");
        // A move leaves the list of the photos it took out, for the application to remove.
        EXPECT_EQ(names_in(src.path()).size(), mode == TransferMode::Move ? 1u : 2u);
    }
}

TEST(TransferWorker, MoveCopiesASidecarStillSharedAndMovesItWithTheLastOfThePair) {
    TempDir src, dst;
    src.write("IMG_1.CR3", "raw");
    src.write("IMG_1.JPG", "jpeg");
    src.write("IMG_1.xmp", "shared");
    src.write("IMG_2.CR3", "raw two");
    src.write("IMG_2.xmp", "two");

    // One of the pair moves: the JPEG that stays keeps its sidecar.
    const std::vector<TransferItem> first = {item(src / "IMG_1.CR3", 2),
                                             item(src / "IMG_2.CR3", 4)};
    expect_all_succeeded(run(job_of(TransferMode::Move, dst.path(), first)), first);
    EXPECT_EQ(names_in(src.path()), (std::vector<std::string>{".vistrelo-moved-out", "IMG_1.JPG", "IMG_1.xmp"}));
    EXPECT_EQ(read_file(src / "IMG_1.xmp"), "shared");
    EXPECT_EQ(names_in(dst.path()),
              (std::vector<std::string>{".vistrelo.json", "IMG_1.CR3", "IMG_1.xmp", "IMG_2.CR3", "IMG_2.xmp"}));
    auto catalog = work::load_catalog(dst.path());
    EXPECT_EQ(catalog.at(dst / "IMG_1.CR3").stars, 2);
    EXPECT_EQ(catalog.at(dst / "IMG_2.CR3").stars, 4);

    // Both halves of a pair in one job: they stay together beside one sidecar.
    TempDir src2, dst2;
    src2.write("P.CR3", "raw");
    src2.write("P.JPG", "jpeg");
    src2.write("P.xmp", "pair");
    const std::vector<TransferItem> pair = {{src2 / "P.CR3", {}}, {src2 / "P.JPG", {}}};
    expect_all_succeeded(run(job_of(TransferMode::Move, dst2.path(), pair)), pair);
    EXPECT_EQ(names_in(src2.path()), std::vector<std::string>{".vistrelo-moved-out"});
    EXPECT_EQ(names_in(dst2.path()), (std::vector<std::string>{"P.CR3", "P.JPG", "P.xmp"}));
    EXPECT_EQ(read_file(dst2 / "P.xmp"), "pair");
}

TEST(TransferWorker, MovedEntryIsOnDiskBeforeThePhotoLeavesAndASidecarFailureFailsTheItem) {
    TempDir src, dst;
    src.write("IMG_1.CR3", "raw");
    src.write("IMG_1.xmp", "sidecar");
    transfer::FileOps ops = transfer::system_file_ops();
    const fs::path photo = src / "IMG_1.CR3";
    bool entry_there_at_rename = false;
    bool photo_renamed = false;
    ops.rename_new = [&, base = ops.rename_new](const fs::path& from, const fs::path& to) {
        if (from == photo) {
            photo_renamed = true;
            entry_there_at_rename = work::load_catalog(dst.path()).contains(dst / "IMG_1.CR3");
        }
        return base(from, to);
    };
    TransferJob job = job_of(TransferMode::Move, dst.path(), {item(photo, 5)});
    job.place.ops = &ops;
    const std::vector<JobProgress> records = run(std::move(job));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_FALSE(records[0].error);
    EXPECT_TRUE(photo_renamed);
    EXPECT_TRUE(entry_there_at_rename) << "the entry must reach the destination catalogue first";

    // The sidecar cannot be placed: the photo stays where it was and the item fails.
    TempDir src2, dst2;
    src2.write("IMG_1.CR3", "raw");
    src2.write("IMG_1.xmp", "sidecar");
    transfer::FileOps failing = transfer::system_file_ops();
    failing.rename_new = [base = failing.rename_new](const fs::path& from, const fs::path& to) {
        if (to.extension() == ".xmp") return -EIO;
        return base(from, to);
    };
    for (TransferMode mode : {TransferMode::Copy, TransferMode::Move}) {
        SCOPED_TRACE(static_cast<int>(mode));
        TransferJob j = job_of(mode, dst2.path(), {item(src2 / "IMG_1.CR3", 1)});
        j.place.ops = &failing;
        const std::vector<JobProgress> r = run(std::move(j));
        ASSERT_EQ(r.size(), 2u);
        ASSERT_TRUE(r[0].error);
        EXPECT_FALSE(r[0].dest);
        // A move lists its batch's photos as moved out before the first leaves; one that stays
        // keeps its entry all the same (only listed photos no longer there lose theirs).
        std::vector<std::string> left = names_in(src2.path());
        if (mode == TransferMode::Move) std::erase(left, ".vistrelo-moved-out");
        EXPECT_EQ(left, (std::vector<std::string>{"IMG_1.CR3", "IMG_1.xmp"}));
        EXPECT_TRUE(names_in(dst2.path()).empty()) << "nothing of the item is left in the destination";
    }
}

// Across devices (the rename refused with EXDEV): the journal is on disk before the copy, the
// entry reaches the destination catalogue before the source is deleted, and the journal is gone
// at the end.
TEST(TransferWorker, MoveAcrossDevicesIsJournalledAndMergesBeforeTheSourceGoes) {
    TempDir src, dst;
    src.write("IMG_1.CR3", "raw");
    src.write("IMG_1.xmp", "sidecar");
    const fs::path photo = src / "IMG_1.CR3", dest = dst / "IMG_1.CR3";
    transfer::FileOps ops = transfer::system_file_ops();
    bool journal_at_copy = false, entry_at_delete = false, deleted = false;
    ops.rename_new = [&, base = ops.rename_new](const fs::path& from, const fs::path& to) {
        if (from == photo) return -EXDEV;
        if (to == dest) journal_at_copy = fs::exists(transfer::move_journal_path(src.path()));
        return base(from, to);
    };
    ops.unlink = [&, base = ops.unlink](const fs::path& p) {
        if (p == photo) {
            deleted = true;
            entry_at_delete = work::load_catalog(dst.path()).contains(dest);
        }
        return base(p);
    };
    TransferJob job = job_of(TransferMode::Move, dst.path(), {item(photo, 5)});
    job.place.ops = &ops;
    const std::vector<JobProgress> records = run(std::move(job));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_FALSE(records[0].error);
    EXPECT_TRUE(journal_at_copy);
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(entry_at_delete) << "the entry must be in the destination catalogue before the source goes";
    EXPECT_EQ(names_in(src.path()), std::vector<std::string>{".vistrelo-moved-out"}) << "the journal goes at the end of the job";
    EXPECT_EQ(read_file(dest), "raw");
    EXPECT_EQ(read_file(dst / "IMG_1.xmp"), "sidecar");
}

TEST(TransferWorker, UnreadableDestinationCatalogueIsLeftAloneWithOneError) {
    const std::string garbage = "{\"entries\": [not json";
    for (TransferMode mode : {TransferMode::Copy, TransferMode::Move}) {
        SCOPED_TRACE(static_cast<int>(mode));
        TempDir src, dst;
        src.write("a.jpg", "a");
        src.write("b.jpg", "b");
        dst.write(".vistrelo.json", garbage);
        const std::vector<TransferItem> items = {item(src / "a.jpg", 1),
                                                 item(src / "b.jpg", 2)};
        const std::vector<JobProgress> records = run(job_of(mode, dst.path(), items));
        EXPECT_EQ(error_count(records), 1u);
        ASSERT_FALSE(records.empty());
        EXPECT_TRUE(records.back().finished);
        EXPECT_EQ(records.back().error, std::string(transfer::unreadable_catalog_text()));
        EXPECT_EQ(read_file(dst / ".vistrelo.json"), garbage);
        if (mode == TransferMode::Copy) {
            EXPECT_EQ(names_in(dst.path()), (std::vector<std::string>{".vistrelo.json", "a.jpg", "b.jpg"}));
        } else {
            // Moving would take the photos away from the only catalogue that holds their entries.
            EXPECT_EQ(records.size(), 1u);
            EXPECT_EQ(names_in(src.path()), (std::vector<std::string>{"a.jpg", "b.jpg"}));
            EXPECT_EQ(names_in(dst.path()), (std::vector<std::string>{".vistrelo.json"}));
        }
    }
}

TEST(TransferWorker, RefusedItemsTouchNothing) {
    TempDir src;
    src.write("a.jpg", "a");
    // A move into the photo's own folder.
    std::vector<JobProgress> r =
        run(job_of(TransferMode::Move, src.path(), {item(src / "a.jpg", 1)}));
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].error, std::string("a.jpg : ") + transfer::move_into_own_folder_text());
    // The ingest kind.
    TempDir dst;
    r = run(job_of(TransferMode::Ingest, dst.path(), {{src / "a.jpg", {}}, {src / "a.jpg", {}}}));
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1].error, std::string("a.jpg : ") + transfer::kIngestRefused);
    EXPECT_EQ(r[2].done, 2u);
    EXPECT_EQ(names_in(src.path()), (std::vector<std::string>{"a.jpg"}));
    EXPECT_TRUE(names_in(dst.path()).empty());
}

std::string small_jpeg(std::uint32_t w, std::uint32_t h) {
    decoder::PixelImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
        img.pixels[i] = static_cast<std::uint8_t>(i * 7);
        img.pixels[i + 1] = 90;
        img.pixels[i + 2] = 200;
        img.pixels[i + 3] = 255;
    }
    auto bytes = std::get<std::vector<std::uint8_t>>(decoder::encode_jpeg_rgb(img, 90));
    return std::string(bytes.begin(), bytes.end());
}

TEST(TransferWorker, ExportWritesNewFilesOnlyAndNumbersATakenOrLinkedName) {
    TempDir src, dst;
    src.write("a.jpg", small_jpeg(40, 20));
    src.write("b.JPG", small_jpeg(12, 30));
    std::error_code linked;
    fs::create_symlink(dst / "nowhere.jpg", dst / "a.jpg", linked);
#ifdef _WIN32
    // Windows makes symbolic links only with a privilege or in developer mode.
    if (linked) GTEST_SKIP() << "no symbolic link can be made here: " << linked.message();
#endif
    ASSERT_FALSE(linked) << linked.message();
    const std::vector<TransferItem> items = {item(src / "a.jpg", 4), {src / "b.JPG", {}}};
    TransferJob job = job_of(TransferMode::ExportJpeg, dst.path(), items);
    job.max_long_edge = 16;
    job.quality = 80;
    const std::vector<JobProgress> records = run(std::move(job));
    expect_all_succeeded(records, items);
    EXPECT_EQ(records[0].created, dst / "a (1).jpg");
    EXPECT_EQ(records[1].created, dst / "b.jpg");
    EXPECT_EQ(names_in(dst.path()), (std::vector<std::string>{"a (1).jpg", "a.jpg", "b.jpg"}));
    EXPECT_FALSE(fs::exists(dst / "nowhere.jpg")) << "the link is not followed";
    EXPECT_TRUE(fs::is_symlink(dst / "a.jpg"));
    const auto a = std::get<decoder::PixelImage>(decoder::decode_photo(dst / "a (1).jpg", true));
    EXPECT_EQ(a.width, 16u);
    EXPECT_EQ(a.height, 8u);
    const auto b = std::get<decoder::PixelImage>(decoder::decode_photo(dst / "b.jpg", true));
    EXPECT_EQ(b.width, 6u);
    EXPECT_EQ(b.height, 16u);

    // A write that fails leaves nothing behind, hidden or not.
    TempDir dst2;
    transfer::FileOps failing = transfer::system_file_ops();
    failing.write = [](int, std::span<const std::byte>, std::uint64_t) -> std::int64_t { return -ENOSPC; };
    TransferJob j = job_of(TransferMode::ExportJpeg, dst2.path(), {{src / "a.jpg", {}}});
    j.place.ops = &failing;
    const std::vector<JobProgress> r = run(std::move(j));
    ASSERT_EQ(r.size(), 2u);
    EXPECT_TRUE(r[0].error);
    EXPECT_TRUE(names_in(dst2.path()).empty());
}

TEST(TransferWorker, ExportSizeFitsTheLongEdgeAndLeavesAPhotoWithinItAsDecoded) {
    struct Case {
        std::uint32_t w, h, limit;
        std::optional<decoder::ImageSize> size;
    };
    const Case cases[] = {
        {6000, 4000, 2048, decoder::ImageSize{2048, 1365}},  // 4000 × 2048 / 6000 = 1365.33
        {4000, 6000, 2048, decoder::ImageSize{1365, 2048}},
        {6000, 4000, 1024, decoder::ImageSize{1024, 683}},   // 682.67
        {3000, 2001, 2000, decoder::ImageSize{2000, 1334}},  // 1334.0
        {6000, 4000, 0, std::nullopt},                        // no limit: the decoded size
        {2048, 1000, 2048, std::nullopt},                     // exactly at the limit: not resampled
        {1000, 2048, 2048, std::nullopt},
        {2049, 1000, 2048, decoder::ImageSize{2048, 1000}},  // 999.51
        {9000, 2, 512, decoder::ImageSize{512, 1}},          // never below one pixel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " at " + std::to_string(c.limit));
        EXPECT_EQ(transfer::export_size(c.w, c.h, c.limit), c.size);
    }
}

// A photo stored on its side with an orientation tag is exported upright: the same pixels as
// the same picture stored upright, at its upright size, reduced or not.
TEST(TransferWorker, ExportedPixelsAreUpright) {
    const char* data = std::getenv("VISTRELO_TESTDATA");
    ASSERT_TRUE(data) << "VISTRELO_TESTDATA is not set";
    const fs::path photos = fs::path(data) / "photos";
    const fs::path upright = photos / "DSC_0105.JPG", turned = photos / "DSC_0106.JPG";  // 451 × 300; 300 × 451 tagged 6
    for (std::uint32_t limit : {0u, 451u, 200u}) {
        SCOPED_TRACE(limit);
        TempDir dst;
        TransferJob job = job_of(TransferMode::ExportJpeg, dst.path(), {{upright, {}}, {turned, {}}});
        job.max_long_edge = limit;
        job.quality = 95;
        const std::vector<JobProgress> records = run(std::move(job));
        ASSERT_EQ(records.size(), 3u);
        ASSERT_TRUE(records[0].created && records[1].created);
        const auto a = std::get<decoder::PixelImage>(decoder::decode_photo(*records[0].created, true));
        const auto b = std::get<decoder::PixelImage>(decoder::decode_photo(*records[1].created, true));
        const decoder::ImageSize want = limit == 200 ? decoder::ImageSize{200, 133} : decoder::ImageSize{451, 300};
        EXPECT_EQ(decoder::ImageSize(a.width, a.height), want);
        ASSERT_EQ(decoder::ImageSize(b.width, b.height), want);
        // Both went through the same encoder; the turned one must show the same picture.
        double diff = 0;
        for (std::size_t i = 0; i < a.pixels.size(); ++i) diff += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
        EXPECT_LT(diff / static_cast<double>(a.pixels.size()), 8.0);
    }
}

TEST(TransferWorker, CancelStopsBetweenPhotosAndKeepsTheEntriesOfThoseDone) {
    TempDir src, dst;
    std::vector<TransferItem> items;
    for (int i = 0; i < 4; ++i) {
        const std::string name = "p" + std::to_string(i) + ".jpg";
        src.write(name, name);
        items.push_back(item(src / name, static_cast<std::uint8_t>(i + 1)));
    }
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    TransferJob job = job_of(TransferMode::Move, dst.path(), items);
    job.cancel = cancel;
    // The flag is set as the first photo is renamed: the job reads it before the next one.
    transfer::FileOps ops = transfer::system_file_ops();
    ops.rename_new = [cancel, base = ops.rename_new](const fs::path& from, const fs::path& to) {
        if (from.filename() == "p0.jpg") cancel->store(true);
        return base(from, to);
    };
    job.place.ops = &ops;
    const std::vector<JobProgress> records = run(std::move(job));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].dest, items[0].path);
    EXPECT_TRUE(records[1].finished);
    EXPECT_EQ(records[1].done, 1u);
    EXPECT_EQ(records[1].total, 4u);
    EXPECT_EQ(names_in(dst.path()), (std::vector<std::string>{".vistrelo.json", "p0.jpg"}));
    EXPECT_EQ(names_in(src.path()), (std::vector<std::string>{".vistrelo-moved-out", "p1.jpg", "p2.jpg", "p3.jpg"}));
    EXPECT_EQ(work::load_catalog(dst.path()).at(dst / "p0.jpg").stars, 1);
}

// A move within one disk flushes its folders a batch of photos at a time, not once a photo, and a
// photo's record goes out only once a flush of the destination has followed its rename (the
// application drops the photo from its folder on that record).
TEST(TransferWorker, AMoveFlushesABatchAtATimeAndSendsEachRecordAfterItsPhotoIsFlushed) {
    FS_CALLS_COUNTED_OR_SKIP();
    constexpr std::size_t kPhotos = 200;
    TempDir root;
    const fs::path src = root / "shoot", dst = root / "archive";
    fs::create_directories(src);
    fs::create_directories(dst);
    std::vector<TransferItem> items;
    for (std::size_t i = 0; i < kPhotos; ++i) {
        const std::string name = "IMG_" + std::to_string(1000 + i) + ".jpg";
        root.write("shoot/" + name, name);
        items.push_back(item(src / name, static_cast<std::uint8_t>(1 + i % 5)));
    }
    transfer::FileOps ops = transfer::system_file_ops();
    std::size_t renamed = 0, flushed = 0, sent = 0, early = 0;
    std::set<int> dest_folders;
    ops.rename_new = [&, base = ops.rename_new](const fs::path& from, const fs::path& to) {
        const int rc = base(from, to);
        if (rc == 0) ++renamed;
        return rc;
    };
    ops.open_folder = [&, base = ops.open_folder](const fs::path& p) {
        const int fd = base(p);
        if (fd >= 0 && p == dst) dest_folders.insert(fd);
        return fd;
    };
    ops.sync = [&, base = ops.sync](int fd) {
        const int rc = base(fd);
        if (dest_folders.contains(fd)) flushed = renamed;
        return rc;
    };
    ops.close = [&, base = ops.close](int fd) {
        dest_folders.erase(fd);
        return base(fd);
    };
    TransferJob job = job_of(TransferMode::Move, dst, items);
    job.place.ops = &ops;
    std::size_t flushes = 0;
    std::vector<JobProgress> records;
    {
        testing_support::FsCallCount count;
        // The records come in item order; the last one sent is the final record.
        records = run(std::move(job), [&] {
            if (++sent <= kPhotos && sent > flushed) ++early;
        });
        flushes = count.flushes();
    }
    ASSERT_EQ(records.size(), kPhotos + 1);
    for (std::size_t i = 0; i < kPhotos; ++i) EXPECT_FALSE(records[i].error) << *records[i].error;
    EXPECT_EQ(renamed, kPhotos);
    EXPECT_EQ(early, 0u) << "records sent before their photo's rename was flushed";
    EXPECT_LT(flushes, kPhotos / 2) << "a move of " << kPhotos << " renames flushed " << flushes << " times";
    EXPECT_EQ(work::load_catalog(dst).size(), kPhotos);
}

// A copy, move or export cleans the stale hidden copies a killed job left in its destination,
// never a younger one (another instance may be copying there).
TEST(TransferWorker, StaleHiddenCopiesOfTheDestinationAreRemovedYoungerOnesKept) {
    for (const TransferMode mode : {TransferMode::Copy, TransferMode::Move, TransferMode::ExportJpeg}) {
        SCOPED_TRACE(static_cast<int>(mode));
        TempDir src, dst;
        const fs::path photo = src.write("p.jpg", "photo");
        const fs::path stale = dst.write(".vs_place_dead.part", "left by a kill");
        const fs::path live = dst.write(".vs_place_live.part", "at work");
        fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::minutes(11));
        fs::last_write_time(live, fs::file_time_type::clock::now() - std::chrono::minutes(9));
        run(job_of(mode, dst.path(), {item(photo, 0)}));
        EXPECT_FALSE(fs::exists(stale));
        EXPECT_TRUE(fs::exists(live));
    }
}

}  // namespace

namespace {

// A photo placed beside a sidecar that is not its own would read it: that name counts as taken,
// whether or not the photo brings a sidecar along.
TEST(TransferWorker, APhotoIsNeverPlacedBesideASidecarThatIsNotItsOwn) {
    struct Case {
        TransferMode mode;
        bool own_sidecar;
        bool include_sidecars;
    };
    for (const Case c : {Case{TransferMode::Copy, false, true}, Case{TransferMode::Move, false, true},
                         Case{TransferMode::Copy, false, false}, Case{TransferMode::Move, true, false}}) {
        SCOPED_TRACE(static_cast<int>(c.mode) * 10 + c.own_sidecar * 2 + c.include_sidecars);
        TempDir src, dst;
        src.write("IMG_1.JPG", "jpeg");
        if (c.own_sidecar) src.write("IMG_1.xmp", "mine");
        dst.write("IMG_1.xmp", "another photo's");
        TransferJob job = job_of(c.mode, dst.path(), {{src / "IMG_1.JPG", {}}});
        job.include_sidecars = c.include_sidecars;
        const std::vector<JobProgress> records = run(std::move(job));
        ASSERT_EQ(records.size(), 2u);
        EXPECT_FALSE(records[0].error);
        EXPECT_EQ(records[0].created, dst / "IMG_1 (1).JPG");
        EXPECT_EQ(read_file(dst / "IMG_1.xmp"), "another photo's");
    }
}

// The second photo of a pair joins the sidecar copy made for the first; the source sidecar goes
// only while it still equals that copy. Changed in between, both stay and the item says so.
TEST(TransferWorker, APairsSourceSidecarGoesOnlyWhileItEqualsItsCopy) {
    TempDir src, dst;
    src.write("P.CR3", "raw");
    src.write("P.JPG", "jpeg");
    src.write("P.xmp", "pair");
    transfer::FileOps ops = transfer::system_file_ops();
    ops.rename_new = [&, base = ops.rename_new](const fs::path& from, const fs::path& to) {
        if (from == src / "P.JPG") std::ofstream(src / "P.xmp") << "saved since";
        return base(from, to);
    };
    TransferJob job = job_of(TransferMode::Move, dst.path(), {item(src / "P.CR3", 1), item(src / "P.JPG", 1)});
    job.place.ops = &ops;
    const std::vector<JobProgress> records = run(std::move(job));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_FALSE(records[0].error);
    ASSERT_TRUE(records[1].error) << "the sidecar left behind is reported";
    EXPECT_EQ(records[1].dest, src / "P.JPG") << "the photo itself moved";
    EXPECT_EQ(names_in(src.path()), (std::vector<std::string>{".vistrelo-moved-out", "P.xmp"}));
    EXPECT_EQ(read_file(src / "P.xmp"), "saved since");
    EXPECT_EQ(read_file(dst / "P.xmp"), "pair");
}

// The destination catalogue is read afresh before each write: an entry saved there by someone
// else during the job stays. Its writes come a batch at a time, not once per photo.
TEST(TransferWorker, DestinationCatalogueKeepsWhatWasSavedThereAndIsWrittenInBatches) {
    for (TransferMode mode : {TransferMode::Copy, TransferMode::Move}) {
        SCOPED_TRACE(static_cast<int>(mode));
        TempDir src, dst;
        dst.write("mine.jpg", "the user's");
        std::vector<TransferItem> items;
        for (int i = 0; i < 60; ++i) {
            const std::string name = "p" + std::to_string(i) + ".jpg";
            items.push_back(item(src.write(name, name), 1 + i % 5));
        }
        transfer::FileOps ops = transfer::system_file_ops();
        std::set<std::uint64_t> catalogues_seen;
        int placed = 0;
        ops.rename_new = [&, base = ops.rename_new](const fs::path& from, const fs::path& to) {
            if (to.parent_path() == dst.path() && to.extension() == ".jpg") {
                if (++placed == 3) {
                    // The user rates a photo of the destination; the app saves it there.
                    base::PathMap<model::ImageMeta> entries = work::load_catalog(dst.path());
                    entries[dst / "mine.jpg"].stars = 4;
                    EXPECT_EQ(work::save_catalog(dst.path(), entries), "");
                }
                if (const auto id = base::file_id(dst / ".vistrelo.json")) catalogues_seen.insert(id->inode);
            }
            return base(from, to);
        };
        TransferJob job = job_of(mode, dst.path(), items);
        job.place.ops = &ops;
        expect_all_succeeded(run(std::move(job)), items);
        const auto catalog = work::load_catalog(dst.path());
        ASSERT_TRUE(catalog.contains(dst / "mine.jpg")) << "the rating saved during the job was reverted";
        EXPECT_EQ(catalog.at(dst / "mine.jpg").stars, 4);
        for (const TransferItem& i : items) EXPECT_EQ(catalog.at(dst.path() / i.path.filename()).stars, i.meta.stars);
        // Each write replaces the file (a new inode): one per photo would show 60 of them. The
        // batches grow with the disk's pace, so a slow machine (a sanitizer build) sees more
        // of them than a fast one, yet far fewer than one a photo.
        EXPECT_LT(catalogues_seen.size(), 30u);
    }
}

// Settles the move journal of `src` without a message, then finds the entries of `kept` in the
// catalogue of `dst` and those of `dropped` gone.
void expect_recovered_entries(const fs::path& src, const fs::path& dst, std::initializer_list<const char*> kept,
                              std::initializer_list<const char*> dropped) {
    const transfer::RecoveredMove r = transfer::recover_move_journal(src);
    EXPECT_TRUE(r.messages.empty());
    const auto after = work::load_catalog(dst);
    for (const char* n : kept) EXPECT_TRUE(after.contains(dst / n)) << n << " lost its entry";
    for (const char* n : dropped) EXPECT_FALSE(after.contains(dst / n)) << n << " keeps an entry written ahead";
}

// Entries a move merged ahead of photos that a kill kept from arriving go at the next opening
// of the source folder; those of photos that did arrive stay.
TEST(TransferWorker, RecoveryTakesBackEntriesMergedAheadOfPhotosThatNeverCame) {
    TempDir src, dst;
    src.write("b.jpg", "b");
    dst.write("a.jpg", "a");
    base::PathMap<model::ImageMeta> entries;
    for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) entries[dst / n].stars = 2;
    ASSERT_EQ(work::save_catalog(dst.path(), entries), "");
    transfer::MoveJournal j;
    j.photo = "b.jpg";
    j.dest_dir = dst.path();
    j.dest = "b.jpg";
    j.merge = true;
    j.entry.stars = 2;
    // Names alone, as a journal of an earlier version gave them.
    for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) j.ahead.emplace_back().dest = n;
    ASSERT_FALSE(transfer::write_move_journal(src.path(), j, transfer::system_file_ops()));
    expect_recovered_entries(src.path(), dst.path(), {"a.jpg"}, {"b.jpg", "c.jpg"});
    EXPECT_EQ(names_in(src.path()), std::vector<std::string>{"b.jpg"});
}

// The destination goes away in the middle of a move (a card pulled): the entries written ahead of
// the photos still to come cannot be taken back, so the journal stays, and the source folder's
// next opening (the card back) takes them back, keeping the entry of the photo that did arrive.
TEST(TransferWorker, EntriesWrittenAheadThatCannotBeTakenBackKeepTheJournal) {
    TempDir src, dst, away;
    std::vector<TransferItem> items;
    for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) items.push_back(item(src.write(n, n), 2));
    const fs::path gone = away / "dst";
    transfer::FileOps ops = transfer::system_file_ops();
    ops.rename_new = [&, base = ops.rename_new](const fs::path& from, const fs::path& to) {
        if (from == src / "b.jpg") fs::rename(dst.path(), gone);
        return base(from, to);
    };
    TransferJob job = job_of(TransferMode::Move, dst.path(), items);
    job.place.ops = &ops;
    const std::vector<JobProgress> records = run(std::move(job));
    // b and c, and the final record: the destination catalogue could not be written.
    EXPECT_EQ(error_count(records), 3u);
    EXPECT_TRUE(fs::exists(transfer::move_journal_path(src.path())))
        << "the journal went while the destination still holds entries of photos that never came";

    fs::rename(gone, dst.path());
    expect_recovered_entries(src.path(), dst.path(), {"a.jpg"}, {"b.jpg", "c.jpg"});
    EXPECT_FALSE(fs::exists(transfer::move_journal_path(src.path())));
    EXPECT_EQ(names_in(src.path()), (std::vector<std::string>{".vistrelo-moved-out", "b.jpg", "c.jpg"}));
}

// After a kill, an entry written ahead stays only with the photo it was written for: a moved
// photo keeps it; another file standing under the name (with its source still in place, or with
// other bytes than the source had) does not inherit it.
TEST(TransferWorker, RecoveryKeepsAnEntryWrittenAheadOnlyWithItsOwnPhoto) {
    TempDir src, dst;
    const fs::path a = src.write("a.jpg", "photo a");
    const fs::path c = src.write("c.jpg", "photo c");
    const fs::path d = src.write("d.jpg", "photo d");
    transfer::MoveJournal j;
    j.photo = "c.jpg";
    j.dest_dir = dst.path();
    j.dest = "c.jpg";
    j.merge = true;
    j.entry.stars = 2;
    for (const fs::path& p : {a, c, d}) j.ahead.push_back(transfer::ahead_entry(p, dst.path() / p.filename()));
    fs::rename(a, dst / "a.jpg");        // moved before the kill
    dst.write("c.jpg", "someone else's c");  // c never left; another file took its name
    fs::remove(d);                       // d is gone from the source...
    dst.write("d.jpg", "other bytes");   // ...and what stands under its name is not it
    base::PathMap<model::ImageMeta> entries;
    for (const char* n : {"a.jpg", "c.jpg", "d.jpg"}) entries[dst / n].stars = 2;
    ASSERT_EQ(work::save_catalog(dst.path(), entries), "");
    ASSERT_FALSE(transfer::write_move_journal(src.path(), j, transfer::system_file_ops()));

    const transfer::RecoveredMove r = transfer::recover_move_journal(src.path());
    EXPECT_TRUE(r.messages.empty());
    const auto after = work::load_catalog(dst.path());
    EXPECT_TRUE(after.contains(dst / "a.jpg")) << "the moved photo lost its entry";
    EXPECT_FALSE(after.contains(dst / "c.jpg")) << "another file inherits the entry written for c";
    EXPECT_FALSE(after.contains(dst / "d.jpg")) << "another file inherits the entry written for d";
    EXPECT_EQ(names_in(dst.path()), (std::vector<std::string>{".vistrelo.json", "a.jpg", "c.jpg", "d.jpg"}));
    EXPECT_FALSE(fs::exists(transfer::move_journal_path(src.path())));
}

}  // namespace

}  // namespace transfer_transfer_worker_test
