// The develop renderer in nanoseconds per pixel (the "per_pixel" counter): the scalar
// reference, the vectorised path on one thread (AVX2 where available, and the baseline build)
// and split by rows across the oneTBB arena, at the full preview size 2400 × 1600 and at the
// 400 × 267 of the UI's small renders. Each render includes its output allocation and copy.
#include <benchmark/benchmark.h>

#include <random>

#include "decoder/develop.hpp"

namespace {

using model::AdjustParams;
using decoder::PixelImage;
using decoder::RowSplit;

PixelImage photo_like(std::uint32_t w, std::uint32_t h) {
    PixelImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 255)};
    std::mt19937 rng(42);
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
        // Smooth gradients with some noise, opaque like every decoded photo.
        const std::uint32_t x = static_cast<std::uint32_t>(i % w), y = static_cast<std::uint32_t>(i / w);
        const unsigned noise = rng() % 24;
        img.pixels[4 * i + 0] = static_cast<std::uint8_t>((x * 200 / w + noise) & 255);
        img.pixels[4 * i + 1] = static_cast<std::uint8_t>((y * 220 / h + noise) & 255);
        img.pixels[4 * i + 2] = static_cast<std::uint8_t>(((x + y) * 90 / (w + h) + noise) & 255);
    }
    return img;
}

// Every step switched on: the most a render can cost.
AdjustParams all_steps() {
    AdjustParams p;
    p.brightness = 0.3f;
    p.highlights = -40.f;
    p.shadows = 25.f;
    p.whites = 10.f;
    p.blacks = -15.f;
    p.contrast = 12.f;
    p.temperature = 8.f;
    p.tint = -4.f;
    p.vibrance = 15.f;
    p.saturation = 10.f;
    p.texture = 20.f;
    p.clarity = 30.f;
    p.dehaze = 5.f;
    return p;
}

// What Auto proposes: tone, contrast, colour, vibrance and saturation; no local contrast.
AdjustParams auto_like() {
    AdjustParams p = all_steps();
    p.texture = p.clarity = p.dehaze = 0.f;
    return p;
}

enum Path { kReference, kVector, kBaseline, kThreads };

template <class Params>
void render(benchmark::State& state, std::uint32_t w, std::uint32_t h, Path path, Params params) {
    const PixelImage img = photo_like(w, h);
    const AdjustParams p = params();
    for (auto _ : state) {
        PixelImage out = path == kReference ? decoder::apply_adjustments_reference(img, p)
                         : path == kVector  ? decoder::apply_adjustments(img, p, RowSplit::never)
                         : path == kBaseline ? decoder::apply_adjustments_baseline(img, p, RowSplit::never)
                                            : decoder::apply_adjustments(img, p, RowSplit::always);
        benchmark::DoNotOptimize(out.pixels.data());
    }
    const double pixels = double(w) * h;
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pixels));
    state.counters["per_pixel"] = benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate |
                                                                           benchmark::Counter::kInvert);
}

void BM_Full_Reference(benchmark::State& s) { render(s, 2400, 1600, kReference, all_steps); }
void BM_Full_Vector(benchmark::State& s) { render(s, 2400, 1600, kVector, all_steps); }
void BM_Full_Baseline(benchmark::State& s) { render(s, 2400, 1600, kBaseline, all_steps); }
void BM_Full_Threads(benchmark::State& s) { render(s, 2400, 1600, kThreads, all_steps); }
void BM_Full_Reference_Auto(benchmark::State& s) { render(s, 2400, 1600, kReference, auto_like); }
void BM_Full_Vector_Auto(benchmark::State& s) { render(s, 2400, 1600, kVector, auto_like); }
void BM_Full_Threads_Auto(benchmark::State& s) { render(s, 2400, 1600, kThreads, auto_like); }
void BM_Small_Reference(benchmark::State& s) { render(s, 400, 267, kReference, all_steps); }
void BM_Small_Vector(benchmark::State& s) { render(s, 400, 267, kVector, all_steps); }

BENCHMARK(BM_Full_Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Full_Vector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Full_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Full_Threads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Full_Reference_Auto)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Full_Vector_Auto)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Full_Threads_Auto)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Small_Reference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Small_Vector)->Unit(benchmark::kMicrosecond);

}  // namespace
