// Opening a folder of 30 JPEGs of 6000 × 4000 straight from a card: no EXIF thumbnail in them and
// an empty thumbnail disk cache, so every thumbnail is a DCT-scaled decode of the whole stream on
// the decode threads. The time reported is from App::open_folder until the UI thread has taken in
// the thumbnail of every photo in view in the grid (goal: under 0.8 s on 8 cores). The
// application runs in headless frames paced at 60 Hz, as a vsynced window would draw them while
// thumbnails are on their way (the UI thread sleeps between frames instead of spinning on a
// core the decoders need). Counters:
// - first_thumbnail_ms: until the first thumbnail was taken in;
// - all_thumbnails_ms: until all 30 were;
// - in_view: grid cells in view (the photos the reported time waits for);
// - frames: frames drawn until all 30 were taken in;
// - file_MiB: mean size of the generated JPEGs.
//
// The photos (a smooth sky over textured ground, with sensor noise; quality 90, 4:2:0, about
// 8 MB each, as a camera writes them) are generated once per run in a temporary folder, before
// any timing; they stay in the page cache, so the figure is decoding, not disk. Each iteration has a new LOCALAPPDATA
// profile, hence an empty disk cache.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "bench_app.hpp"
#include "app/core/settings.hpp"
#include "camera_photo.hpp"
#include "shell/headless.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPhotos = 30;
constexpr auto kFramePeriod = std::chrono::microseconds(16667);

// The generated folder, written once (eight photos at a time) and removed at exit.
struct Shoot : bench_photos::Shoot {
    double mean_mib = 0;

    Shoot() : bench_photos::Shoot("vs-thumbnails-bench", kPhotos, 4000) {
        std::uintmax_t bytes = 0;
        for (const auto& e : fs::directory_iterator(dir)) bytes += e.file_size();
        mean_mib = double(bytes) / kPhotos / (1024.0 * 1024.0);
    }
};

const Shoot& shoot() {
    static const Shoot s;
    return s;
}

struct Timings {
    double first_s = 0, view_s = 0, all_s = 0;
    std::size_t in_view = 0, frames = 0, errors = 0;
    bool complete = false;
};

// Opens the folder in a new application and draws frames until all 30 thumbnails are in.
Timings open_and_wait(const fs::path& folder) {
    Timings t;
    orva::shell::Headless h(1400, 900);
    auto& a = bench_app::create(h);
    h.frames(2);  // fonts built, panels laid out

    const auto taken = [&a](const fs::path& p) { return a.thumbnails.contains(p) || a.thumbnail_errors.contains(p); };
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(60);
    a.open_folder(folder);
    bool first = false, view = false;
    for (auto tick = start;;) {
        h.frame();
        ++t.frames;
        const auto now = Clock::now();
        const double elapsed = std::chrono::duration<double>(now - start).count();
        const std::size_t done = std::size_t(std::count_if(a.displayed.begin(), a.displayed.end(), taken));
        if (!first && done > 0) {
            first = true;
            t.first_s = elapsed;
        }
        if (!view && a.decode_queue) {
            const auto [lo, hi] = a.decode_queue->visible_range();
            const std::size_t end = std::min(hi, a.displayed.size());
            if (end > lo && std::all_of(a.displayed.begin() + std::ptrdiff_t(lo), a.displayed.begin() + std::ptrdiff_t(end), taken)) {
                view = true;
                t.view_s = elapsed;
                t.in_view = end - lo;
            }
        }
        if (a.displayed.size() == kPhotos && done == kPhotos && view) {
            t.all_s = elapsed;
            t.complete = true;
            break;
        }
        if (now > deadline) break;
        tick += kFramePeriod;
        if (tick < now) tick = now;
        std::this_thread::sleep_until(tick);
    }
    t.errors = a.thumbnail_errors.size();
    h.exit();
    return t;
}

void BM_ThumbnailsOfNewFolder(benchmark::State& state) {
    const Shoot& photos = shoot();
    Timings sum;
    for (auto _ : state) {
        const fs::path profile = bench_photos::make_temp_dir("vs-thumbnails-profile");
        ::setenv("LOCALAPPDATA", profile.c_str(), 1);
        const Timings t = open_and_wait(photos.dir);
        std::error_code ec;
        fs::remove_all(profile, ec);
        if (!t.complete) {
            state.SkipWithError("the thumbnails were not all taken in within 60 s");
            break;
        }
        if (t.errors != 0) {
            state.SkipWithError("some thumbnails failed to decode");
            break;
        }
        state.SetIterationTime(t.view_s);
        sum.first_s += t.first_s;
        sum.all_s += t.all_s;
        sum.in_view += t.in_view;
        sum.frames += t.frames;
    }
    using benchmark::Counter;
    state.counters["first_thumbnail_ms"] = Counter(sum.first_s * 1e3, Counter::kAvgIterations);
    state.counters["all_thumbnails_ms"] = Counter(sum.all_s * 1e3, Counter::kAvgIterations);
    state.counters["in_view"] = Counter(double(sum.in_view), Counter::kAvgIterations);
    state.counters["frames"] = Counter(double(sum.frames), Counter::kAvgIterations);
    state.counters["file_MiB"] = photos.mean_mib;
    state.SetLabel("in view: goal < 800 ms on 8 cores");
}
BENCHMARK(BM_ThumbnailsOfNewFolder)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
