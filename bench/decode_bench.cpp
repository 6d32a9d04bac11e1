// Photo decoding and the thumbnail cache on generated files: thumbnails per second of 24-megapixel
// JPEGs with eight decoding threads, with a cold and a warm cache; thumbnails per second of RAW
// files made from their embedded previews; load_preview time per photo; the resampler; the byte
// scan for embedded previews.
//
// The photos (16 JPEGs of 6000 × 4000 and 16 RAW files of 24 MiB) are generated once per run in a
// temporary folder, which also holds the cache (LOCALAPPDATA points there). Cold runs delete the
// cache before each pass; the files stay in the page cache, so "cold" measures decoding, not disk.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "../tests/decoder/decoder_fixture.hpp"
#include "decoder/decode.hpp"
#include "decoder/embedded_jpeg.hpp"
#include "decoder/resample.hpp"
#include "decoder/thumb_cache.hpp"
#include "platform/folders.hpp"

namespace {

namespace fs = std::filesystem;
using namespace decoder_fixture;

constexpr std::uint32_t kWidth = 6000, kHeight = 4000;
constexpr int kPhotos = 16;
constexpr int kThreads = 8;

// A photo-like image: smooth gradients with fine noise, so the codec has real work to do.
Bytes photo_jpeg(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    return encode_jpeg(
        w, h,
        [=](std::uint32_t x, std::uint32_t y) {
            std::uint32_t n = (x * 73856093u) ^ (y * 19349663u) ^ (seed * 83492791u);
            n ^= n >> 13;
            n *= 0x5bd1e995u;
            const int noise = static_cast<int>(n >> 28) - 8;
            auto ch = [&](std::uint32_t v) { return static_cast<std::uint8_t>(std::clamp(static_cast<int>(v) + noise, 0, 255)); };
            return Rgb{ch((x * 255 / w + seed * 16) & 0xFF), ch(y * 255 / h), ch(((x + y) * 127 / (w + h)) + 64)};
        },
        90, TJSAMP_420);
}

// Sensor data as a RAW file holds it: packed 12- and 14-bit samples take every byte value about
// as often, 0xFF included, and the scan stops at each 0xFF to look at the byte after it. The pair
// FF D8 is left out (it would start a stream), as a camera's data holds it only by chance.
Bytes sensor_bytes(std::size_t n, std::uint32_t seed) {
    Bytes out(n);
    std::uint32_t s = seed;
    for (std::size_t i = 0; i < n; ++i) {
        s = s * 1664525u + 1013904223u;
        std::uint8_t b = static_cast<std::uint8_t>(s >> 24);
        if (b == 0xD8 && i > 0 && out[i - 1] == 0xFF) b = 0xD7;
        out[i] = b;
    }
    return out;
}

// A RAW file made of `head`, then each block at its offset, sensor data between and up to `total`
// bytes.
Bytes raw_layout(const Bytes& head, const std::vector<std::pair<std::size_t, Bytes>>& blocks, std::size_t total) {
    Bytes out = head;
    auto append = [&out](const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); };
    for (const auto& [offset, block] : blocks) {
        append(sensor_bytes(offset - out.size(), static_cast<std::uint32_t>(offset)));
        append(block);
    }
    if (out.size() < total) append(sensor_bytes(total - out.size(), 7));
    return out;
}

struct Photos {
    fs::path root;
    std::vector<fs::path> jpegs;
    std::vector<fs::path> raws;
    fs::path cache;

    Photos() {
        std::string tmpl = (fs::temp_directory_path() / "vistrelo-decode-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        root = tmpl;
        ::setenv("LOCALAPPDATA", (root / "local").c_str(), 1);
        cache = root / "local" / "vistrelo";
        const Bytes big = photo_jpeg(kWidth, kHeight, 1);
        const Bytes mid = photo_jpeg(1620, 1080, 2);
        for (int i = 0; i < kPhotos; ++i) {
            // Each JPEG differs so the codec does not see the same stream sixteen times in a row.
            const Bytes jpeg = i == 0 ? big : photo_jpeg(kWidth, kHeight, static_cast<std::uint32_t>(i + 1));
            const fs::path p = root / ("IMG_" + std::to_string(1000 + i) + ".jpg");
            write_file(p, jpeg);
            jpegs.push_back(p);
            // A RAW laid out as cameras do: metadata, a mid-size preview, the full-size preview,
            // then sensor data.
            const Bytes head = tiff_with_thumbnail({orientation_entry(1)}, std::nullopt);
            const fs::path r = root / ("IMG_" + std::to_string(1000 + i) + ".nef");
            write_file(r, raw_layout(head, {{65536, mid}, {65536 + mid.size() + 4096, big}}, std::size_t{24} << 20));
            raws.push_back(r);
        }
    }
    ~Photos() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void clear_cache() const {
        std::error_code ec;
        fs::remove_all(cache, ec);
    }
};

const Photos& photos() {
    static const Photos p;
    return p;
}

// Thumbnails of every file, eight threads taking the next file as they finish one.
void thumbnails(const std::vector<fs::path>& files) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
                auto r = decoder::load_thumbnail(files[i], platform::cache_base_dir());
                if (!std::holds_alternative<decoder::PixelImage>(r)) std::abort();
                benchmark::DoNotOptimize(r);
            }
        });
    for (auto& t : threads) t.join();
}

void BM_ThumbnailsColdCache(benchmark::State& state) {
    const Photos& p = photos();
    for (auto _ : state) {
        state.PauseTiming();
        p.clear_cache();
        state.ResumeTiming();
        thumbnails(p.jpegs);
    }
    state.SetItemsProcessed(state.iterations() * kPhotos);
}
BENCHMARK(BM_ThumbnailsColdCache)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_ThumbnailsWarmCache(benchmark::State& state) {
    const Photos& p = photos();
    thumbnails(p.jpegs);
    for (auto _ : state) thumbnails(p.jpegs);
    state.SetItemsProcessed(state.iterations() * kPhotos);
}
BENCHMARK(BM_ThumbnailsWarmCache)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawThumbnailsColdCache(benchmark::State& state) {
    const Photos& p = photos();
    for (auto _ : state) {
        state.PauseTiming();
        p.clear_cache();
        state.ResumeTiming();
        thumbnails(p.raws);
    }
    state.SetItemsProcessed(state.iterations() * kPhotos);
}
BENCHMARK(BM_RawThumbnailsColdCache)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// One photo's preview (DCT-scaled decode, fit into 2400 × 2400), on the calling thread with the
// resize spread over the pipeline's arena; preview_bench times it beside djpeg.
void BM_LoadPreview(benchmark::State& state) {
    const Photos& p = photos();
    const auto& files = state.range(0) ? p.raws : p.jpegs;
    std::size_t i = 0;
    for (auto _ : state) {
        auto r = decoder::load_preview(files[i++ % files.size()]);
        if (!std::holds_alternative<decoder::PixelImage>(r)) std::abort();
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(state.range(0) ? "raw preview 6000x4000" : "jpeg 6000x4000");
}
BENCHMARK(BM_LoadPreview)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

decoder::PixelImage source_image() {
    decoder::PixelImage img{kWidth, kHeight, std::vector<std::uint8_t>(std::size_t{kWidth} * kHeight * 4)};
    std::uint32_t s = 1;
    for (std::size_t i = 0; i < img.pixels.size(); ++i) {
        s = s * 1664525u + 1013904223u;
        img.pixels[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(s >> 24);
    }
    return img;
}

// 6000 × 4000 to the given size; items are output pixels.
void BM_Resample(benchmark::State& state) {
    static const decoder::PixelImage src = source_image();
    const auto w = static_cast<std::uint32_t>(state.range(0)), h = static_cast<std::uint32_t>(state.range(1));
    const auto filter = state.range(2) ? decoder::ResampleFilter::lanczos3 : decoder::ResampleFilter::tent;
    const auto split = state.range(3) ? decoder::ResampleSplit::always : decoder::ResampleSplit::never;
    for (auto _ : state) {
        auto out = decoder::resize(src, w, h, filter, split);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * w * h);
    state.SetLabel(std::string(state.range(2) ? "lanczos3" : "tent") + (state.range(3) ? ", rows split" : ", one thread"));
}
BENCHMARK(BM_Resample)
    ->Args({2400, 1600, 0, 0})
    ->Args({2400, 1600, 0, 1})
    ->Args({2400, 1600, 1, 0})
    ->Args({2400, 1600, 1, 1})
    ->Args({384, 256, 0, 0})
    ->Args({384, 256, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The byte scan over a whole RAW file of 24 MiB holding two previews; bytes per second.
void BM_EmbeddedScan(benchmark::State& state) {
    const Photos& p = photos();
    std::ifstream in(p.raws[0], std::ios::binary);
    const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (auto _ : state) {
        auto found = decoder::find_embedded_jpegs(file, 0);
        if (found.size() != 2) std::abort();
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
}
BENCHMARK(BM_EmbeddedScan)->Unit(benchmark::kMillisecond);

}  // namespace
