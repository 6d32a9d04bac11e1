// The copy / move / export job: the tree it leaves, its records (one per photo, then the final
// one), sidecars that follow their photo's name without ever replacing or stealing one,
// catalogue entries that are in the destination before a moved photo leaves, an unreadable
// destination catalogue left alone, exports written exclusively, and cancelling between photos.
#include "transfer/transfer_worker.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "decoder/decode.hpp"
#include "decoder/jpeg_codec.hpp"
#include "support/temp_dir.hpp"
#include "transfer/move_journal.hpp"
#include "work/catalog.hpp"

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
        EXPECT_EQ(names_in(src.path()).size(), mode == TransferMode::Move ? 0u : 2u);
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
    EXPECT_EQ(names_in(src.path()), (std::vector<std::string>{"IMG_1.JPG", "IMG_1.xmp"}));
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
    EXPECT_TRUE(names_in(src2.path()).empty());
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
        EXPECT_EQ(names_in(src2.path()), (std::vector<std::string>{"IMG_1.CR3", "IMG_1.xmp"}));
        EXPECT_TRUE(names_in(dst2.path()).empty()) << "nothing of the item is left in the destination";
    }
}

// Across devices (the rename refused with EXDEV): the journal is on disk before the copy, the
// entry reaches the destination catalogue only once the checked copy is under its final name and
// before the source is deleted, and the journal is gone at the end.
TEST(TransferWorker, MoveAcrossDevicesIsJournalledAndMergesOnlyOnceTheCopyIsInPlace) {
    TempDir src, dst;
    src.write("IMG_1.CR3", "raw");
    src.write("IMG_1.xmp", "sidecar");
    const fs::path photo = src / "IMG_1.CR3", dest = dst / "IMG_1.CR3";
    transfer::FileOps ops = transfer::system_file_ops();
    bool journal_at_copy = false, entry_at_placing = true, entry_at_delete = false, deleted = false;
    ops.rename_new = [&, base = ops.rename_new](const fs::path& from, const fs::path& to) {
        if (from == photo) return -EXDEV;
        if (to == dest) {
            journal_at_copy = fs::exists(transfer::move_journal_path(src.path()));
            entry_at_placing = work::load_catalog(dst.path()).contains(dest);
        }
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
    EXPECT_FALSE(entry_at_placing) << "an entry merged before its photo is there is an orphan after a kill";
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(entry_at_delete) << "the entry must be in the destination catalogue before the source goes";
    EXPECT_TRUE(names_in(src.path()).empty()) << "the journal goes at the end of the job";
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
        EXPECT_EQ(records.back().error, std::string(transfer::kUnreadableCatalog));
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
    EXPECT_EQ(r[0].error, std::string("a.jpg : ") + transfer::kMoveIntoOwnFolder);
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
    ASSERT_EQ(::symlink((dst / "nowhere.jpg").c_str(), (dst / "a.jpg").c_str()), 0);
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
    // The flag is set as the first record goes out, while the job is between photos.
    const std::vector<JobProgress> records = run(std::move(job), [cancel] { cancel->store(true); });
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].dest, items[0].path);
    EXPECT_TRUE(records[1].finished);
    EXPECT_EQ(records[1].done, 1u);
    EXPECT_EQ(records[1].total, 4u);
    EXPECT_EQ(names_in(dst.path()), (std::vector<std::string>{".vistrelo.json", "p0.jpg"}));
    EXPECT_EQ(names_in(src.path()), (std::vector<std::string>{"p1.jpg", "p2.jpg", "p3.jpg"}));
    EXPECT_EQ(work::load_catalog(dst.path()).at(dst / "p0.jpg").stars, 1);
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
