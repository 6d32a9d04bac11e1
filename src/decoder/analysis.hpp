#pragma once
// Analyses of a decoded preview for the loupe and the inspector: the RGB histogram, the sharpness
// grid of the blur overlay and the clipping grid of the highlight and shadow overlays; and the
// small copy of the preview that the UI's synchronous adjusted renders start from.
//
// Each analysis bounds its sampling so that it stays cheap wherever it runs: with the preview's
// job on the pool, or on the UI thread for a preview that arrives without them. An image whose
// buffer holds fewer rows than its height is analysed over the complete rows it holds.
#include <cstdint>

#include "decoder/image_types.hpp"
#include "decoder/resample.hpp"

namespace decoder {

// Every k-th pixel in row order, k = max(1, pixels / 250000); bin = channel value >> 2.
Histogram compute_histogram(const PixelImage& image);

// Mean local luminance difference per cell, normalised to the sharpest cell and raised to 0.6.
// Images narrower or lower than 4 pixels give one cell of 1.0.
SharpnessGrid compute_sharpness_grid(const PixelImage& image);

// Share of samples per 16-pixel cell with a channel above 247 (highlights) or all three at most 8
// (shadows), scaled to 0..255. Images narrower or lower than 4 pixels give one cell of 0 and 0.
ClippingGrid compute_clipping_grid(const PixelImage& image);

// Long edge of the small copy kept beside a preview.
constexpr std::uint32_t kSmallBaseEdge = 400;

// Size of the small copy: unchanged when the long side is at most kSmallBaseEdge, else the long
// side kSmallBaseEdge and the short side short·400 / long truncated, at least 1.
ImageSize small_base_size(std::uint32_t width, std::uint32_t height);

// The preview at small_base_size, resampled with the tent filter; an exact copy when it already
// fits. A buffer shorter than its declared size gives an empty image when it must be resized.
PixelImage make_small_base(const PixelImage& image);

}  // namespace decoder
