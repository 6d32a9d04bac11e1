#pragma once
// Images and per-photo analysis as the pipeline passes them between threads.
#include <array>
#include <cstdint>
#include <vector>

namespace decoder {

// RGBA, one 4-byte colour per pixel (premultiplied alpha), rows from the top.
struct PixelImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// Thirteen develop values; all zero means no adjustment.
struct AdjustParams {
    float brightness = 0;  // exposure in EV
    float highlights = 0, shadows = 0, whites = 0, blacks = 0, contrast = 0;
    float temperature = 0, tint = 0, vibrance = 0, saturation = 0;
    float texture = 0, clarity = 0, dehaze = 0;
    bool operator==(const AdjustParams&) const = default;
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
