// Font atlas rebuilds (what a zoom or font-size change costs between two frames) and the
// per-frame icon look-up.
#include <benchmark/benchmark.h>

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

}  // namespace
