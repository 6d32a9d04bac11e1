// Flipping through a shoot in the loupe: a folder of 20 new 24-megapixel JPEGs is opened in a
// headless application with its real decode threads and thread pool; once the grid's thumbnails
// are in, the loupe opens on the first photo, and a user presses the right arrow every 0.3 s
// (frames at 60 Hz in between, the UI thread sleeping between them as a vsynced window does).
// After each press, the first frame tells whether the new current photo's full preview (not
// its thumbnail) is already in the preview cache, brought there by the loupe's prefetch of
// neighbours. Goal: at least 9 presses in 10. VISTRELO_FLIP_STAY_MS sets another stay (in ms)
// to see the margin. Counters:
// - ready_share: share of presses whose first frame had the preview (the goal's figure);
// - presses: right-arrow presses (19: from the first photo to the last);
// - late_wait_ms: for the presses that missed, the mean time until the preview came in;
// - first_preview_ms: from opening the loupe until the first photo's preview was in.
//
// The photos (camera-like frames, quality 90, 4:2:0, about 8 MB each) are generated once per run
// in a temporary folder and stay in the page cache; each iteration has a new LOCALAPPDATA
// profile, hence an empty thumbnail cache.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>

#include <algorithm>
#include <chrono>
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

constexpr int kPhotos = 20;
constexpr auto kFramePeriod = std::chrono::microseconds(16667);
// How long the user stays on each photo: 300 ms, or VISTRELO_FLIP_STAY_MS.
std::chrono::milliseconds stay() {
    const char* text = std::getenv("VISTRELO_FLIP_STAY_MS");
    const long ms = text ? std::strtol(text, nullptr, 10) : 0;
    return std::chrono::milliseconds(ms > 0 ? ms : 300);
}

const bench_photos::Shoot& shoot() {
    static const bench_photos::Shoot s("vs-flip-bench", kPhotos, 7000);
    return s;
}

struct Flips {
    int presses = 0, ready = 0;
    double late_wait_s = 0;  // summed over the presses that missed
    double first_preview_s = 0;
    bool complete = false;
};

// Frames at 60 Hz until `done()` holds or `until` passes; true when `done()` held.
template <class Done>
bool frames_until(orva::shell::Headless& h, Clock::time_point until, Done done) {
    for (auto tick = Clock::now();;) {
        h.frame();
        if (done()) return true;
        const auto now = Clock::now();
        if (now >= until) return false;
        tick += kFramePeriod;
        if (tick < now) tick = now;
        std::this_thread::sleep_until(std::min(tick, until));
    }
}

Flips flip_through(const fs::path& folder) {
    Flips f;
    orva::shell::Headless h(1400, 900);
    auto& a = bench_app::create(h);
    h.frames(2);
    a.open_folder(folder);
    const auto all_thumbnails = [&a] {
        return a.displayed.size() == kPhotos &&
               std::all_of(a.displayed.begin(), a.displayed.end(),
                           [&a](const fs::path& p) { return a.thumbnails.contains(p) || a.thumbnail_errors.contains(p); });
    };
    if (!frames_until(h, Clock::now() + std::chrono::seconds(60), all_thumbnails)) {
        h.exit();
        return f;
    }

    // The loupe on the first photo, as Enter on a selected cell opens it.
    a.current_index = 0;
    h.press(orva::shell::Key::Enter);
    const auto opened = Clock::now();
    auto next_press = opened + stay();
    frames_until(h, next_press, [&] { return a.preview_cache.contains(a.displayed[0]); });
    if (a.preview_cache.contains(a.displayed[0])) f.first_preview_s = std::chrono::duration<double>(Clock::now() - opened).count();
    frames_until(h, next_press, [] { return false; });
    if (a.view_mode != model::ViewMode::Loupe) {
        h.exit();
        return f;
    }

    for (std::size_t i = 1; i < a.displayed.size(); ++i) {
        h.press(orva::shell::Key::Right);
        const auto pressed = Clock::now();
        h.frame();
        if (!a.current_index || *a.current_index != i) break;  // the arrow did not move on
        ++f.presses;
        const fs::path& current = a.displayed[i];
        if (a.preview_cache.contains(current)) {
            ++f.ready;
        } else if (frames_until(h, pressed + std::chrono::seconds(10), [&] { return a.preview_cache.contains(current); })) {
            f.late_wait_s += std::chrono::duration<double>(Clock::now() - pressed).count();
        }
        next_press = std::max(pressed + stay(), Clock::now());
        frames_until(h, next_press, [] { return false; });
    }
    f.complete = f.presses == kPhotos - 1;
    h.exit();
    return f;
}

void BM_FlipThroughLoupe(benchmark::State& state) {
    const bench_photos::Shoot& photos = shoot();
    Flips sum;
    int runs = 0;
    for (auto _ : state) {
        const fs::path profile = bench_photos::make_temp_dir("vs-flip-profile");
        ::setenv("LOCALAPPDATA", profile.c_str(), 1);
        const Flips f = flip_through(photos.dir);
        std::error_code ec;
        fs::remove_all(profile, ec);
        if (!f.complete) {
            state.SkipWithError("the loupe did not open, or the arrow did not move through the folder");
            break;
        }
        sum.presses += f.presses;
        sum.ready += f.ready;
        sum.late_wait_s += f.late_wait_s;
        sum.first_preview_s += f.first_preview_s;
        ++runs;
    }
    if (runs == 0) return;
    using benchmark::Counter;
    state.counters["ready_share"] = sum.presses ? double(sum.ready) / sum.presses : 0;
    state.counters["presses"] = Counter(double(sum.presses), Counter::kAvgIterations);
    const int late = sum.presses - sum.ready;
    state.counters["late_wait_ms"] = late ? sum.late_wait_s * 1e3 / late : 0;
    state.counters["first_preview_ms"] = Counter(sum.first_preview_s * 1e3, Counter::kAvgIterations);
    state.SetLabel("ready_share: goal >= 0.9 (a photo every " + std::to_string(stay().count()) + " ms)");
}
BENCHMARK(BM_FlipThroughLoupe)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
