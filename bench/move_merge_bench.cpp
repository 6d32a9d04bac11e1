// A move of 1,000 rated photos (with their entries) into a folder whose catalogue already holds
// 5,000 entries, beside the same move into an empty folder, in the same run: the destination
// catalogue is merged a batch of photos per write, so its size must cost little (goal: at most
// 1.2 times the move into the empty folder). Beside them, the reference: `mv` of the same files
// into an empty folder followed by `sync` (goal: the move into the empty folder within 3 times).
//
//   VISTRELO_MOVE_BENCH_PHOTOS   photos moved (default 1000)
//   VISTRELO_MOVE_BENCH_ENTRIES  entries already in the full destination (default 5000)
//   VISTRELO_MOVE_BENCH_DIR      folder to work in (default: /var/tmp or the temporary folder)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/channel.hpp"
#include "disk_folder.hpp"
#include "transfer/transfer_worker.hpp"
#include "work/catalog.hpp"

namespace {

namespace fs = std::filesystem;
using bench_disk::env_size;
using bench_disk::seconds_since;

struct Folders {
    fs::path root = bench_disk::work_folder("VISTRELO_MOVE_BENCH_DIR", "vs-move-bench");
    ~Folders() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// A new source folder of `photos` small rated photos, flushed, as the moves find them.
std::vector<transfer::TransferItem> source_photos(const fs::path& root, std::size_t photos) {
    const fs::path src = root / "src";
    fs::remove_all(src);
    fs::create_directories(src);
    std::vector<transfer::TransferItem> items;
    const std::string bytes(16 * 1024, 'x');
    for (std::size_t i = 0; i < photos; ++i) {
        const fs::path p = src / ("IMG_" + std::to_string(10000 + i) + ".JPG");
        std::ofstream(p, std::ios::binary) << bytes;
        transfer::TransferItem item{p, {}};
        item.meta.stars = static_cast<std::uint8_t>(1 + i % 5);
        items.push_back(std::move(item));
    }
    bench_disk::run({"sync"});
    return items;
}

// Seconds of `mv` of the same photos into `dest`, then `sync`.
double mv_into(const fs::path& root, const fs::path& dest, std::size_t photos) {
    std::vector<std::string> args{"mv", "--"};
    for (const transfer::TransferItem& item : source_photos(root, photos)) args.push_back(item.path.string());
    args.push_back(dest.string());
    const auto start = std::chrono::steady_clock::now();
    if (!bench_disk::run(args) || !bench_disk::run({"sync"})) std::fprintf(stderr, "mv or sync failed\n");
    return seconds_since(start);
}

// Seconds to move `photos` small rated photos from a new source folder into `dest`.
double move_into(const fs::path& root, const fs::path& dest, std::size_t photos) {
    std::vector<transfer::TransferItem> items = source_photos(root, photos);
    auto [tx, rx] = base::channel<transfer::JobProgress>();
    transfer::TransferJob job;
    job.progress = std::move(tx);
    job.items = std::move(items);
    job.dest_dir = dest;
    job.cancel = std::make_shared<std::atomic<bool>>(false);
    job.mode = transfer::TransferMode::Move;
    const auto start = std::chrono::steady_clock::now();
    transfer::transfer_worker(std::move(job));
    const double seconds = seconds_since(start);
    while (std::optional<transfer::JobProgress> p = rx.try_recv())
        if (p->error) std::fprintf(stderr, "%s\n", p->error->c_str());
    return seconds;
}

// A destination folder holding `entries` catalogue entries (and no photos of the move's names).
fs::path destination(const fs::path& root, const char* name, std::size_t entries) {
    const fs::path dest = root / name;
    fs::remove_all(dest);
    fs::create_directories(dest);
    base::PathMap<model::ImageMeta> catalog;
    for (std::size_t i = 0; i < entries; ++i) catalog[dest / ("OLD_" + std::to_string(i) + ".CR3")].stars = 3;
    if (!catalog.empty()) work::save_catalog(dest, catalog);
    return dest;
}

void BM_MoveIntoFullFolderAgainstEmpty(benchmark::State& state) {
    const std::size_t photos = env_size("VISTRELO_MOVE_BENCH_PHOTOS", 1000);
    const std::size_t entries = env_size("VISTRELO_MOVE_BENCH_ENTRIES", 5000);
    Folders f;
    for (auto _ : state) {
        // Best of three of each, alternated, so that a busy moment of the machine weighs on neither.
        double empty_s = 1e9, full_s = 1e9, mv_s = 1e9;
        for (int round = 0; round < 3; ++round) {
            empty_s = std::min(empty_s, move_into(f.root, destination(f.root, "empty", 0), photos));
            full_s = std::min(full_s, move_into(f.root, destination(f.root, "full", entries), photos));
            mv_s = std::min(mv_s, mv_into(f.root, destination(f.root, "by_mv", 0), photos));
        }
        state.SetIterationTime(full_s);
        state.counters["photos"] = static_cast<double>(photos);
        state.counters["entries"] = static_cast<double>(entries);
        state.counters["empty_s"] = empty_s;
        state.counters["full_s"] = full_s;
        state.counters["ratio"] = full_s / empty_s;
        state.counters["mv_sync_s"] = mv_s;
        state.counters["ratio_to_mv"] = empty_s / mv_s;
        std::printf("move of %zu photos in %s: into an empty folder %.3f s, into a folder of %zu entries %.3f s, "
                    "ratio %.2f (goal at most 1.2)\n",
                    photos, f.root.c_str(), empty_s, entries, full_s, full_s / empty_s);
        std::printf("  reference mv + sync %.3f s: the move into the empty folder takes %.2f times it (goal at most 3)\n",
                    mv_s, empty_s / mv_s);
    }
}
BENCHMARK(BM_MoveIntoFullFolderAgainstEmpty)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
