/*
 * Checks the per-image analysis functions of the decoder: the histogram, the sharpness and
 * clipping grids and the reduced base image. Each test paints a synthetic RGBA image, passes it to
 * one or more of these functions and compares the result with numbers worked out by hand from the
 * pattern. Patterns are chosen so that a different rounding, threshold or sampling step changes
 * the outcome, and sizes sit on both sides of the pixel counts where sampling gets coarser. The
 * tests share no state, only the small image builders at the top.
 */
#include "decoder/analysis.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <numeric>

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace decoder_analysis_test {

namespace {

using decoder::PixelImage;
using Rgb = std::array<std::uint8_t, 3>;

// Paints an image by calling the function once per pixel, row by row. The buffer starts filled
// with 255 and only three bytes per pixel are overwritten, so alpha stays opaque.
PixelImage built(std::uint32_t w, std::uint32_t h, const std::function<Rgb(std::uint32_t, std::uint32_t)>& colour) {
    // Widening w before multiplying keeps the byte count out of 32-bit arithmetic.
    PixelImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 255)};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const Rgb c = colour(x, y);
            std::copy(c.begin(), c.end(), img.pixels.begin() + (std::size_t{y} * w + x) * 4);
        }
    return img;
}

Rgb grey(std::uint8_t v) { return {v, v, v}; }

// Fills a uniform image without a function call per pixel, which suits the larger size cases. The
// fill also puts v in the alpha bytes, so the loop from index 3 in steps of 4 sets those back to
// 255.
PixelImage flat(std::uint32_t w, std::uint32_t h, std::uint8_t v) {
    PixelImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, v)};
    for (std::size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = 255;
    return img;
}

std::uint64_t total(const std::array<std::uint32_t, 64>& bins) {
    // The 64-bit start value sets the type of the sum, so adding 32-bit bins does not wrap.
    return std::accumulate(bins.begin(), bins.end(), std::uint64_t{0});
}

// ---------------------------------------------------------------------------------------------

TEST(Histogram, BinsAreValuesShiftedRightByTwo) {
    // The values sit at bin edges: 3 >> 2 is 0 while 4 >> 2 is 1, 7 still falls in bin 1 while 8
    // opens bin 2, and both 252 and 255 land in bin 63.
    const PixelImage img = built(2, 1, [](std::uint32_t x, std::uint32_t) { return x ? Rgb{3, 4, 255} : Rgb{252, 7, 8}; });
    const decoder::Histogram h = decoder::compute_histogram(img);
    EXPECT_EQ(h.bins[0][0], 1u);   // red 3
    EXPECT_EQ(h.bins[0][63], 1u);  // red 252
    EXPECT_EQ(h.bins[1][1], 2u);   // green 4 and 7
    EXPECT_EQ(h.bins[2][63], 1u);  // blue 255
    EXPECT_EQ(h.bins[2][2], 1u);   // blue 8
    for (const auto& channel : h.bins) EXPECT_EQ(total(channel), 2u);
}

TEST(Histogram, SamplesEveryKthPixelAbove250000) {
    // Even pixels black, odd pixels white: every second pixel is sampled from 500,000 pixels on.
    const auto alternate = [](std::uint32_t x, std::uint32_t) { return grey(x % 2 ? 255 : 0); };
    // One pixel short of the switch, all 499,999 are counted: indices 0 to 499,998 hold 250,000
    // even ones and 249,999 odd ones.
    const decoder::Histogram every = decoder::compute_histogram(built(499999, 1, alternate));
    EXPECT_EQ(every.bins[1][0], 250000u);
    EXPECT_EQ(every.bins[1][63], 249999u);
    const decoder::Histogram half = decoder::compute_histogram(built(500000, 1, alternate));
    EXPECT_EQ(half.bins[1][0], 250000u);
    // With a step of 2 only even indices are visited, so no white pixel is counted.
    EXPECT_EQ(half.bins[1][63], 0u);
    // k = 3 from 750,000 pixels: indices 0, 3, 6, … alternate between the two colours.
    const decoder::Histogram third = decoder::compute_histogram(built(750001, 1, alternate));
    // Indices 0 to 750,000 in steps of 3 give 250,001 samples; a step of 2 would give 375,001.
    EXPECT_EQ(third.bins[1][0] + third.bins[1][63], 250001u);
}

// ---------------------------------------------------------------------------------------------

TEST(SharpnessGrid, SmallImagesGiveOneSharpCell) {
    // A side below 4 is enough for the single cell, however long the other side is; the empty
    // image takes the same path.
    for (const auto& [w, h] : {std::pair{3u, 1000u}, std::pair{1000u, 3u}, std::pair{0u, 0u}}) {
        const PixelImage img = built(w, h, [](auto x, auto) { return grey(x * 40); });
        // These sizes are far below the histogram's sampling threshold, so each pixel is counted,
        // and an empty image totals 0.
        EXPECT_EQ(total(decoder::compute_histogram(img).bins[2]), std::uint64_t{w} * h);
        const decoder::SharpnessGrid g = decoder::compute_sharpness_grid(img);
        EXPECT_EQ(g.cols, 1u);
        EXPECT_EQ(g.rows, 1u);
        EXPECT_EQ(g.values, std::vector<float>{1.f});
    }
}

TEST(SharpnessGrid, Sizes) {
    // The expected sizes follow side / 48 rounded down, at least 8, with at most 64 columns and 48
    // rows: 1600 / 48 gives 33, 200 / 48 gives 4 and is raised to 8, and 2450 / 48 gives 51 and is
    // cut to 48.
    const struct { std::uint32_t w, h, cols, rows; } cases[] = {
        {2400, 1600, 50, 33}, {200, 100, 8, 8}, {4, 4, 8, 8}, {3100, 2450, 64, 48}, {480, 960, 10, 20},
    };
    for (const auto& c : cases) {
        const decoder::SharpnessGrid g = decoder::compute_sharpness_grid(flat(c.w, c.h, 9));
        EXPECT_EQ(g.cols, c.cols) << c.w << "x" << c.h;
        EXPECT_EQ(g.rows, c.rows) << c.w << "x" << c.h;
        EXPECT_EQ(g.values.size(), std::size_t{c.cols} * c.rows);
    }
}

TEST(SharpnessGrid, FlatImageIsZeroEverywhere) {
    const decoder::SharpnessGrid g = decoder::compute_sharpness_grid(built(300, 200, [](auto, auto) { return grey(128); }));
    // All means are 0 here, so the result must be an exact 0 and not the NaN that 0 / 0 would
    // give.
    for (float v : g.values) EXPECT_EQ(v, 0.f);
}

TEST(SharpnessGrid, SharpCellsAreOneAndSofterCellsFollowThePower) {
    // 96 × 96, 8 × 8 cells of 12 pixels: a full-contrast checkerboard on the left half, a
    // checkerboard of 0 and 51 on the right half: means 510 and 102, value (102 / 510)^0.6.
    const PixelImage img = built(96, 96, [](std::uint32_t x, std::uint32_t y) {
        const bool on = (x + y) % 2 != 0;
        return grey(on ? (x < 48 ? 255 : 51) : 0);
    });
    const decoder::SharpnessGrid g = decoder::compute_sharpness_grid(img);
    ASSERT_EQ(g.cols, 8u);
    ASSERT_EQ(g.rows, 8u);
    const float soft = std::pow(0.2f, 0.6f);
    for (std::uint32_t r = 0; r < 8; ++r) {
        // Column 3 is left out: its last pixels, at x = 47, have their right neighbour in the
        // softer half, so its mean is not that of a pure pattern.
        for (std::uint32_t c : {0u, 1u, 2u}) EXPECT_FLOAT_EQ(g.values[c + r * 8], 1.f) << c << "," << r;
        for (std::uint32_t c : {4u, 5u, 6u, 7u}) EXPECT_NEAR(g.values[c + r * 8], soft, 1e-5) << c << "," << r;
    }
}

TEST(SharpnessGrid, GentleGradientIsNotStretchedToOne) {
    // Luminance rises by one every fourth column: the means are 0.25 (a little less in the last
    // column of cells, which lacks the last column), below the floor of 1 for m.
    const decoder::SharpnessGrid g = decoder::compute_sharpness_grid(built(384, 384, [](auto x, auto) { return grey(x / 4); }));
    ASSERT_EQ(g.cols, 8u);
    for (std::size_t i = 0; i < g.values.size(); ++i) {
        if (i % 8 != 7) {
            EXPECT_NEAR(g.values[i], std::pow(0.25f, 0.6f), 1e-6) << i;
        }
        // 0.25^0.6 is about 0.435. Dividing by the largest mean instead of the floor would bring
        // these cells to 1.
        EXPECT_LT(g.values[i], 0.5f) << i;
    }
}

TEST(SharpnessGrid, CellsWithoutSamplesAreZero) {
    // 5 × 5: 8 × 8 cells but only x, y in 0..3 are sampled: cells 0, 1, 3 and 4 of each side.
    const decoder::SharpnessGrid g =
        decoder::compute_sharpness_grid(built(5, 5, [](auto x, auto y) { return grey((x + y) % 2 ? 255 : 0); }));
    ASSERT_EQ(g.cols, 8u);
    ASSERT_EQ(g.rows, 8u);
    for (std::uint32_t r = 0; r < 8; ++r)
        for (std::uint32_t c = 0; c < 8; ++c) {
            // A sample at x goes to cell x * 8 / 5 rounded down, so 0, 1, 2, 3 go to 0, 1, 3, 4.
            // Cell 2 is skipped, and cells 5 to 7 get nothing because x = 4 has no right
            // neighbour.
            const bool sampled = (c <= 1 || c == 3 || c == 4) && (r <= 1 || r == 3 || r == 4);
            EXPECT_EQ(g.values[c + r * 8], sampled ? 1.f : 0.f) << c << "," << r;
        }
}

TEST(SharpnessGrid, StepTwoAboveTwoMillionPixels) {
    // Columns alternate black and white: neighbours one apart always differ, two apart never.
    const auto stripes = [](std::uint32_t x, std::uint32_t) { return grey(x % 2 ? 255 : 0); };
    // Exactly 2,000,000 pixels still use step 1; one more row of 1000 moves to step 2.
    const decoder::SharpnessGrid step1 = decoder::compute_sharpness_grid(built(1000, 2000, stripes));
    for (float v : step1.values) ASSERT_EQ(v, 1.f);
    const decoder::SharpnessGrid step2 = decoder::compute_sharpness_grid(built(1000, 2001, stripes));
    for (float v : step2.values) ASSERT_EQ(v, 0.f);
}

// ---------------------------------------------------------------------------------------------

TEST(ClippingGrid, SmallImagesGiveOneEmptyCell) {
    for (const auto& [w, h] : {std::pair{3u, 1000u}, std::pair{1000u, 3u}}) {
        const decoder::ClippingGrid g = decoder::compute_clipping_grid(built(w, h, [](auto, auto) { return grey(255); }));
        EXPECT_EQ(g.cols, 1u);
        EXPECT_EQ(g.rows, 1u);
        // The small-image fallback reports no clipping even though the image is entirely white.
        EXPECT_EQ(g.highlights, std::vector<std::uint8_t>{0});
        EXPECT_EQ(g.shadows, std::vector<std::uint8_t>{0});
    }
}

TEST(ClippingGrid, Sizes) {
    // The expected sizes follow side / 16 rounded up, at least 4: 100 / 16 gives 7, 65 / 16 gives
    // 5, and 33 / 16 gives 3, raised to 4.
    const struct { std::uint32_t w, h, cols, rows; } cases[] = {
        {2400, 1600, 150, 100}, {200, 100, 13, 7}, {4, 4, 4, 4}, {64, 65, 4, 5}, {17, 33, 4, 4},
    };
    for (const auto& c : cases) {
        const decoder::ClippingGrid g = decoder::compute_clipping_grid(flat(c.w, c.h, 9));
        EXPECT_EQ(g.cols, c.cols) << c.w << "x" << c.h;
        EXPECT_EQ(g.rows, c.rows) << c.w << "x" << c.h;
        EXPECT_EQ(g.highlights.size(), std::size_t{c.cols} * c.rows);
        EXPECT_EQ(g.shadows.size(), std::size_t{c.cols} * c.rows);
    }
}

TEST(ClippingGrid, SharesPerCell) {
    // 16 × 16: 4 × 4 cells of 4 × 4 samples. Top row of cells: all (248, 0, 0); all (8, 8, 8);
    // all (9, 8, 8); half (255, 255, 255). Second row: one sample (0, 0, 0) in its first cell.
    const PixelImage img = built(16, 16, [](std::uint32_t x, std::uint32_t y) -> Rgb {
        if (y < 4) {
            switch (x / 4) {
                // One channel at 248 is enough for a highlight, while a shadow needs all three at
                // 8 or less: the single 9 in the third cell rules it out.
                case 0: return {248, 0, 0};
                case 1: return {8, 8, 8};
                case 2: return {9, 8, 8};
                default: return grey(x % 2 ? 255 : 100);
            }
        }
        return x == 0 && y == 4 ? grey(0) : grey(100);
    });
    const decoder::ClippingGrid g = decoder::compute_clipping_grid(img);
    ASSERT_EQ(g.cols, 4u);
    ASSERT_EQ(g.rows, 4u);
    // Shares are scaled to 255 and rounded down: 8 of 16 samples give 127, and 1 of 16 gives 15.
    const std::vector<std::uint8_t> highlights = {255, 0, 0, 127, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<std::uint8_t> shadows = {0, 255, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(g.highlights, highlights);
    EXPECT_EQ(g.shadows, shadows);
}

TEST(ClippingGrid, LastRowAndColumnAreSampled) {
    // 200 × 100: the last cell holds columns 185..199 and rows 86..99, 210 samples, one bright.
    const decoder::ClippingGrid g = decoder::compute_clipping_grid(
        built(200, 100, [](auto x, auto y) { return grey(x == 199 && y == 99 ? 255 : 128); }));
    ASSERT_EQ(g.highlights.size(), 13u * 7u);
    EXPECT_EQ(g.highlights.back(), 1);  // 255 / 210
    // A total of 1 shows that the bright pixel is counted in the last cell alone.
    EXPECT_EQ(std::accumulate(g.highlights.begin(), g.highlights.end(), 0), 1);
}

TEST(ClippingGrid, StepTwoAboveThreeMillionPixels) {
    // Odd columns white: seen with step 1, never with step 2.
    const auto stripes = [](std::uint32_t x, std::uint32_t) { return grey(x % 2 ? 255 : 128); };
    const decoder::ClippingGrid step1 = decoder::compute_clipping_grid(built(1500, 2000, stripes));
    // A cell 15 columns wide may hold only 7 white ones, a share of 119, so the bound sits below
    // the 127 of an even split.
    for (std::uint8_t v : step1.highlights) ASSERT_GT(v, 100);
    const decoder::ClippingGrid step2 = decoder::compute_clipping_grid(built(1500, 2001, stripes));
    for (std::uint8_t v : step2.highlights) ASSERT_EQ(v, 0);
}

// ---------------------------------------------------------------------------------------------

TEST(SmallBase, Sizes) {
    // The longer side is brought down to 400 and the other scaled and rounded down, but not below
    // 1: 300 * 400 / 567 gives 211, and 3 * 400 / 5000 gives 0, raised to 1. Images already within
    // 400 keep their size.
    const struct { std::uint32_t w, h, sw, sh; } cases[] = {
        {400, 300, 400, 300}, {300, 400, 300, 400}, {401, 300, 400, 299}, {2400, 1600, 400, 266},
        {1600, 2400, 266, 400}, {567, 300, 400, 211}, {5000, 3, 400, 1}, {1, 1, 1, 1}, {0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decoder::small_base_size(c.w, c.h), (decoder::ImageSize{c.sw, c.sh})) << c.w << "x" << c.h;
    }
}

TEST(SmallBase, FittingImageIsCopiedExactlyAndLargerOneIsSampled) {
    const PixelImage fits = built(400, 300, [](auto x, auto y) { return Rgb{std::uint8_t(x), std::uint8_t(y), 7}; });
    EXPECT_EQ(decoder::make_small_base(fits).pixels, fits.pixels);

    // Reduced by six: the pixel at (x', y') is the source pixel at (x'·w / w', y'·h / h').
    const PixelImage big = built(2400, 1600, [](auto x, auto y) {
        // The three different periods make nearby source pixels differ, so a sample taken one
        // column or row off is noticed.
        return Rgb{std::uint8_t(x % 251), std::uint8_t(y % 241), std::uint8_t((x + y) % 7)};
    });
    const PixelImage small = decoder::make_small_base(big);
    ASSERT_EQ(small.width, 400u);
    ASSERT_EQ(small.height, 266u);
    for (std::uint32_t y : {0u, 1u, 133u, 265u}) {
        for (std::uint32_t x : {0u, 1u, 200u, 399u}) {
            // Multiplying before dividing matters for rows, where 1600 / 266 is not whole: y = 265
            // maps to row 1593, while a fixed factor of 6 would give 1590.
            const std::size_t sx = std::size_t{x} * 2400 / 400, sy = std::size_t{y} * 1600 / 266;
            const std::size_t o = (std::size_t{y} * 400 + x) * 4, i = (sy * 2400 + sx) * 4;
            for (int c = 0; c < 4; ++c) EXPECT_EQ(small.pixels[o + c], big.pixels[i + c]) << x << "," << y;
        }
    }
}

// A buffer shorter than its size says is analysed over the rows it holds, never beyond them.
TEST(Analysis, ShortBufferIsReadOnlyWhereItHoldsPixels) {
    PixelImage img = built(64, 64, [](auto x, auto) { return grey(x % 2 ? 255 : 0); });
    // Leaves ten full rows plus 7 bytes, which is one pixel and part of another.
    img.pixels.resize(64 * 4 * 10 + 7);
    const decoder::Histogram h = decoder::compute_histogram(img);
    // 640 is 10 rows of 64: the incomplete eleventh row is not counted at all.
    EXPECT_EQ(total(h.bins[0]), 640u);
    EXPECT_EQ(decoder::compute_sharpness_grid(img).rows, 8u);
    EXPECT_EQ(decoder::compute_clipping_grid(img).rows, 4u);
    // The image fits within 400, so the short buffer is copied as it is, trailing 7 bytes
    // included.
    EXPECT_EQ(decoder::make_small_base(img).pixels, img.pixels);
}

}  // namespace

}  // namespace decoder_analysis_test
