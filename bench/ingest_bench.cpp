// An ingest with backup (each file's EXIF date read, named by the patterns, copied verified into
// the main tree and again into the backup tree) against `cp` of the same files into two folders
// followed by `sync`, measured in the same run: by default 1,000 files of 2 MB on a disk folder.
//
//   VISTRELO_INGEST_BENCH_FILES    number of files (default 1000)
//   VISTRELO_INGEST_BENCH_FILE_KB  size of each file in KB (default 2048)
//   VISTRELO_INGEST_BENCH_DIR      folder to work in (default: /var/tmp or the temporary folder)
//
// Each file is a JPEG head with an EXIF capture date followed by distinct random bytes. The
// sources are flushed and dropped from the page cache before each run, so both read them from
// the device; the copies of one run are removed and flushed before the next.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/channel.hpp"
#include "disk_folder.hpp"
#include "ingest/ingest_worker.hpp"
#include "transfer/job.hpp"

namespace {

namespace fs = std::filesystem;
using bench_disk::seconds_since;

// SOI and an APP1 block holding a TIFF header, IFD0 with the Exif IFD pointer, and the Exif IFD
// with DateTimeOriginal: enough for the capture date, which names the day's folder.
std::vector<std::uint8_t> exif_head(int day) {
    std::vector<std::uint8_t> tiff = {'I', 'I', 0x2A, 0, 8, 0, 0, 0,
                                      1, 0, 0x69, 0x87, 4, 0, 1, 0, 0, 0, 26, 0, 0, 0, 0, 0, 0, 0,
                                      1, 0, 0x03, 0x90, 2, 0, 20, 0, 0, 0, 44, 0, 0, 0, 0, 0, 0, 0};
    char date[32];
    std::snprintf(date, sizeof date, "2026:06:%02d 10:00:00", day);
    tiff.insert(tiff.end(), date, date + 20);
    const std::size_t length = 2 + 6 + tiff.size();
    std::vector<std::uint8_t> head = {0xFF, 0xD8, 0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8),
                                      static_cast<std::uint8_t>(length & 0xff), 'E', 'x', 'i', 'f', 0, 0};
    head.insert(head.end(), tiff.begin(), tiff.end());
    return head;
}

struct Card {
    fs::path root = bench_disk::work_folder("VISTRELO_INGEST_BENCH_DIR", "vs-ingest-bench");
    std::vector<fs::path> files;
    std::size_t bytes = 0;

    Card(std::size_t count, std::size_t file_kb) {
        const fs::path dcim = root / "card" / "DCIM" / "100CANON";
        fs::create_directories(dcim);
        const std::size_t file_bytes = file_kb << 10;
        std::vector<std::uint64_t> noise(file_bytes / 8 + 1);
        std::mt19937_64 rng(42);
        for (std::size_t i = 0; i < count; ++i) {
            std::vector<std::uint8_t> head = exif_head(1 + static_cast<int>(i * 3 / count));  // three days
            for (auto& w : noise) w = rng();
            char name[32];
            std::snprintf(name, sizeof name, "IMG_%04zu.JPG", i + 1);
            const fs::path p = dcim / name;
            std::FILE* f = std::fopen(p.c_str(), "wb");
            const std::size_t rest = file_bytes > head.size() + 2 ? file_bytes - head.size() - 2 : 0;
            const std::uint8_t eoi[2] = {0xFF, 0xD9};
            if (!f || std::fwrite(head.data(), 1, head.size(), f) != head.size() ||
                std::fwrite(noise.data(), 1, rest, f) != rest || std::fwrite(eoi, 1, 2, f) != 2 || std::fclose(f) != 0)
                throw std::runtime_error("cannot write " + p.string());
            files.push_back(p);
            bytes += head.size() + rest + 2;
        }
    }
    ~Card() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Empty main and backup folders, the sources out of the page cache.
    void fresh_destinations() {
        std::error_code ec;
        fs::remove_all(main(), ec);
        fs::remove_all(backup(), ec);
        ::sync();
        for (const fs::path& f : files) bench_disk::flush_and_forget(f);
        fs::create_directory(main());
        fs::create_directory(backup());
    }
    fs::path main() const { return root / "photos"; }
    fs::path backup() const { return root / "backup"; }
};

void BM_IngestWithBackupAgainstCpTwiceSync(benchmark::State& state) {
    const std::size_t count = bench_disk::env_size("VISTRELO_INGEST_BENCH_FILES", 1000);
    const std::size_t file_kb = bench_disk::env_size("VISTRELO_INGEST_BENCH_FILE_KB", 2048);
    Card card(count, file_kb);
    for (auto _ : state) {
        // cp into each folder, then sync: the system's own copies, made durable.
        card.fresh_destinations();
        auto start = std::chrono::steady_clock::now();
        for (const fs::path& out : {card.main(), card.backup()}) {
            std::vector<std::string> cp{"cp", "--"};
            for (const fs::path& f : card.files) cp.push_back(f.string());
            cp.push_back(out.string());
            if (!bench_disk::run(cp)) {
                state.SkipWithError("cp failed");
                return;
            }
        }
        if (!bench_disk::run({"sync"})) {
            state.SkipWithError("sync failed");
            return;
        }
        const double cp_seconds = seconds_since(start);

        card.fresh_destinations();
        auto [tx, rx] = base::channel<transfer::JobProgress>();
        ingest::IngestJob job;
        job.progress = std::move(tx);
        job.files = card.files;
        job.dest_root = card.main();
        job.subfolder_pattern = "{date}";
        job.name_pattern = "{filename}";
        job.backup_root = card.backup();
        job.cancel = std::make_shared<std::atomic<bool>>(false);
        start = std::chrono::steady_clock::now();
        ingest::ingest_worker(std::move(job));
        const double ingest_seconds = seconds_since(start);
        state.SetIterationTime(ingest_seconds);

        std::size_t errors = 0, records = 0;
        std::string first_error;
        while (auto p = rx.try_recv()) {
            if (p->finished) continue;
            ++records;
            if (p->error && errors++ == 0) first_error = *p->error;
        }
        if (errors != 0 || records != count) {
            state.SkipWithError(("ingest errors: " + std::to_string(errors) + ", first: " + first_error).c_str());
            return;
        }

        const double mb = static_cast<double>(card.bytes) / (1 << 20);
        state.counters["files"] = static_cast<double>(count);
        state.counters["MB"] = mb;
        state.counters["cp2_sync_s"] = cp_seconds;
        state.counters["ingest_s"] = ingest_seconds;
        state.counters["files_per_s"] = static_cast<double>(count) / ingest_seconds;
        state.counters["ratio"] = ingest_seconds / cp_seconds;
        std::printf("%zu files, %.0f MB in %s: cp into two folders + sync %.2f s, ingest with backup %.2f s "
                    "(%.0f files/s, %.0f MB/s of source), ratio %.2f\n",
                    count, mb, card.root.c_str(), cp_seconds, ingest_seconds, count / ingest_seconds,
                    mb / ingest_seconds, ingest_seconds / cp_seconds);
    }
}
BENCHMARK(BM_IngestWithBackupAgainstCpTwiceSync)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
