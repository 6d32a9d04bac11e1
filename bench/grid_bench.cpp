// The UI thread's cost of a frame in a large folder (20,000 and 100,000 photos) with every
// sidebar and inspector section open, the IPTC form filled in: every photo has a (fake)
// thumbnail texture in the headless context, a third of them a rating and a label, some are
// rejected or tagged, some belong to bursts. Counters:
// - frame_cpu_us: CPU time of one whole frame on the UI thread (every panel included);
// - cells: grid cells laid out per frame.
// BM_GridFrameWhileScrolling moves the grid one wheel notch per frame (back to the top at the
// end); BM_LoupeFrameWhileFlipping shows the loupe and moves to the next photo every frame,
// each photo's preview a small decoded image. The goal of both at 20,000 photos is under 2 ms;
// the 100,000-photo runs show how the cost grows with the folder. BM_GridViewAlone times only
// the grid (grid_view in a window of the central area's size, in frames of its own);
// BM_FrameInLoupe the whole application with the loupe standing still; BM_FrameWithRenameWindow
// the whole application with the batch rename window open over every displayed photo, once its
// plan is made, nothing changing.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "bench_app.hpp"
#include "app/core/settings.hpp"
#include "app/views/grid.hpp"
#include "imgui_internal.h"
#include "shell/headless.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kPhotos = 20000;
constexpr std::size_t kLargeFolder = 100000;

fs::path make_temp_dir() {
    std::string tmpl = (fs::temp_directory_path() / "vs-grid-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

double thread_cpu_us() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

ImGuiWindow* grid_window() {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && std::strstr(w->Name, "/vs_grid_")) return w;
    return nullptr;
}

// The application with the folder as App::open_folder leaves it once every thumbnail is made.
struct Folder {
    fs::path profile = make_temp_dir();
    std::unique_ptr<orva::shell::Headless> h;
    app::App* a = nullptr;

    explicit Folder(std::size_t photos = kPhotos) {
        ::setenv("LOCALAPPDATA", profile.c_str(), 1);
        h = std::make_unique<orva::shell::Headless>(1400, 900);
        a = &bench_app::create(*h);
        a->preview_loader = [](const fs::path&) -> std::variant<decoder::PixelImage, std::string> {
            decoder::PixelImage img{480, 320, {}};
            img.pixels.assign(std::size_t{480} * 320 * 4, 128);
            return img;
        };
        a->info_reader = [](const fs::path&) { return info::PhotoInfo{}; };
        a->thumbnail_budget_bytes = std::numeric_limits<std::size_t>::max();
        a->current_folder = "/bench/shoot";
        const orva::shell::RgbaImage thumb{384, 256, {}};
        for (std::size_t i = 0; i < photos; ++i) {
            const fs::path photo = fs::path("/bench/shoot") / ("IMG_" + std::to_string(100000 + i) + ".JPG");
            a->folder_photos.push_back(photo);
            a->thumbnails[photo] = h->context().load_texture(photo.string(), thumb);
            if (i % 3 == 0) {
                model::ImageMeta& entry = a->catalog_entries[photo];
                entry.stars = static_cast<std::uint8_t>(1 + i % 5);
                entry.color = static_cast<std::uint8_t>(1 + i % 5);
                entry.tagged = i % 9 == 0;
                entry.reject = i % 21 == 0;
            }
        }
        // Bursts of three photos over the first tenth of the folder.
        for (std::size_t i = 0; i + 3 <= photos / 10; i += 3) {
            a->burst_index[a->folder_photos[i]] = a->bursts.size();
            a->burst_index[a->folder_photos[i + 1]] = a->bursts.size();
            a->burst_index[a->folder_photos[i + 2]] = a->bursts.size();
            a->bursts.push_back({a->folder_photos[i], a->folder_photos[i + 1], a->folder_photos[i + 2]});
        }
        // The IPTC form filled in, so that its apply row counts a scope it could apply.
        a->iptc_form.creator = "Bench";
        a->iptc_form.keywords = "one, two";
        a->rebuild_displayed();
        a->current_index = 0;
        a->decode_queue = std::make_shared<work::DecodeQueue>();
        h->frames(3);
        if (ImGuiWindow* w = grid_window()) h->move_mouse(w->Pos.x + w->Size.x / 2, w->Pos.y + w->Size.y / 2);
        h->frames(2);
    }
    ~Folder() {
        h->exit();
        h.reset();
        std::error_code ec;
        fs::remove_all(profile, ec);
    }
};

void BM_GridFrameWhileScrolling(benchmark::State& state) {
    Folder f(static_cast<std::size_t>(state.range(0)));
    double cpu_us = 0, cells = 0;
    std::size_t frames = 0;
    for (auto _ : state) {
        const ImGuiWindow* w = grid_window();
        const bool at_end = w && w->Scroll.y >= w->ScrollMax.y && w->ScrollMax.y > 0;
        ImGui::GetIO().MouseWheel = at_end ? 1e6f : -1.0f;
        const double start = thread_cpu_us();
        f.h->frame();
        cpu_us += thread_cpu_us() - start;
        const auto [first, end] = f.a->decode_queue->visible_range();
        cells += static_cast<double>(end - first);
        ++frames;
    }
    state.counters["frame_cpu_us"] = cpu_us / static_cast<double>(frames);
    state.counters["cells"] = cells / static_cast<double>(frames);
}
BENCHMARK(BM_GridFrameWhileScrolling)->Arg(kPhotos)->Arg(kLargeFolder)->Unit(benchmark::kMicrosecond);

void BM_LoupeFrameWhileFlipping(benchmark::State& state) {
    Folder f(static_cast<std::size_t>(state.range(0)));
    f.a->view_mode = model::ViewMode::Loupe;
    f.h->frames(2);
    double cpu_us = 0;
    std::size_t frames = 0;
    for (auto _ : state) {
        f.h->press(orva::shell::Key::Right);
        const double start = thread_cpu_us();
        f.h->frame();
        cpu_us += thread_cpu_us() - start;
        ++frames;
    }
    state.counters["frame_cpu_us"] = cpu_us / static_cast<double>(frames);
}
BENCHMARK(BM_LoupeFrameWhileFlipping)->Arg(kPhotos)->Arg(kLargeFolder)->Unit(benchmark::kMicrosecond);

// One frame of the ImGui context with only the grid, in a window where the central area lies;
// the CPU time of grid_view alone, in microseconds.
double grid_only_frame(Folder& f, float wheel) {
    orva::shell::Context& ctx = f.h->context();
    ImGuiIO& io = ImGui::GetIO();
    io.MouseWheel = wheel;
    ctx.begin_frame(orva::shell::Rect{0, 0, io.DisplaySize.x, io.DisplaySize.y}, orva::shell::Clock::now());
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(224, 68));
    ImGui::SetNextWindowSize(ImVec2(856, 682));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("bench_central", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleVar();
    const double start = thread_cpu_us();
    app::grid_view(*f.a, ctx);
    const double spent = thread_cpu_us() - start;
    ImGui::End();
    ImGui::Render();
    ctx.end_frame();
    return spent;
}

void BM_GridViewAlone(benchmark::State& state) {
    Folder f;
    grid_only_frame(f, 0);
    if (ImGuiWindow* w = grid_window()) f.h->move_mouse(w->Pos.x + w->Size.x / 2, w->Pos.y + w->Size.y / 2);
    grid_only_frame(f, 0);
    double cpu_us = 0;
    std::size_t frames = 0;
    for (auto _ : state) {
        const ImGuiWindow* w = grid_window();
        const bool at_end = w && w->Scroll.y >= w->ScrollMax.y && w->ScrollMax.y > 0;
        cpu_us += grid_only_frame(f, at_end ? 1e6f : -1.0f);
        ++frames;
    }
    state.counters["grid_cpu_us"] = cpu_us / static_cast<double>(frames);
}
BENCHMARK(BM_GridViewAlone)->Unit(benchmark::kMicrosecond);

// Whole frames in which nothing changes: the CPU time of one, in microseconds.
void still_frames(Folder& f, benchmark::State& state) {
    double cpu_us = 0;
    std::size_t frames = 0;
    for (auto _ : state) {
        const double start = thread_cpu_us();
        f.h->frame();
        cpu_us += thread_cpu_us() - start;
        ++frames;
    }
    state.counters["frame_cpu_us"] = cpu_us / static_cast<double>(frames);
}

void BM_FrameInLoupe(benchmark::State& state) {
    Folder f;
    f.a->view_mode = model::ViewMode::Loupe;
    f.h->frames(2);
    still_frames(f, state);
}
BENCHMARK(BM_FrameInLoupe)->Unit(benchmark::kMicrosecond);

void BM_FrameWithRenameWindow(benchmark::State& state) {
    Folder f(static_cast<std::size_t>(state.range(0)));
    f.a->rename_pattern = "{filename}_{seq:5}";
    f.a->rename_scope = transfer::BatchScope::Displayed;
    f.a->show_rename = true;
    // The plan is made off the UI thread; the frames measured come once it is shown.
    for (int i = 0; i < 20000 && !f.a->rename_plan; ++i) {
        f.h->frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!f.a->rename_plan) state.SkipWithError("the rename plan never came");
    f.h->frames(3);
    still_frames(f, state);
}
BENCHMARK(BM_FrameWithRenameWindow)->Arg(kPhotos)->Arg(kLargeFolder)->Unit(benchmark::kMicrosecond);

}  // namespace
