// Batch rename of a folder of small photos: the plan (names and conflict checks) and the run
// (journal, two renames per photo through hidden names, flushes), against a plain rename(2)
// loop over the same number of files, measured in the same run on a disk folder.
//
//   VISTRELO_RENAME_BENCH_FILES  number of photos (default 5000)
//   VISTRELO_RENAME_BENCH_DIR    folder to work in (default: /var/tmp or the temporary folder)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "disk_folder.hpp"
#include "transfer/rename.hpp"

namespace {

namespace fs = std::filesystem;
using bench_disk::env_size;
using bench_disk::seconds_since;

std::string numbered(const char* prefix, std::size_t i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%05zu.JPG", prefix, i);
    return buf;
}

void BM_RenameAgainstRenameLoop(benchmark::State& state) {
    const std::size_t count = env_size("VISTRELO_RENAME_BENCH_FILES", 5000);
    const fs::path root = bench_disk::work_folder("VISTRELO_RENAME_BENCH_DIR", "vs-rename-bench");
    std::vector<transfer::RenameInput> inputs;
    for (std::size_t i = 0; i < count; ++i) {
        const fs::path p = root / numbered("IMG_", i);
        std::FILE* f = std::fopen(p.c_str(), "wb");
        if (!f || std::fputs("small photo", f) < 0 || std::fclose(f) != 0) throw std::runtime_error("cannot write " + p.string());
        inputs.push_back({p, std::nullopt, 0});
    }
    ::sync();
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        transfer::RenamePlan plan = transfer::plan_rename(inputs, "R_{seq:5}", 1);
        const double plan_seconds = seconds_since(start);
        if (plan.conflicts != 0) {
            state.SkipWithError("the plan has conflicts");
            break;
        }

        auto [tx, rx] = base::channel<transfer::JobProgress>();
        transfer::RenameJob job;
        job.progress = std::move(tx);
        job.items = std::move(plan.items);
        job.entries.resize(count);
        start = std::chrono::steady_clock::now();
        transfer::rename_worker(std::move(job));
        transfer::finish_rename_journal(root);
        const double run_seconds = seconds_since(start);
        std::size_t failed = 0;
        while (auto p = rx.try_recv())
            if (p->error) ++failed;
        if (failed) {
            state.SkipWithError("some renames failed");
            break;
        }

        // The reference: one rename(2) per file over the same files.
        start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < count; ++i) {
            const fs::path from = root / numbered("R_", i + 1);
            const fs::path to = root / numbered("P_", i);
            if (::rename(from.c_str(), to.c_str()) != 0) throw std::runtime_error("rename failed");
        }
        const double loop_seconds = seconds_since(start);
        state.SetIterationTime(run_seconds);
        state.counters["files"] = static_cast<double>(count);
        state.counters["plan_ms"] = plan_seconds * 1e3;
        state.counters["run_ms"] = run_seconds * 1e3;
        state.counters["rename_loop_ms"] = loop_seconds * 1e3;
        std::printf("%zu photos in %s: plan %.1f ms, run %.1f ms (journal, 2 renames per photo), plain rename(2) "
                    "loop %.1f ms, run / loop %.2f\n",
                    count, root.c_str(), plan_seconds * 1e3, run_seconds * 1e3, loop_seconds * 1e3,
                    run_seconds / loop_seconds);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}
BENCHMARK(BM_RenameAgainstRenameLoop)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
