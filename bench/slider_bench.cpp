// The UI thread's share of one frame while a develop slider is dragged: the photo's small copy
// (400 × 267) rendered with the new values and handed to the toolkit as a texture, as the
// loupe, the cells and the inspector do it through small_cell_texture. The headless shell
// keeps textures in memory, so the figure leaves out the GPU's own copy. Goal: under 2 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "app/app.hpp"
#include "app/views/cell_texture.hpp"
#include "bench_app.hpp"
#include "shell/headless.hpp"

namespace {

namespace fs = std::filesystem;

std::shared_ptr<const decoder::PixelImage> small_copy() {
    constexpr std::uint32_t w = 400, h = 267;
    auto img = std::make_shared<decoder::PixelImage>(decoder::PixelImage{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 255)});
    std::mt19937 rng(7);
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
        const std::uint32_t x = static_cast<std::uint32_t>(i % w), y = static_cast<std::uint32_t>(i / w);
        const unsigned noise = rng() % 24;
        img->pixels[4 * i + 0] = static_cast<std::uint8_t>((x * 200 / w + noise) & 255);
        img->pixels[4 * i + 1] = static_cast<std::uint8_t>((y * 220 / h + noise) & 255);
        img->pixels[4 * i + 2] = static_cast<std::uint8_t>(((x + y) * 90 / (w + h) + noise) & 255);
    }
    return img;
}

void BM_SliderDragSmallRender(benchmark::State& state) {
    std::string profile = (fs::temp_directory_path() / "vs-slider-bench-XXXXXX").string();
    if (!::mkdtemp(profile.data())) throw std::runtime_error("mkdtemp failed");
    ::setenv("LOCALAPPDATA", profile.c_str(), 1);
    {
        orva::shell::Headless h(1400, 900);
        app::App& a = bench_app::create(h);
        h.frames(2);
        const fs::path photo = "/shoot/IMG_0001.JPG";
        a.small_base_images[photo] = small_copy();
        model::AdjustParams values;
        values.highlights = -40.f;
        values.shadows = 25.f;
        values.clarity = 30.f;
        float step = 0.0f;
        for (auto _ : state) {
            // Each frame of a drag brings another value.
            step += 0.01f;
            values.brightness = 0.1f + step;
            a.develop_values[photo] = values;
            const orva::shell::Texture* t = app::small_cell_texture(a, h.context(), photo);
            benchmark::DoNotOptimize(t);
        }
        state.SetLabel("goal < 2 ms per frame (UI thread, without the GPU copy)");
    }
    std::error_code ec;
    fs::remove_all(profile, ec);
}
BENCHMARK(BM_SliderDragSmallRender)->Unit(benchmark::kMillisecond);

}  // namespace
