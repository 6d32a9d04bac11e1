#pragma once
// JPEG decoding and encoding through the TurboJPEG API, to and from premultiplied RGBA.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "decoder/image_types.hpp"
#include "decoder/resample.hpp"

namespace decoder {

// Decodes larger than this (at 4 bytes a pixel, at the size decoded after the DCT scale is
// chosen) are refused.
inline constexpr std::uint64_t kMaxImageBytes = std::uint64_t{512} << 20;

struct JpegDecodeOptions {
    // When set, the codec's DCT-domain downscaling is used as far as the decoded image stays at
    // least fit_multiple times, on both sides, the size the full image takes fitted into
    // fit_bound × fit_bound (the full size when no scale factor fits). Thumbnails keep twice
    // their size (the resampler then has detail to average); a preview only needs its own size.
    std::uint32_t fit_bound = 0;
    std::uint32_t fit_multiple = 2;
    // Refuse data the codec only warns about (a cut-off stream decodes with a grey remainder).
    bool warnings_are_errors = false;
};

struct DecodedJpeg {
    PixelImage image;               // possibly downscaled, as stored (no orientation applied)
    std::uint32_t full_width = 0;   // the stream's own size
    std::uint32_t full_height = 0;
};

// The image in `bytes`, or the codec's error text.
std::variant<DecodedJpeg, std::string> decode_jpeg(std::span<const std::uint8_t> bytes,
                                                   const JpegDecodeOptions& options = {});

// The same decode into memory the caller provides: `allocate` is called once, with the decoded
// size and the stream's full size, and returns room for decoded width × height × 4 bytes, which
// the codec writes whole. Empty on success, else the codec's error text.
using JpegAllocate = std::function<std::uint8_t*(ImageSize decoded, ImageSize full)>;
std::string decode_jpeg_into(std::span<const std::uint8_t> bytes, const JpegDecodeOptions& options,
                             const JpegAllocate& allocate);

// The size a `width` × `height` stream decodes to under `options` (the DCT scale factor chosen).
ImageSize jpeg_decoded_size(std::uint32_t width, std::uint32_t height, const JpegDecodeOptions& options);

// The image as an 8-bit RGB JPEG (alpha dropped, 4:2:0) at the given quality, or the codec's
// error text.
std::variant<std::vector<std::uint8_t>, std::string> encode_jpeg_rgb(const PixelImage& image, int quality);

}  // namespace decoder
