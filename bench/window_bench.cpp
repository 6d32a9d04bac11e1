// The window a user sees: the real shell (GLFW, its OpenGL context, real texture uploads) runs
// the application over a folder of camera-size JPEGs that the benchmark makes itself, and keys
// go in through the shell's own input queue at key-repeat pace. Each figure is printed beside
// its reference, measured in the same run:
// - cold folder (empty thumbnail cache): first thumbnail on screen against `djpeg -scale 1/8` of
//   the first file; all cells in view and all thumbnails against `djpeg -scale 1/8` of as many
//   files on eight threads (the decode threads' count); the longest frame meanwhile;
// - warm folder (the same folder opened again, every thumbnail cached): first and all
//   thumbnails against reading and decoding the same cache files on eight threads;
// - the loupe with Right held for 5 s (a press, then a repeat every 33 ms, as a keyboard
//   repeats): the longest frame and the 99th percentile, photos passed, frames whose photo
//   showed neither its thumbnail nor its preview, and the time from the key's release until
//   the photo under it shows its full preview, against one `decoder::load_preview` of a file;
// - resident memory: at the loupe's opening and at its peak during the hold, and the process's
//   peak from the window's start on.
//
// Without a display the benchmark starts Xvfb itself (and stops it at the end); without Xvfb it
// is skipped with the reason. The photos (6000 × 4000, quality 90, about 8.5 MB each) are a few
// distinct frames copied under as many names as asked: VISTRELO_WINDOW_PHOTOS (default 300; the
// full 2,000 take 17 GB of disk and minutes to write) on a disk folder (VISTRELO_BENCH_DIR, else
// /var/tmp). The folder stays in the page cache, as a shoot just copied does.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "app/core/settings.hpp"
#include "base/file_read.hpp"
#include "camera_photo.hpp"
#include "decoder/decode.hpp"
#include "decoder/jpeg_codec.hpp"
#include "disk_folder.hpp"
#include "shell/application.hpp"
#include "window_options.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using orva::shell::Key;

constexpr int kThreads = 8;
constexpr int kDistinctFrames = 8;
constexpr auto kRepeat = std::chrono::milliseconds(33);
constexpr auto kHold = std::chrono::seconds(5);

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// ---- the display

struct Display {
    pid_t xvfb = 0;
    std::string skip;  // why there is none
    Display() {
        if (const char* d = std::getenv("DISPLAY"); d && *d) return;
        const int number = 90 + static_cast<int>(::getpid() % 100);
        const std::string name = ":" + std::to_string(number);
        std::vector<std::string> args = {"Xvfb", name, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawnp(&xvfb, "Xvfb", nullptr, nullptr, argv.data(), environ) != 0) {
            xvfb = 0;
            skip = "no display and no Xvfb to start";
            return;
        }
        const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(number);
        for (int i = 0; i < 100 && !fs::exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!fs::exists(socket)) {
            skip = "Xvfb did not start";
            return;
        }
        ::setenv("DISPLAY", name.c_str(), 1);
    }
    ~Display() {
        if (xvfb <= 0) return;
        ::kill(xvfb, SIGTERM);
        int status = 0;
        ::waitpid(xvfb, &status, 0);
    }
};

// ---- the photos and the references

struct Folder {
    fs::path dir;
    std::vector<fs::path> photos;
    explicit Folder(std::size_t count) : dir(bench_disk::work_folder("VISTRELO_BENCH_DIR", "vs-window-bench")) {
        std::vector<std::vector<std::uint8_t>> frames(kDistinctFrames);
        bench_photos::make_in_parallel(kDistinctFrames, [&](int i) { frames[i] = bench_photos::photo_jpeg(std::uint32_t(i + 1)); });
        photos.resize(count);
        for (std::size_t i = 0; i < count; ++i) photos[i] = dir / ("IMG_" + std::to_string(10000 + i) + ".JPG");
        bench_photos::make_in_parallel(static_cast<int>(count), [&](int i) {
            bench_photos::write_bytes(photos[i], frames[i % kDistinctFrames]);
        });
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// Runs job(i) for every i in [0, count) on `threads` threads; the wall time in ms.
template <class Job>
double on_threads(std::size_t count, int threads, Job job) {
    const auto start = Clock::now();
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (std::size_t i; (i = next.fetch_add(1)) < count;) job(i);
        });
    for (auto& t : pool) t.join();
    return ms_since(start);
}

bool djpeg_eighth(const fs::path& file) {
    return bench_disk::run({"djpeg", "-scale", "1/8", "-outfile", "/dev/null", file.string()});
}

// ---- the application in the real window, driven frame by frame

struct Figures {
    double cold_first = -1, cold_in_view = -1, cold_all = -1, cold_frame_max = 0;
    std::size_t in_view = 0;
    double warm_first = -1, warm_all = -1, warm_frame_max = 0;
    double hold_max = 0, hold_p99 = 0;
    int hold_frames = 0, passed = 0, bare_frames = 0;
    double release_to_preview = -1, after_release_max = 0;
    double rss_open_mb = 0, rss_hold_peak_mb = 0, hwm_mb = 0;
    bool complete = false;
    std::string failure;
};

double rss_mb(const char* field) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(field, 0) == 0) return std::strtod(line.c_str() + std::strlen(field), nullptr) / 1024.0;
    return 0;
}

class Driver : public orva::shell::Application {
public:
    Driver(orva::shell::Context& ctx, fs::path folder, Figures& f) : folder_(std::move(folder)), f_(f) {
        app::Settings s;
        s.hide_about_on_startup = true;
        owned_ = app::App::create(ctx, app::make_app_init(s));
        app_ = owned_.get();
    }
    void update(orva::shell::Context& ctx) override {
        const auto now = Clock::now();
        const double frame_ms = last_ ? std::chrono::duration<double, std::milli>(now - *last_).count() : 0;
        last_ = now;
        step(ctx, now, frame_ms);
        app_->update(ctx);
        ctx.request_repaint();  // frames one after the other: each interval is a frame's cost
    }
    void on_exit() override { app_->on_exit(); }
    std::array<float, 4> clear_color() const override { return app_->clear_color(); }

private:
    enum class Phase { Start, Cold, Warm, Loupe, Hold, Release, Done };

    bool all_in() const {
        return std::all_of(app_->displayed.begin(), app_->displayed.end(), [&](const fs::path& p) {
            return app_->thumbnails.contains(p) || app_->thumbnail_errors.contains(p);
        });
    }
    bool any_shown() const {
        return std::any_of(app_->thumbnails.begin(), app_->thumbnails.end(), [](const auto& e) { return bool(e.second); });
    }
    bool in_view_shown() const {
        if (!app_->decode_queue) return false;
        auto [first, end] = app_->decode_queue->visible_range();
        end = std::min(end, app_->displayed.size());
        if (end <= first) return false;
        for (std::size_t i = first; i < end; ++i) {
            auto it = app_->thumbnails.find(app_->displayed[i]);
            if ((it == app_->thumbnails.end() || !it->second) && !app_->thumbnail_errors.contains(app_->displayed[i]))
                return false;
        }
        f_.in_view = end - first;
        return true;
    }
    std::optional<fs::path> current() const { return app_->current_photo(); }
    void fail(orva::shell::Context& ctx, const char* why) {
        f_.failure = why;
        phase_ = Phase::Done;
        ctx.close_window();
    }
    void press(orva::shell::Context& ctx, Key key, bool repeat) {
        orva::shell::KeyEvent e;
        e.key = key;
        e.repeat = repeat;
        ctx.feed_press(std::move(e));
    }

    void step(orva::shell::Context& ctx, Clock::time_point now, double frame_ms) {
        const double t = std::chrono::duration<double, std::milli>(now - phase_start_).count();
        switch (phase_) {
        case Phase::Start:
            if (++start_frames_ < 3) return;
            app_->open_folder(folder_);
            phase_ = Phase::Cold;
            phase_start_ = Clock::now();
            return;
        case Phase::Cold:
            f_.cold_frame_max = std::max(f_.cold_frame_max, frame_ms);
            if (f_.cold_first < 0 && any_shown()) f_.cold_first = t;
            if (f_.cold_in_view < 0 && in_view_shown()) f_.cold_in_view = t;
            if (app_->displayed.size() > 0 && all_in()) {
                f_.cold_all = t;
                app_->open_folder(folder_);  // again: every thumbnail is cached now
                phase_ = Phase::Warm;
                phase_start_ = Clock::now();
            } else if (t > 600'000) {
                fail(ctx, "the cold folder did not fill within 10 minutes");
            }
            return;
        case Phase::Warm:
            f_.warm_frame_max = std::max(f_.warm_frame_max, frame_ms);
            if (f_.warm_first < 0 && any_shown()) f_.warm_first = t;
            if (app_->displayed.size() > 0 && all_in()) {
                f_.warm_all = t;
                app_->current_index = 0;
                press(ctx, Key::Enter, false);
                phase_ = Phase::Loupe;
                phase_start_ = Clock::now();
            } else if (t > 600'000) {
                fail(ctx, "the warm folder did not fill within 10 minutes");
            }
            return;
        case Phase::Loupe:
            if (app_->view_mode == model::ViewMode::Loupe && current() && app_->preview_cache.contains(*current()) &&
                t > 1000) {
                f_.rss_open_mb = rss_mb("VmRSS:");
                ctx.feed_key(Key::Right, true);
                press(ctx, Key::Right, false);
                next_repeat_ = now + kRepeat;
                first_index_ = app_->current_index.value_or(0);
                phase_ = Phase::Hold;
                phase_start_ = now;
            } else if (t > 30'000) {
                fail(ctx, "the loupe did not show its first preview");
            }
            return;
        case Phase::Hold:
            hold_.push_back(frame_ms);
            f_.rss_hold_peak_mb = std::max(f_.rss_hold_peak_mb, rss_mb("VmRSS:"));
            if (auto c = current(); c && !app_->preview_cache.contains(*c)) {
                auto it = app_->thumbnails.find(*c);
                if (it == app_->thumbnails.end() || !it->second) ++f_.bare_frames;
            }
            if (now - phase_start_ >= kHold) {
                ctx.feed_key(Key::Right, false);
                f_.passed = static_cast<int>(app_->current_index.value_or(0) - first_index_);
                phase_ = Phase::Release;
                phase_start_ = now;
                return;
            }
            while (now >= next_repeat_) {
                press(ctx, Key::Right, true);
                next_repeat_ += kRepeat;
            }
            return;
        case Phase::Release:
            f_.after_release_max = std::max(f_.after_release_max, frame_ms);
            f_.rss_hold_peak_mb = std::max(f_.rss_hold_peak_mb, rss_mb("VmRSS:"));
            if (auto c = current(); c && app_->preview_cache.contains(*c) && t > 0) {
                f_.release_to_preview = t;
                f_.passed = static_cast<int>(app_->current_index.value_or(0) - first_index_);
                std::vector<double> sorted = hold_;
                std::sort(sorted.begin(), sorted.end());
                f_.hold_frames = static_cast<int>(sorted.size());
                if (!sorted.empty()) {
                    f_.hold_max = sorted.back();
                    f_.hold_p99 = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
                }
                f_.hwm_mb = rss_mb("VmHWM:");
                f_.complete = true;
                phase_ = Phase::Done;
                ctx.close_window();
            } else if (t > 60'000) {
                fail(ctx, "the photo under the key never showed its preview");
            }
            return;
        case Phase::Done:
            return;
        }
    }

    fs::path folder_;
    Figures& f_;
    std::unique_ptr<app::App> owned_;
    app::App* app_ = nullptr;
    Phase phase_ = Phase::Start;
    Clock::time_point phase_start_ = Clock::now();
    Clock::time_point next_repeat_{};
    std::optional<Clock::time_point> last_;
    std::vector<double> hold_;
    std::size_t first_index_ = 0;
    int start_frames_ = 0;
};

void print(const char* what, double value, const char* unit, const char* ref_what, double ref) {
    std::printf("  %-44s %10.1f %-3s | %-44s %10.1f %-3s", what, value, unit, ref_what, ref, unit);
    if (ref > 0 && value >= 0) std::printf("  (%.2f x)", value / ref);
    std::printf("\n");
}

void BM_RealWindow(benchmark::State& state) {
    Display display;
    if (!display.skip.empty()) {
        std::printf("window_bench skipped: %s\n", display.skip.c_str());
        state.SkipWithError(display.skip.c_str());
        return;
    }
    const std::size_t count = bench_disk::env_size("VISTRELO_WINDOW_PHOTOS", 300);
    Folder folder(count);
    const fs::path profile = bench_photos::make_temp_dir("vs-window-profile");
    ::setenv("XDG_CACHE_HOME", (profile / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (profile / "config").c_str(), 1);
    ::setenv("LOCALAPPDATA", (profile / "cache").c_str(), 1);

    Figures f;
    for (auto _ : state) {
        // The process's peak counts from the window's start: the photos' making is left out.
        std::ofstream("/proc/self/clear_refs") << "5";
        orva::AppDescriptor descriptor;
        descriptor.name = "Vistrelo";
        descriptor.version = "bench";
        descriptor.inner_size = {1400, 900};
        orva::shell::NativeOptions options = orva::native_options(descriptor);
        options.vsync = false;
        auto result = orva::shell::run_native("Vistrelo", options, [&](orva::shell::Context& ctx) {
            return std::unique_ptr<orva::shell::Application>(new Driver(ctx, folder.dir, f));
        });
        if (!result.ok) {
            state.SkipWithError(result.error.c_str());
            break;
        }
    }
    if (!f.complete) {
        state.SkipWithError(f.failure.empty() ? "the window closed early" : f.failure.c_str());
        return;
    }

    // References, in the same run, over the same files.
    const double ref_first = on_threads(1, 1, [&](std::size_t) { djpeg_eighth(folder.photos[0]); });
    const std::size_t in_view = std::min(std::max<std::size_t>(f.in_view, 1), count);
    const double ref_in_view = on_threads(in_view, kThreads, [&](std::size_t i) { djpeg_eighth(folder.photos[i]); });
    const double ref_all = on_threads(count, kThreads, [&](std::size_t i) { djpeg_eighth(folder.photos[i]); });
    std::vector<fs::path> entries;
    for (const auto& e : fs::recursive_directory_iterator(profile / "cache"))
        if (e.is_regular_file() && e.path().extension() == ".jpg" && e.path().string().find("/fonts/") == std::string::npos)
            entries.push_back(e.path());
    const double ref_warm_first = on_threads(1, 1, [&](std::size_t) {
        if (auto bytes = base::read_whole_file(entries.at(0), base::kCacheEntryMaxBytes))
            (void)decoder::decode_jpeg({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()});
    });
    const double ref_warm_all = on_threads(entries.size(), kThreads, [&](std::size_t i) {
        if (auto bytes = base::read_whole_file(entries[i], base::kCacheEntryMaxBytes))
            (void)decoder::decode_jpeg({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()});
    });
    (void)decoder::load_preview(folder.photos[count / 2]);  // the file read once, as the app's was
    const auto preview_start = Clock::now();
    (void)decoder::load_preview(folder.photos[count / 2 + 1 < count ? count / 2 + 1 : 0]);
    const double ref_preview = ms_since(preview_start);

    std::printf("\nwindow_bench: %zu photos of 6000 x 4000 (%d distinct frames), %d threads\n", count, kDistinctFrames,
                kThreads);
    std::printf("cold folder\n");
    print("first thumbnail", f.cold_first, "ms", "djpeg -scale 1/8, first file", ref_first);
    print(("cells in view (" + std::to_string(f.in_view) + ")").c_str(), f.cold_in_view, "ms",
          "djpeg -scale 1/8 of as many, 8 threads", ref_in_view);
    print("all thumbnails", f.cold_all, "ms", "djpeg -scale 1/8 of all, 8 threads", ref_all);
    print("longest frame while filling", f.cold_frame_max, "ms", "goal", 50);
    std::printf("warm folder (%zu cache files)\n", entries.size());
    print("first thumbnail", f.warm_first, "ms", "read + decode one cache file", ref_warm_first);
    print("all thumbnails", f.warm_all, "ms", "read + decode all, 8 threads", ref_warm_all);
    print("longest frame while filling", f.warm_frame_max, "ms", "goal", 50);
    std::printf("loupe, Right held %lld s at %lld ms a repeat (%d frames, %d photos passed, %d bare)\n",
                static_cast<long long>(kHold.count()), static_cast<long long>(kRepeat.count()), f.hold_frames,
                f.passed, f.bare_frames);
    print("longest frame", f.hold_max, "ms", "goal", 50);
    print("99th percentile frame", f.hold_p99, "ms", "goal", 50);
    print("release to full preview", f.release_to_preview, "ms", "one load_preview (x 1.2 is the goal)", ref_preview);
    print("longest frame after the release", f.after_release_max, "ms", "goal", 50);
    print("resident at peak of the hold", f.rss_hold_peak_mb, "MiB", "resident at the loupe's opening", f.rss_open_mb);
    print("resident peak of the window's run", f.hwm_mb, "MiB", "24 previews of 2400 x 1600", 24 * 2400.0 * 1600 * 4 / (1 << 20));
    std::fflush(stdout);

    state.counters["cold_first_ms"] = f.cold_first;
    state.counters["cold_all_ms"] = f.cold_all;
    state.counters["warm_all_ms"] = f.warm_all;
    state.counters["hold_max_ms"] = f.hold_max;
    state.counters["hold_p99_ms"] = f.hold_p99;
    state.counters["release_preview_ms"] = f.release_to_preview;
    state.counters["rss_peak_mb"] = f.hwm_mb;
    std::error_code ec;
    fs::remove_all(profile, ec);
}
BENCHMARK(BM_RealWindow)->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
