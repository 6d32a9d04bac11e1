/*
 * Follows an image on its way to a model: the size it is scaled to, its JPEG encoding and the
 * base64 text that carries it. Images built by solid go through ai::encode_image_for_ai, and
 * decoded turns the text back into pixels with base64_decode and the JPEG decoder. Comparing after
 * that round trip lets the tests judge size and colour without pinning the exact JPEG bytes.
 */
#include "ai/image_encoding.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "ai/tasks.hpp"
#include "decoder/jpeg_codec.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace ai_image_encoding_test {

namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// Shifts six bits per character into acc and takes a byte out once eight are there. For "Zg==", 25
// and 32 give 1632 in 12 bits; shifting off the low 4 leaves 102, the letter f, and those spare
// bits are not output. Bytes already taken stay above in acc until they run off its top, and the
// cast to eight bits masks them.
std::vector<std::uint8_t> base64_decode(std::string_view text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<std::uint8_t> out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') break;
        const std::size_t v = alphabet.find(c);
        EXPECT_NE(v, std::string::npos) << "not base64: " << c;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(acc >> bits));
        }
    }
    return out;
}

decoder::PixelImage solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    decoder::PixelImage img{w, h, {}};
    // Widening w first makes the whole product a std::size_t instead of a 32-bit one.
    img.pixels.resize(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
        img.pixels[i] = r;
        img.pixels[i + 1] = g;
        img.pixels[i + 2] = b;
        img.pixels[i + 3] = 255;
    }
    return img;
}

decoder::DecodedJpeg decoded(const std::string& b64) {
    auto result = decoder::decode_jpeg(base64_decode(b64));
    // A failed decode is recorded here and yields an empty DecodedJpeg, so callers carry on to
    // their own size checks without a null pointer.
    if (auto* err = std::get_if<std::string>(&result)) ADD_FAILURE() << *err;
    auto* ok = std::get_if<decoder::DecodedJpeg>(&result);
    return ok ? std::move(*ok) : decoder::DecodedJpeg{};
}

TEST(AiImageEncoding, Base64FollowsTheStandardAlphabetAndPadding) {
    struct Case { std::string_view in, out; };
    // Input lengths of 3n, 3n+1 and 3n+2 need zero, two and one padding signs. The last two cases
    // reach the end of the alphabet: fb ef splits into 62, 62 and 60, hence "++8=".
    const Case cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
                          {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"}, {"\xfb\xef", "++8="}};
    for (const Case& c : cases) EXPECT_EQ(ai::base64_encode(bytes_of(c.in)), c.out) << c.in;
}

TEST(AiImageEncoding, ScaledSizes) {
    struct Case { std::uint32_t w, h, edge, out_w, out_h; };
    // The short side is rounded down but never below 1: 500 * 768 / 776 is 494.8 and gives 494,
    // while 5 * 512 / 10000 is 0.256 and gives 1. An image barely over the edge, 770 for 768,
    // keeps its size, and smaller ones are not enlarged.
    const Case cases[] = {
        {6000, 4000, 768, 768, 512},  {776, 500, 768, 768, 494},  {770, 500, 768, 770, 500},
        {4000, 6000, 512, 341, 512},  {300, 200, 1024, 300, 200}, {1024, 1024, 1024, 1024, 1024},
        {10000, 5, 512, 512, 1},      {5, 10000, 512, 1, 512},    {100000, 1, 768, 768, 1},
    };
    for (const Case& c : cases) {
        const decoder::ImageSize s = ai::ai_image_size(c.w, c.h, c.edge);
        EXPECT_EQ(s, (decoder::ImageSize{c.out_w, c.out_h})) << c.w << "x" << c.h << " at " << c.edge;
    }
}

TEST(AiImageEncoding, ThinImageStillGivesAnImageAndARequest) {
    const std::string b64 = ai::encode_image_for_ai(solid(10000, 5, 200, 40, 40), 512);
    ASSERT_FALSE(b64.empty());
    const decoder::DecodedJpeg jpeg = decoded(b64);
    EXPECT_EQ(jpeg.full_width, 512u);
    EXPECT_EQ(jpeg.full_height, 1u);
    EXPECT_TRUE(ai::task_chat_body(ai::AiTask::Describe, "llava", b64).has_value());
}

TEST(AiImageEncoding, TinyImageIsSentWholeAndScaledByNearestNeighbour) {
    // Left half red, right half blue, with an alpha byte the JPEG must not carry.
    decoder::PixelImage img = solid(16, 8, 220, 20, 20);
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 8; x < 16; ++x) {
            // Half-transparent blue must come out at full strength: blending it over black would
            // give about 110 instead of 220, far outside the tolerance used below.
            std::uint8_t* p = &img.pixels[(y * 16 + x) * 4];
            p[0] = 20, p[1] = 20, p[2] = 220, p[3] = 128;
        }
    const std::string whole = ai::encode_image_for_ai(img, 768);
    EXPECT_EQ(whole.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    EXPECT_EQ(whole.size() % 4, 0u);
    const decoder::DecodedJpeg full = decoded(whole);
    EXPECT_EQ(full.full_width, 16u);
    EXPECT_EQ(full.full_height, 8u);

    const decoder::DecodedJpeg half = decoded(ai::encode_image_for_ai(img, 8));
    // These sizes must hold before the pixel offsets below are used, hence ASSERT.
    ASSERT_EQ(half.image.width, 8u);
    ASSERT_EQ(half.image.height, 4u);
    const auto near = [](int a, int b) { return std::abs(a - b) <= 24; };
    // Row 1, columns 1 and 6 lie on either side of the colour border at column 4 and do not touch
    // it, since JPEG smears colour across an edge. The tolerance of 24 absorbs the rest of the
    // loss.
    const std::uint8_t* left = &half.image.pixels[(1 * 8 + 1) * 4];
    const std::uint8_t* right = &half.image.pixels[(1 * 8 + 6) * 4];
    EXPECT_TRUE(near(left[0], 220) && near(left[2], 20)) << int(left[0]) << " " << int(left[2]);
    EXPECT_TRUE(near(right[0], 20) && near(right[2], 220)) << int(right[0]) << " " << int(right[2]);
}

TEST(AiImageEncoding, NoImageGivesNoText) {
    EXPECT_EQ(ai::encode_image_for_ai(decoder::PixelImage{}, 768), "");
    // A 4x4 image needs 64 bytes; with 10 the encoder has to give up rather than read past the
    // buffer.
    decoder::PixelImage short_buffer{4, 4, std::vector<std::uint8_t>(10)};
    EXPECT_EQ(ai::encode_image_for_ai(short_buffer, 768), "");
}

}  // namespace

}  // namespace ai_image_encoding_test
