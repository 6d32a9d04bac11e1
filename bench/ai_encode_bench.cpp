// Encoding a 2400 × 1600 preview for the local AI at 1024 pixels on its long edge: nearest
// neighbour scaling, JPEG at quality 85 and base64, in milliseconds per image (the time
// columns), beside the same image sent at 768 and 512 pixels, with the size of the text sent.
#include <benchmark/benchmark.h>

#include "ai/image_encoding.hpp"
#include "camera_photo.hpp"

namespace {

// A camera-like frame at preview size, opaque RGBA as decoded previews are.
decoder::PixelImage preview_like(std::uint32_t w, std::uint32_t h) {
    const std::vector<std::uint8_t> rgb = bench_photos::photo_pixels(7, static_cast<int>(w), static_cast<int>(h));
    decoder::PixelImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 255)};
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i)
        for (int c = 0; c < 3; ++c) img.pixels[4 * i + c] = rgb[3 * i + c];
    return img;
}

void BM_EncodeForAi(benchmark::State& state) {
    static const decoder::PixelImage preview = preview_like(2400, 1600);
    const auto edge = static_cast<std::uint32_t>(state.range(0));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string b64 = ai::encode_image_for_ai(preview, edge);
        bytes = b64.size();
        benchmark::DoNotOptimize(b64);
    }
    state.counters["base64_kib"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK(BM_EncodeForAi)->Arg(1024)->Arg(768)->Arg(512)->Unit(benchmark::kMillisecond);

}  // namespace
