// The verified copy (written to a hidden file, flushed, read back from the device and compared,
// then renamed into place) against `cp` followed by `sync`, measured in the same run over the
// same files: by default 2 GB of 25 MB files on a disk folder (never the memory file system),
// then 256 MB of them onto an exFAT image mounted through exfat-fuse as a card reader shows it
// (skipped, saying why, where the machine cannot mount it).
//
//   VISTRELO_COPY_BENCH_MB       total size in MB (default 2048)
//   VISTRELO_COPY_BENCH_EXFAT_MB total size in MB onto exFAT (default 256)
//   VISTRELO_COPY_BENCH_FILE_MB  size of each file in MB (default 25)
//   VISTRELO_COPY_BENCH_DIR      folder to work in (default: /var/tmp or the temporary folder)
//
// The sources are flushed and dropped from the page cache before each of the two runs, so both
// read them from the device; each run's copies are removed and flushed before the next.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "disk_folder.hpp"
#include "support/volume.hpp"
#include "transfer/placement.hpp"

namespace {

namespace fs = std::filesystem;
using bench_disk::env_size;
using bench_disk::flush_and_forget;
using bench_disk::run;
using bench_disk::seconds_since;

struct Shoot {
    fs::path root = bench_disk::work_folder("VISTRELO_COPY_BENCH_DIR", "vs-copy-bench");
    std::vector<fs::path> files;
    std::size_t bytes = 0;

    Shoot(std::size_t total_mb, std::size_t file_mb) {
        fs::create_directory(root / "card");
        const std::size_t file_bytes = file_mb << 20;
        std::vector<std::uint64_t> block(file_bytes / 8 + 1);
        std::mt19937_64 rng(42);
        for (std::size_t i = 0; (i + 1) * file_mb <= total_mb || i == 0; ++i) {
            for (auto& w : block) w = rng();
            const fs::path p = root / "card" / ("IMG_" + std::to_string(1000 + i) + ".CR3");
            std::FILE* f = std::fopen(p.c_str(), "wb");
            if (!f || std::fwrite(block.data(), 1, file_bytes, f) != file_bytes || std::fclose(f) != 0)
                throw std::runtime_error("cannot write " + p.string());
            files.push_back(p);
            bytes += file_bytes;
        }
    }
    ~Shoot() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // An empty destination folder under `base` (the shoot's own folder by default), the
    // sources out of the page cache.
    fs::path fresh_destination(const fs::path& base = {}) {
        const fs::path out = (base.empty() ? root : base) / "out";
        std::error_code ec;
        fs::remove_all(out, ec);
        ::sync();
        for (const fs::path& f : files) flush_and_forget(f);
        fs::create_directory(out);
        return out;
    }
};

// Copies the shoot into `base` with cp + sync, then with the verified copy, and prints both.
void compare(benchmark::State& state, Shoot& shoot, const fs::path& base, const char* where) {
    // cp, then sync: the system's own copy, made durable.
    fs::path out = shoot.fresh_destination(base);
    std::vector<std::string> cp{"cp", "--"};
    for (const fs::path& f : shoot.files) cp.push_back(f.string());
    cp.push_back(out.string());
    auto start = std::chrono::steady_clock::now();
    if (!run(cp) || !run({"sync"})) {
        state.SkipWithError("cp or sync failed");
        return;
    }
    const double cp_seconds = seconds_since(start);

    out = shoot.fresh_destination(base);
    start = std::chrono::steady_clock::now();
    for (const fs::path& f : shoot.files) {
        if (auto error = transfer::move_or_copy(f, out / f.filename(), false)) {
            state.SkipWithError(error->c_str());
            return;
        }
    }
    const double verified_seconds = seconds_since(start);
    state.SetIterationTime(verified_seconds);

    const double mb = static_cast<double>(shoot.bytes) / (1 << 20);
    state.counters["files"] = static_cast<double>(shoot.files.size());
    state.counters["MB"] = mb;
    state.counters["cp_sync_s"] = cp_seconds;
    state.counters["verified_s"] = verified_seconds;
    state.counters["cp_sync_MBps"] = mb / cp_seconds;
    state.counters["verified_MBps"] = mb / verified_seconds;
    state.counters["ratio"] = verified_seconds / cp_seconds;
    std::printf("%zu files, %.0f MB onto %s: cp + sync %.2f s (%.0f MB/s), verified copy %.2f s (%.0f MB/s), "
                "ratio %.2f (goal at most 1.5)\n",
                shoot.files.size(), mb, where, cp_seconds, mb / cp_seconds, verified_seconds, mb / verified_seconds,
                verified_seconds / cp_seconds);
}

void BM_VerifiedCopyAgainstCpSync(benchmark::State& state) {
    const std::size_t total_mb = env_size("VISTRELO_COPY_BENCH_MB", 2048);
    const std::size_t file_mb = env_size("VISTRELO_COPY_BENCH_FILE_MB", 25);
    Shoot shoot(total_mb, file_mb);
    for (auto _ : state) compare(state, shoot, {}, shoot.root.c_str());
}
BENCHMARK(BM_VerifiedCopyAgainstCpSync)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_VerifiedCopyAgainstCpSyncOntoExfat(benchmark::State& state) {
    const std::size_t total_mb = env_size("VISTRELO_COPY_BENCH_EXFAT_MB", 256);
    const std::size_t file_mb = env_size("VISTRELO_COPY_BENCH_FILE_MB", 25);
    Shoot shoot(total_mb, file_mb);
    std::string why;
    // Room for one copy at a time, and the file system's own.
    auto volume = testing_support::MountedVolume::make(testing_support::VolumeKind::Exfat, why,
                                                       shoot.bytes / (1 << 20) + 64);
    if (!volume) {
        std::printf("NOT RUN onto exFAT: %s\n", why.c_str());
        state.SkipWithError(("exFAT volume: " + why).c_str());
        return;
    }
    const std::string where = "exFAT (" + volume->fstype() + ")";
    for (auto _ : state) compare(state, shoot, volume->path(), where.c_str());
}
BENCHMARK(BM_VerifiedCopyAgainstCpSyncOntoExfat)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
