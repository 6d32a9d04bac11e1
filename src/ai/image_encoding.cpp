/*
 * Turns a photo into the base64 JPEG text that an AI request carries. The target size is worked
 * out first: if it equals the source size, the pixels go to the JPEG encoder as they are,
 * otherwise a nearest-neighbour copy is built and encoded. The resulting bytes are then spelled
 * out as text. The functions share no state, and missing pixels or an encoder failure give an
 * empty string.
 */
#include "ai/image_encoding.hpp"

#include <algorithm>
#include <cstring>
#include <variant>
#include <vector>

#include "decoder/jpeg_codec.hpp"

namespace ai {

decoder::ImageSize ai_image_size(std::uint32_t width, std::uint32_t height, std::uint32_t max_edge) {
    if (width == 0 || height == 0) return {width, height};
    const float scale = std::min(static_cast<float>(max_edge) / static_cast<float>(std::max(width, height)), 1.0f);
    // An edge of 1005 against a limit of 1000 gives 0.995 and stays 1005, so the result can exceed
    // `max_edge` by about 1 %. With the same limit, 4000x3000 gives 0.25 and becomes 1000x750.
    if (!(scale < 0.99f)) return {width, height};
    // Products truncated toward zero; a very thin image keeps one row or column.
    const auto side = [scale](std::uint32_t v) {
        return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(static_cast<float>(v) * scale));
    };
    return {side(width), side(height)};
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One byte left over gives two characters and "==", two give three and "=". The byte 0x4D
        // alone splits into 19 and 16, written "TQ==".
        std::uint32_t v = std::uint32_t{bytes[i]} << 16;
        if (rest == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string encode_image_for_ai(const decoder::PixelImage& image, std::uint32_t max_edge) {
    const std::uint32_t w = image.width, h = image.height;
    // The row copies below read w * h * 4 bytes, so a shorter buffer is refused here.
    if (w == 0 || h == 0 || image.pixels.size() < std::size_t{w} * h * 4) return {};
    const decoder::ImageSize size = ai_image_size(w, h, max_edge);
    std::variant<std::vector<std::uint8_t>, std::string> jpeg;
    if (size.width == w && size.height == h) {
        jpeg = decoder::encode_jpeg_rgb(image, kAiJpegQuality);
    } else {
        // Nearest neighbour; the encoder drops the alpha bytes.
        decoder::PixelImage scaled;
        scaled.width = size.width;
        scaled.height = size.height;
        scaled.pixels.resize(std::size_t{size.width} * size.height * 4);
        // Source columns are worked out once and reused for every row: going from 4 pixels to 2, x
        // = 0 and 1 take columns 0 and 2.
        std::vector<std::uint32_t> columns(size.width);
        for (std::uint32_t x = 0; x < size.width; ++x)
            columns[x] = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{x} * w / size.width, w - 1));
        std::uint8_t* dst = scaled.pixels.data();
        for (std::uint32_t y = 0; y < size.height; ++y) {
            const std::uint64_t sy = std::min<std::uint64_t>(std::uint64_t{y} * h / size.height, h - 1);
            const std::uint8_t* row = image.pixels.data() + sy * w * 4;
            for (std::uint32_t x = 0; x < size.width; ++x, dst += 4) std::memcpy(dst, row + std::size_t{columns[x]} * 4, 4);
        }
        jpeg = decoder::encode_jpeg_rgb(scaled, kAiJpegQuality);
    }
    const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&jpeg);
    if (!bytes) return {};
    return base64_encode(*bytes);
}

}  // namespace ai
