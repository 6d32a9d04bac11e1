#pragma once
// Photos as the AI requests carry them: scaled down to a long-edge limit, JPEG, base64.
#include <cstdint>
#include <span>
#include <string>

#include "decoder/image_types.hpp"
#include "decoder/resample.hpp"

namespace ai {

// JPEG quality of the images sent to the model.
inline constexpr int kAiJpegQuality = 85;

// The size an image is sent at: fitted into `max_edge` on its long edge, never enlarged, kept
// as it is when the reduction would be under 1 %, and at least 1 pixel on each side.
decoder::ImageSize ai_image_size(std::uint32_t width, std::uint32_t height, std::uint32_t max_edge);

// Base64 with the standard alphabet and "=" padding, on one line.
std::string base64_encode(std::span<const std::uint8_t> bytes);

// The image (premultiplied RGBA, rows from the top) as the base64 text of a JPEG at
// `ai_image_size`, resampled by nearest neighbour; empty when there is no image or the
// encoder fails.
std::string encode_image_for_ai(const decoder::PixelImage& image, std::uint32_t max_edge);

}  // namespace ai
