// Font atlas rebuilds (what a zoom or font-size change costs between two frames), the
// per-frame icon look-up and the rasterisation of icons at their first use at a size.
#include <benchmark/benchmark.h>

#include <chrono>

#include "fonts.hpp"
#include "icons.hpp"
#include "shell/headless.hpp"

namespace {

// One rebuild of the whole font set, including the RGBA conversion the GL upload reads.
void BM_FontAtlasRebuild(benchmark::State& state) {
    const float base = static_cast<float>(state.range(0));
    const float zoom = static_cast<float>(state.range(1)) / 100.0f;
    orva::shell::Headless h;
    orva::register_fonts(h.context());
    orva::text_styles(base);
    h.context().set_zoom(zoom);
    h.frame();
    for (auto _ : state) {
        h.context().request_font_rebuild();
        h.frame();
    }
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    state.counters["fonts"] = static_cast<double>(atlas->Fonts.Size);
    state.counters["tex_w"] = atlas->TexWidth;
    state.counters["tex_h"] = atlas->TexHeight;
    state.counters["rgba_MiB"] = atlas->TexWidth * static_cast<double>(atlas->TexHeight) * 4.0 / (1 << 20);
    orva::text_styles(13.0f);
}
BENCHMARK(BM_FontAtlasRebuild)->Args({13, 100})->Args({24, 200})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IconLookup(benchmark::State& state) {
    const char* name = state.range(0) ? "zoom-in" : "no-such-icon";
    for (auto _ : state) {
        orva::ImageSource s = orva::icon(name);
        benchmark::DoNotOptimize(s.bytes.data());
        benchmark::DoNotOptimize(s.uri.data());
    }
}
BENCHMARK(BM_IconLookup)->Arg(1)->Arg(0);

// Every embedded icon once at one size. An icon is rasterised in the frame that first draws
// it at that size, so the reference is the frame: 16.7 ms at 60 Hz, of which one icon at the
// sizes the UI draws (up to 1024 px) should take a small part.
void BM_IconRasterise(benchmark::State& state) {
    const int px = static_cast<int>(state.range(0));
    const auto names = orva::icon_names();
    double ink = 0, seconds = 0;
    std::size_t drawn = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (std::string_view n : names) {
            auto img = orva::rasterize_svg(*orva::icon_svg(n), px);
            if (!img) {
                state.SkipWithError("an icon failed");
                return;
            }
            ink += img->pixels[img->pixels.size() / 2 + 3];
            ++drawn;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    benchmark::DoNotOptimize(ink);
    state.counters["ms_per_icon"] = drawn ? seconds * 1000.0 / static_cast<double>(drawn) : 0.0;
    state.counters["frame_ms"] = 1000.0 / 60.0;
    state.SetLabel("reference: one frame at 60 Hz");
}
BENCHMARK(BM_IconRasterise)->Arg(16)->Arg(24)->Arg(64)->Arg(256)->Arg(1024)->Arg(4096)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
