// The resampler: fitted sizes, exact output sizes, sample positions (a linear ramp comes through
// unchanged), clamping of Lanczos ringing, and identical bytes whatever the row split.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "decoder/resample.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace decoder_resample_test {

namespace {

using decoder::ImageSize;
using decoder::PixelImage;
using decoder::ResampleFilter;
using decoder::ResampleSplit;

// Builds synthetic four-channel images from a per-pixel function, resizes them and compares single
// samples or whole buffers with values worked out by hand. The tests share no state: make fills a
// source from a formula, resize turns it into a new image, and at reads samples back. Most tests
// loop over the filters below, so that an expectation holds for each kernel; the ringing test uses
// Lanczos alone.
constexpr ResampleFilter kFilters[] = {ResampleFilter::tent, ResampleFilter::lanczos3};

// The formula is a plain function pointer, so a lambda passed here cannot capture; it must work
// from x, y and the channel c alone.
PixelImage make(std::uint32_t w, std::uint32_t h, std::uint8_t (*value)(std::uint32_t, std::uint32_t, int)) {
    // Widening w first makes the whole product a size_t, so it cannot wrap at 32 bits.
    PixelImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) img.pixels[(std::size_t{y} * w + x) * 4 + c] = value(x, y, c);
    return img;
}

std::uint8_t at(const PixelImage& img, std::uint32_t x, std::uint32_t y, int c) {
    return img.pixels[(std::size_t{y} * img.width + x) * 4 + c];
}

TEST(FitWithin, Sizes) {
    struct Case {
        std::uint32_t w, h, bound;
        ImageSize want;
    };
    // The longer side becomes the bound and the other keeps the ratio: 4001x3001 in 384 gives 3001
    // * 384 / 4001 = 288.02, so 288. Images already inside the bound are not enlarged, and a side
    // never falls to 0: 10000x10 gives 0.384, which becomes 1.
    const Case cases[] = {
        {6000, 4000, 384, {384, 256}}, {4000, 6000, 384, {256, 384}},  {300, 200, 384, {300, 200}},
        {384, 100, 384, {384, 100}},   {385, 385, 384, {384, 384}},    {10000, 10, 384, {384, 1}},
        {6000, 4000, 2400, {2400, 1600}}, {2400, 1600, 2400, {2400, 1600}}, {7000, 3, 2400, {2400, 1}},
        {4001, 3001, 384, {384, 288}},  {1000, 3000, 2400, {800, 2400}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decoder::fit_within(c.w, c.h, c.bound), c.want) << c.w << "x" << c.h << " in " << c.bound;
}

TEST(Resample, GivesExactlyTheSizeAskedFor) {
    const PixelImage src = make(97, 61, [](std::uint32_t x, std::uint32_t y, int c) {
        return static_cast<std::uint8_t>(c == 3 ? 255 : (x * 7 + y * 3 + c * 50) & 0xFF);
    });
    // The list holds the unchanged size, the smallest one, and sizes such as 200x5 that enlarge
    // one axis while shrinking the other.
    const ImageSize sizes[] = {{1, 1}, {97, 61}, {48, 30}, {200, 5}, {3, 150}, {384, 256}};
    for (ResampleFilter f : kFilters)
        for (ImageSize s : sizes) {
            const PixelImage out = decoder::resize(src, s.width, s.height, f);
            EXPECT_EQ(out.width, s.width);
            EXPECT_EQ(out.height, s.height);
            EXPECT_EQ(out.pixels.size(), std::size_t{s.width} * s.height * 4);
        }
    EXPECT_TRUE(decoder::resize(PixelImage{}, 10, 10, ResampleFilter::tent).pixels.empty());
    PixelImage cut = src;
    // 97x61 needs 23668 bytes. With only 100 left, the buffer no longer matches its stated size
    // and the result must be an empty image.
    cut.pixels.resize(100);
    EXPECT_TRUE(decoder::resize(cut, 10, 10, ResampleFilter::tent).pixels.empty());
}

TEST(Resample, SamplesAtPixelCentres) {
    // Symmetric, normalised filters give back a linear ramp exactly where their support lies
    // inside the image: output pixel i of a downscale by k sits over input position k·i + (k-1)/2.
    for (ResampleFilter f : kFilters)
        for (std::uint32_t k : {2u, 3u, 4u}) {
            // The output is 60 pixels along the ramp, and the longest input is 240, so ramp values
            // stop at 239 and fit a byte without wrapping.
            const std::uint32_t n = 60 * k;
            const PixelImage h = make(n, 3, [](std::uint32_t x, std::uint32_t, int c) {
                return static_cast<std::uint8_t>(c == 3 ? 255 : x);
            });
            const PixelImage v = make(3, n, [](std::uint32_t, std::uint32_t y, int c) {
                return static_cast<std::uint8_t>(c == 3 ? 255 : y);
            });
            const PixelImage oh = decoder::resize(h, n / k, 3, f);
            const PixelImage ov = decoder::resize(v, 3, n / k, f);
            // Four output pixels are skipped at each end, because Lanczos reaches three output
            // pixels either way when shrinking and would be cut off by the border there.
            for (std::uint32_t i = 4; i + 4 < n / k; ++i) {
                // With k = 4 and i = 10 the output covers inputs 40 to 43, whose centre is 41.5.
                const double want = k * i + (k - 1) / 2.0;
                // For even k the wanted value ends in .5, so rounding to a byte is off by 0.5
                // either way; the last 0.01 is for floating-point error.
                EXPECT_NEAR(at(oh, i, 1, 0), want, 0.51) << "k " << k << " i " << i;
                EXPECT_NEAR(at(ov, 1, i, 2), want, 0.51) << "k " << k << " i " << i;
                EXPECT_EQ(at(oh, i, 1, 3), 255);
            }
        }
}

TEST(Resample, KeepsFlatPremultipliedColourExactly) {
    // No colour exceeds the alpha of 200, as premultiplied pixels require.
    const PixelImage src = make(50, 40, [](std::uint32_t, std::uint32_t, int c) {
        const std::uint8_t px[4] = {100, 50, 20, 200};
        return px[c];
    });
    for (ResampleFilter f : kFilters)
        for (ImageSize s : {ImageSize{17, 13}, ImageSize{120, 90}}) {
            const PixelImage out = decoder::resize(src, s.width, s.height, f);
            for (std::size_t i = 0; i < out.pixels.size(); i += 4)
                ASSERT_EQ((std::array<std::uint8_t, 4>{out.pixels[i], out.pixels[i + 1], out.pixels[i + 2], out.pixels[i + 3]}),
                          (std::array<std::uint8_t, 4>{100, 50, 20, 200}));
        }
}

TEST(Resample, LanczosRingingIsClampedNotWrapped) {
    // A hard black/white edge enlarged: the lobes over- and undershoot the range.
    const PixelImage src = make(20, 2, [](std::uint32_t x, std::uint32_t, int c) {
        return static_cast<std::uint8_t>(c == 3 || x >= 10 ? 255 : 0);
    });
    // Enlarging by 3 puts the edge, input 10, at output 30.
    const PixelImage out = decoder::resize(src, 60, 2, ResampleFilter::lanczos3);
    for (std::uint32_t x = 0; x < 60; ++x) {
        const int v = at(out, x, 0, 0);
        // Outputs 27 to 32 lie within one input pixel of the edge and are left unchecked. Before
        // them an undershoot that wrapped would show as a value near 255 and break the limit of
        // 30.
        if (x < 27) {
            EXPECT_LE(v, 30) << x;
        }
        if (x >= 33) {
            EXPECT_GE(v, 225) << x;
        }
    }
    // Output 5 sits at input (5 + 0.5) / 3 - 0.5 = 1.33. Three pixels of reach end at 4.33, well
    // short of the edge, so the result is exactly black.
    EXPECT_EQ(at(out, 5, 0, 0), 0);
    EXPECT_EQ(at(out, 55, 0, 0), 255);
}

TEST(Resample, RowSplitGivesTheSameBytes) {
    const PixelImage src = make(1531, 1027, [](std::uint32_t x, std::uint32_t y, int c) {
        // Unsigned products wrap by definition, so this noise is the same on each run.
        // Neighbouring rows differ, which makes a row written to the wrong place visible.
        std::uint32_t s = (x * 2654435761u) ^ (y * 40503u) ^ (c * 977u);
        s ^= s >> 13;
        return static_cast<std::uint8_t>(c == 3 ? 255 : s * 31);
    });
    for (ResampleFilter f : kFilters)
        for (ImageSize s : {ImageSize{384, 257}, ImageSize{2000, 1400}}) {
            const PixelImage one = decoder::resize(src, s.width, s.height, f, ResampleSplit::never);
            const PixelImage many = decoder::resize(src, s.width, s.height, f, ResampleSplit::always);
            EXPECT_EQ(one.pixels, many.pixels);
        }
}

}  // namespace

}  // namespace decoder_resample_test
