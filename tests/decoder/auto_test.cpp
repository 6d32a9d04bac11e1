#include "decoder/auto_tone.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace decoder_auto_test {

namespace {

using model::AdjustParams;
using decoder::PixelImage;

PixelImage of_pixels(const std::vector<std::array<std::uint8_t, 3>>& colours, std::uint32_t width = 0) {
    const auto n = static_cast<std::uint32_t>(colours.size());
    PixelImage img{width ? width : n, width ? n / width : 1, {}};
    for (const auto& c : colours) img.pixels.insert(img.pixels.end(), {c[0], c[1], c[2], 255});
    return img;
}

PixelImage uniform(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return of_pixels(std::vector<std::array<std::uint8_t, 3>>(std::size_t{w} * h, {r, g, b}), w);
}

// The values that do not depend on the image.
void expect_fixed(const AdjustParams& a) {
    EXPECT_EQ(a.vibrance, 15.f);
    EXPECT_EQ(a.saturation, 10.f);
    EXPECT_EQ(a.texture, 0.f);
    EXPECT_EQ(a.clarity, 0.f);
    EXPECT_EQ(a.dehaze, 0.f);
}

TEST(AutoTone, AllSamplesInOneMidBin) {
    const AdjustParams a = decoder::auto_tone_params(uniform(50, 40, 128, 128, 128));
    // black = p15 = p85 = white = 128, white' = 138, mid = 133.
    EXPECT_NEAR(a.brightness, 7.f - std::log2(133.f), 1e-6);
    EXPECT_NEAR(a.brightness, -0.0553, 1e-4);
    EXPECT_EQ(a.highlights, 0.f);
    EXPECT_EQ(a.shadows, 0.f);
    EXPECT_EQ(a.whites, 100.f);
    EXPECT_EQ(a.blacks, -100.f);
    EXPECT_FLOAT_EQ(a.contrast, 23.75f);
    EXPECT_EQ(a.temperature, 0.f);
    EXPECT_EQ(a.tint, 0.f);
    expect_fixed(a);
}

TEST(AutoTone, AllBlackAndEmptyImages) {
    for (const PixelImage& img : {uniform(30, 20, 0, 0, 0), PixelImage{}, PixelImage{7, 0, {}}}) {
        const AdjustParams a = decoder::auto_tone_params(img);
        EXPECT_EQ(a.brightness, 1.f);
        EXPECT_EQ(a.highlights, 0.f);
        EXPECT_EQ(a.shadows, 30.f);
        EXPECT_EQ(a.whites, 100.f);
        EXPECT_EQ(a.blacks, 0.f);
        EXPECT_FALSE(std::signbit(a.blacks));  // a plain 0, never -0
        EXPECT_FLOAT_EQ(a.contrast, 23.75f);
        EXPECT_EQ(a.temperature, 0.f);
        EXPECT_EQ(a.tint, 0.f);
        expect_fixed(a);
    }
}

TEST(AutoTone, PercentilePointsAreTheFirstBinsReachingTheirThresholds) {
    // 1000 grey samples: thresholds 5, 150, 850 and 995.
    auto build = [](std::uint8_t p85_level, std::uint8_t white_level) {
        std::vector<std::array<std::uint8_t, 3>> px;
        auto add = [&](int count, std::uint8_t v) { px.insert(px.end(), count, {v, v, v}); };
        add(4, 10);      // running 4: not yet the black threshold
        add(1, 20);      // running 5: black = 20
        add(145, 40);    // running 150: p15 = 40
        add(700, p85_level);
        add(145, white_level);
        add(5, 252);
        return of_pixels(px, 40);
    };
    const AdjustParams a = decoder::auto_tone_params(build(100, 220));
    // white' = 220, mid = 120.
    EXPECT_NEAR(a.brightness, 7.f - std::log2(120.f), 1e-6);
    EXPECT_EQ(a.highlights, 0.f);
    EXPECT_FLOAT_EQ(a.shadows, 10.f);  // (60 − 40) / 60 · 30
    EXPECT_FLOAT_EQ(a.whites, 87.5f);  // (255 − 220) · 2.5
    EXPECT_FLOAT_EQ(a.blacks, -50.f);
    EXPECT_EQ(a.contrast, 0.f);  // a range of 200 levels

    const AdjustParams b = decoder::auto_tone_params(build(230, 240));
    EXPECT_NEAR(b.highlights, -20.f / 45.f * 25.f, 1e-4);  // p85 = 230
    EXPECT_NEAR(b.brightness, 7.f - std::log2(130.f), 1e-6);
    EXPECT_FLOAT_EQ(b.whites, 37.5f);
    EXPECT_EQ(b.contrast, 0.f);  // a range wider than 200 levels: −2.5 raised to 0
}

TEST(AutoTone, FewerThan200SamplesPutTheBlackPointAtZero) {
    const AdjustParams a = decoder::auto_tone_params(uniform(10, 10, 200, 200, 200));
    // black 0 (threshold 0), p15 = p85 = white = 200, mid = 100.
    EXPECT_EQ(a.blacks, 0.f);
    EXPECT_NEAR(a.brightness, 7.f - std::log2(100.f), 1e-6);
    EXPECT_EQ(a.whites, 100.f);  // 137.5 capped
    EXPECT_EQ(a.contrast, 0.f);
    EXPECT_EQ(a.shadows, 0.f);
}

TEST(AutoTone, SamplesEveryKthPixel) {
    // 400,000 pixels: k = 2, so only the even (black) pixels are seen.
    std::vector<std::array<std::uint8_t, 3>> px(400000);
    for (std::size_t i = 1; i < px.size(); i += 2) px[i] = {255, 255, 255};
    EXPECT_EQ(decoder::auto_tone_params(of_pixels(px, 1000)), decoder::auto_tone_params(uniform(10, 10, 0, 0, 0)));
    px.pop_back();  // 399,999 pixels: every one is seen
    EXPECT_NE(decoder::auto_tone_params(of_pixels(px, 1)).whites, 100.f);
}

TEST(AutoTone, NeutralPreviewsGetNoTemperatureOrTint) {
    std::mt19937 rng(11);
    for (int i = 0; i < 40; ++i) {
        const std::uint32_t w = 13 + rng() % 50, h = 7 + rng() % 40;
        std::vector<std::array<std::uint8_t, 3>> px(std::size_t{w} * h);
        for (auto& c : px) c[0] = c[1] = c[2] = static_cast<std::uint8_t>(rng());
        const AdjustParams a = decoder::auto_tone_params(of_pixels(px, w));
        ASSERT_EQ(a.temperature, 0.f) << i;
        ASSERT_EQ(a.tint, 0.f) << i;
    }
}

TEST(AutoTone, ColourCasts) {
    // Red mean twice the grey (green nearly absent, blue at the grey): about −83.3 from red.
    const AdjustParams red = decoder::auto_tone_params(uniform(20, 20, 254, 0, 127));
    EXPECT_NEAR(red.temperature, -83.3f, 0.5f);
    EXPECT_EQ(red.tint, 100.f);  // too little green adds green
    const AdjustParams blue = decoder::auto_tone_params(uniform(20, 20, 127, 0, 254));
    EXPECT_NEAR(blue.temperature, 83.3f, 0.5f);
    const AdjustParams green = decoder::auto_tone_params(uniform(20, 20, 100, 200, 100));
    EXPECT_EQ(green.tint, -100.f);
    EXPECT_EQ(green.temperature, 0.f);
    const AdjustParams warm = decoder::auto_tone_params(uniform(20, 20, 140, 128, 116));
    EXPECT_LT(warm.temperature, 0.f);
    EXPECT_GT(warm.temperature, -100.f);
}

}  // namespace

}  // namespace decoder_auto_test
