// Scrolling the grid of a 20,000-photo folder from the top to the bottom and back in headless
// frames, with the eight decode threads running a fake decoder that makes 384 × 256 thumbnails
// (about 1 ms each) and reloads served by the same decoder. Counters:
// - texture_peak_MiB / texture_end_MiB: bytes of live thumbnail and preview textures (width ×
//   height × 4 of every live handle), the memory the GPU would hold; the headless backend itself
//   keeps no pixels, so this is counted from the handles;
// - live_textures_peak: the context's count of live textures;
// - rss_peak_MiB: the process's peak resident memory during the scenario (decoded images in the
//   channels, the application's state);
// - frames: frames drawn until every thumbnail was made.
// Argument 1 runs with the thumbnail texture budget, 0 without a budget (every thumbnail kept).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "bench_app.hpp"
#include "app/frame/previews.hpp"
#include "app/core/settings.hpp"
#include "shell/headless.hpp"
#include "work/decode_threads.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kPhotos = 20000;
constexpr std::size_t kInView = 24;  // 6 rows of 4 cells
constexpr std::uint32_t kThumbW = 384, kThumbH = 256;

fs::path make_temp_dir() {
    std::string tmpl = (fs::temp_directory_path() / "vs-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

// Peak resident memory since the last reset, in KiB (VmHWM).
std::size_t peak_rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::size_t>(usage.ru_maxrss);
}

double thread_cpu_us() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

void reset_peak_rss() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

std::variant<decoder::PixelImage, std::string> fake_thumbnail(const fs::path&) {
    std::this_thread::sleep_for(std::chrono::microseconds(1000));
    return decoder::PixelImage{kThumbW, kThumbH, std::vector<std::uint8_t>(std::size_t{kThumbW} * kThumbH * 4, 128)};
}

std::size_t texture_bytes(const app::App& a) {
    std::size_t bytes = app::live_thumbnail_bytes(a);
    for (const auto& [path, entry] : a.preview_cache.entries)
        bytes += std::size_t(entry.texture.width()) * std::size_t(entry.texture.height()) * 4;
    return bytes;
}

void BM_ScrollLargeFolder(benchmark::State& state) {
    const bool budget = state.range(0) != 0;
    const fs::path profile = make_temp_dir();
    ::setenv("LOCALAPPDATA", profile.c_str(), 1);
    std::size_t texture_peak = 0, texture_end = 0, live_peak = 0, frames = 0, rss_peak = 0;
    for (auto _ : state) {
        orva::shell::Headless h(1400, 900);
        auto& a = bench_app::create(h);
        h.frames(2);
        reset_peak_rss();

        // The folder as App::open_folder leaves it, with the fake decoder in the threads.
        for (std::size_t i = 0; i < kPhotos; ++i)
            a.folder_photos.push_back(fs::path("/bench/shoot") / ("IMG_" + std::to_string(100000 + i) + ".JPG"));
        a.rebuild_displayed();
        a.outstanding_thumbnails = a.displayed.size();
        a.current_index = 0;
        a.thumbnail_loader = fake_thumbnail;
        if (!budget) a.thumbnail_budget_bytes = std::numeric_limits<std::size_t>::max();
        auto queue = std::make_shared<work::DecodeQueue>();
        queue->replace_jobs(a.displayed);
        a.decode_queue = queue;
        const orva::shell::Waker waker = h.context().waker();
        auto [tx, rx] = base::channel<work::DecodeResult>([waker] { waker.wake(); });
        a.thumbnail_receiver = std::move(rx);
        work::start_decode_threads(queue, tx, fake_thumbnail);
        tx.reset();

        auto sample = [&] {
            h.frame();
            ++frames;
            texture_peak = std::max(texture_peak, texture_bytes(a));
            live_peak = std::max(live_peak, h.context().live_textures());
        };
        // Down a screen per frame, then back up, then on until every thumbnail is made.
        for (std::size_t first = 0; first + kInView <= kPhotos; first += kInView) {
            queue->set_visible_range(first, first + kInView);
            sample();
        }
        for (std::size_t first = kPhotos - kInView;; first -= std::min(first, kInView)) {
            queue->set_visible_range(first, first + kInView);
            sample();
            if (first == 0) break;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while ((a.outstanding_thumbnails != 0 || !a.thumbnail_budget.reloading.empty()) &&
               std::chrono::steady_clock::now() < deadline) {
            sample();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        texture_end = texture_bytes(a);
        rss_peak = peak_rss_kib();
        queue->stop();
        if (a.outstanding_thumbnails != 0) state.SkipWithError("thumbnails still missing after the scroll");
        h.exit();
    }
    std::error_code ec;
    fs::remove_all(profile, ec);
    constexpr double kMiB = 1024.0 * 1024.0;
    state.counters["texture_peak_MiB"] = static_cast<double>(texture_peak) / kMiB;
    state.counters["texture_end_MiB"] = static_cast<double>(texture_end) / kMiB;
    state.counters["live_textures_peak"] = static_cast<double>(live_peak);
    state.counters["rss_peak_MiB"] = static_cast<double>(rss_peak) / 1024.0;
    state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_ScrollLargeFolder)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One budget step of the frame in a 20,000-photo folder whose thumbnails are all made (most of
// them released), the view moving a screen per step: the UI-thread cost the budget adds to a
// frame while scrolling.
void BM_ThumbnailBudgetStep(benchmark::State& state) {
    const fs::path profile = make_temp_dir();
    ::setenv("LOCALAPPDATA", profile.c_str(), 1);
    {
        orva::shell::Headless h(1400, 900);
        auto& a = bench_app::create(h);
        for (std::size_t i = 0; i < kPhotos; ++i)
            a.folder_photos.push_back(fs::path("/bench/shoot") / ("IMG_" + std::to_string(100000 + i) + ".JPG"));
        a.rebuild_displayed();
        a.current_index = 0;
        a.thumbnail_loader = [](const fs::path&) -> std::variant<decoder::PixelImage, std::string> {
            return decoder::PixelImage{kThumbW, kThumbH, std::vector<std::uint8_t>(std::size_t{kThumbW} * kThumbH * 4)};
        };
        auto queue = std::make_shared<work::DecodeQueue>();
        a.decode_queue = queue;
        const orva::shell::RgbaImage img{int(kThumbW), int(kThumbH), {}};
        for (const fs::path& p : a.displayed) a.thumbnails[p] = h.context().load_texture("t", img);
        app::keep_thumbnail_budget(a, h.context());
        std::size_t first = 0;
        double in_step_us = 0;
        std::size_t steps = 0;
        for (auto _ : state) {
            first = (first + kInView) % (kPhotos - kInView);
            queue->set_visible_range(first, first + kInView);
            const double start = thread_cpu_us();
            app::keep_thumbnail_budget(a, h.context());
            in_step_us += thread_cpu_us() - start;
            ++steps;
        }
        // CPU time of the step on the UI thread alone, without the reloads that run meanwhile
        // on the pool.
        state.counters["step_cpu_us"] = in_step_us / double(steps);
        state.counters["live_MiB"] = static_cast<double>(app::live_thumbnail_bytes(a)) / (1024.0 * 1024.0);
        h.exit();
    }
    std::error_code ec;
    fs::remove_all(profile, ec);
}
BENCHMARK(BM_ThumbnailBudgetStep)->Unit(benchmark::kMicrosecond);

}  // namespace
