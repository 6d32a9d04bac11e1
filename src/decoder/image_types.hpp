#pragma once
// Images and per-photo analysis as the pipeline passes them between threads.
#include <array>
#include <cstdint>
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
