#pragma once
// Images and per-photo analysis as the pipeline passes them between threads.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "model/develop.hpp"

namespace decoder {

// The develop values are the model's record; the renderer and Auto take and give them.
using model::AdjustParams;

// RGBA, one 4-byte colour per pixel (premultiplied alpha), rows from the top.
struct PixelImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// A size of at least one pixel that an int holds on each side, and a buffer of exactly its
// width × height × 4 bytes: what may be analysed, drawn or handed to the GPU.
inline bool is_whole(const PixelImage& image) {
    constexpr std::uint64_t kMaxSide = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) return false;
    const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
    if (pixels > std::numeric_limits<std::size_t>::max() / 4) return false;
    return image.pixels.size() == static_cast<std::size_t>(pixels) * 4;
}

// 3 × 64-bin RGB histogram of a decoded preview.
struct Histogram {
    std::array<std::array<std::uint32_t, 64>, 3> bins{};
};

// Normalised sharpness per cell.
struct SharpnessGrid {
    std::uint32_t cols = 0, rows = 0;
    std::vector<float> values;
};

// Share of clipped highlights and shadows per cell, 0..255.
struct ClippingGrid {
    std::uint32_t cols = 0, rows = 0;
    std::vector<std::uint8_t> highlights;
    std::vector<std::uint8_t> shadows;
};

}  // namespace decoder
