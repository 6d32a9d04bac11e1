#pragma once
// Camera-like JPEGs for the benchmarks: a smooth sky gradient over a ground of large soft shapes
// carrying fine detail (a random texture in the luminance, as foliage or gravel gives), and
// sensor-like noise on every channel. At quality 90 and 4:2:0 a 6000 × 4000 frame codes to about
// as many bytes as a 24-megapixel camera JPEG (about 8 MB).
#include <stdlib.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace bench_photos {

constexpr int kCameraWidth = 6000, kCameraHeight = 4000;
constexpr int kCameraQuality = 90;
// Spread of the ground's detail and of the sensor noise, in levels per step of `spread`.
constexpr double kDetail = 7.0, kNoise = 1.0;

inline std::filesystem::path make_temp_dir(const char* stem) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

// RGB pixels of a camera-like frame; `seed` moves the shapes and changes the noise.
inline std::vector<std::uint8_t> photo_pixels(std::uint32_t seed, int width = kCameraWidth, int height = kCameraHeight) {
    std::vector<std::uint8_t> rgb(std::size_t(width) * std::size_t(height) * 3);
    const double phase = seed * 0.7;
    std::uint32_t s = seed * 2654435761u + 12345u;
    auto next = [&s] {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    };
    // Sum of two uniforms: a triangular spread in [-7, 7].
    auto spread = [](std::uint32_t bits) { return int(bits & 7) + int((bits >> 3) & 7) - 7; };
    for (int y = 0; y < height; ++y) {
        const double v = double(y) / height;
        std::uint8_t* row = &rgb[std::size_t(y) * std::size_t(width) * 3];
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width;
            const double shape = 0.5 + 0.5 * std::sin(6.0 * u + phase) * std::cos(4.0 * v - phase);
            const double sky = 1.0 / (1.0 + std::exp((v - 0.45) * 30.0));  // 1 in the sky, 0 below
            const std::uint32_t n = next();
            const double detail = (1 - sky) * kDetail * spread(n >> 24);
            const double r = sky * (120 + 60 * u) + (1 - sky) * (70 + 80 * shape) + detail;
            const double g = sky * (160 + 40 * v) + (1 - sky) * (90 + 70 * shape) + detail;
            const double b = sky * (230 - 50 * v) + (1 - sky) * (50 + 40 * shape) + detail;
            auto noisy = [&](double c, std::uint32_t bits) {
                return static_cast<std::uint8_t>(std::clamp(int(std::lround(c + kNoise * spread(bits))), 0, 255));
            };
            row[x * 3 + 0] = noisy(r, n);
            row[x * 3 + 1] = noisy(g, n >> 8);
            row[x * 3 + 2] = noisy(b, n >> 16);
        }
    }
    return rgb;
}

// The frame as a baseline JPEG stream (quality 90, 4:2:0), as a camera writes it.
inline std::vector<std::uint8_t> photo_jpeg(std::uint32_t seed, int width = kCameraWidth, int height = kCameraHeight) {
    const std::vector<std::uint8_t> rgb = photo_pixels(seed, width, height);
    tjhandle t = tjInitCompress();
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    if (tjCompress2(t, rgb.data(), width, 0, height, TJPF_RGB, &buf, &size, TJSAMP_420, kCameraQuality, 0) != 0) {
        tjDestroy(t);
        throw std::runtime_error("tjCompress2 failed");
    }
    std::vector<std::uint8_t> out(buf, buf + size);
    tjFree(buf);
    tjDestroy(t);
    return out;
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void write_photo(const std::filesystem::path& path, std::uint32_t seed) { write_bytes(path, photo_jpeg(seed)); }

// Runs make(i) for every i in [0, count), on eight threads.
template <class Make>
void make_in_parallel(int count, Make make) {
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i; (i = next.fetch_add(1)) < count;) make(i);
        });
    for (auto& t : threads) t.join();
}

// A temporary folder of `count` camera-like JPEGs named IMG_<first_number + i>.JPG (seeds 1 to
// count), written once and removed with the object.
struct Shoot {
    std::filesystem::path dir;

    Shoot(const char* stem, int count, int first_number) : dir(make_temp_dir(stem)) {
        make_in_parallel(count, [&](int i) {
            write_photo(dir / ("IMG_" + std::to_string(first_number + i) + ".JPG"), std::uint32_t(i + 1));
        });
    }
    Shoot(const Shoot&) = delete;
    Shoot& operator=(const Shoot&) = delete;
    ~Shoot() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

}  // namespace bench_photos
