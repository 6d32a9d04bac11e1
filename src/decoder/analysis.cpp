/*
 * Reduces an RGBA preview to a histogram, a sharpness grid and a clipping grid, and makes its
 * small copy. The three analyses read only the rows complete_rows finds whole in the buffer, and
 * take sparser samples as the image grows. Both grids assign samples to cells through cell_of,
 * gather totals per cell, then turn them into a mean or a share. The functions share no state and
 * leave their input unchanged, so they can be called in any order.
 */
#include "decoder/analysis.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "decoder/resample.hpp"

namespace decoder {
namespace {

// Rows whose four bytes per pixel are all present in the buffer.
std::uint32_t complete_rows(const PixelImage& image) {
    // Keeps the division below from dividing by zero.
    if (image.width == 0) return 0;
    const std::size_t row_bytes = std::size_t{image.width} * 4;
    // A 100 by 50 image with 8100 bytes has 8100 / 400 = 20 complete rows; the partial one after
    // them is ignored.
    return static_cast<std::uint32_t>(std::min<std::size_t>(image.height, image.pixels.size() / row_bytes));
}

// Integer luminance 0..255.
inline unsigned luminance(const std::uint8_t* px) { return (30u * px[0] + 59u * px[1] + 11u * px[2]) / 100u; }

// Cell of each position along one side: min(cells − 1, pos·cells / size).
inline std::uint32_t cell_of(std::uint64_t pos, std::uint32_t cells, std::uint32_t size) {
    // The product is taken in 64 bits so that it cannot wrap. With 8 cells over 100 pixels,
    // position 99 gives 792 / 100 = 7, the last cell. Both cells and size must be at least 1.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(cells - 1, pos * cells / size));
}

}  // namespace

Histogram compute_histogram(const PixelImage& image) {
    Histogram h;
    const std::uint64_t n = std::uint64_t{image.width} * complete_rows(image);
    // 6000 by 4000 pixels give k = 96 and 250,000 samples. As the division truncates, k stays 1 up
    // to 499,999 pixels, so the sample count remains below 500,000.
    const std::uint64_t k = std::max<std::uint64_t>(1, n / 250000);
    const std::uint8_t* px = image.pixels.data();
    for (std::uint64_t i = 0; i < n; i += k) {
        const std::uint8_t* p = px + 4 * i;
        // Dropping two bits maps 0..255 to bins 0..63.
        ++h.bins[0][p[0] >> 2];
        ++h.bins[1][p[1] >> 2];
        ++h.bins[2][p[2] >> 2];
    }
    return h;
}

SharpnessGrid compute_sharpness_grid(const PixelImage& image) {
    const std::uint32_t w = image.width;
    const std::uint32_t h = complete_rows(image);
    SharpnessGrid grid;
    if (w < 4 || h < 4) {
        grid.cols = grid.rows = 1;
        grid.values = {1.f};
        return grid;
    }
    // 1600 by 1067 pixels give 33 columns and 22 rows. The lower bound of 8 can exceed the pixels
    // on a side, which leaves some cells without samples.
    grid.rows = std::clamp<std::uint32_t>(h / 48, 8, 48);
    grid.cols = std::clamp<std::uint32_t>(w / 48, 8, 64);
    const std::size_t cells = std::size_t{grid.cols} * grid.rows;
    std::vector<std::uint64_t> sums(cells, 0);
    std::vector<std::uint32_t> counts(cells, 0);
    const std::uint32_t s = std::uint64_t{w} * h <= 2000000 ? 1 : 2;

    // Luminance and cell column of every sampled column x = 0, s, 2s, … below w, for the row
    // being sampled and the row s below it.
    std::vector<std::uint32_t> col_cell;
    for (std::uint64_t x = 0; x < w; x += s) col_cell.push_back(cell_of(x, grid.cols, w));
    const std::size_t columns = col_cell.size();
    std::vector<std::int32_t> here(columns), below(columns);
    // Each sampled row is converted once: the swap at the end of the loop turns the row below into
    // the current one, and the next pass only fills the other buffer.
    auto fill = [&](std::vector<std::int32_t>& lum, std::uint32_t y) {
        const std::uint8_t* row = image.pixels.data() + std::size_t{y} * w * 4;
        for (std::size_t i = 0; i < columns; ++i) lum[i] = static_cast<std::int32_t>(luminance(row + 4 * i * s));
    };
    if (s < h) fill(here, 0);
    // Stops while a row s further down still exists, so the last sampled row serves only as a
    // neighbour.
    for (std::uint32_t y = 0; std::uint64_t{y} + s < h; y += s) {
        fill(below, y + s);
        const std::size_t base = std::size_t{cell_of(y, grid.rows, h)} * grid.cols;
        // x = i·s while x + s < w: the neighbour to the right is the next sampled column.
        for (std::size_t i = 0; std::uint64_t{i} * s + s < w; ++i) {
            const std::int32_t l = here[i];
            // Sum of the steps down and to the right, at most 510. The loop condition guarantees
            // that entry i + 1 exists.
            const std::uint32_t d = static_cast<std::uint32_t>(std::abs(l - below[i]) + std::abs(l - here[i + 1]));
            const std::size_t cell = base + col_cell[i];
            sums[cell] += d;
            ++counts[cell];
        }
        std::swap(here, below);
    }

    std::vector<float> means(cells, 0.f);
    // Starting at 1 avoids dividing by zero on a flat image and keeps faint differences from being
    // stretched to full scale: if the highest mean is 0.5, its cell gets about 0.66, not 1.
    float m = 1.f;
    for (std::size_t c = 0; c < cells; ++c) {
        if (counts[c] != 0) means[c] = static_cast<float>(sums[c]) / static_cast<float>(counts[c]);
        m = std::max(m, means[c]);
    }
    grid.values.resize(cells);
    // The exponent lifts the weaker cells: a quarter of the top mean becomes about 0.44.
    for (std::size_t c = 0; c < cells; ++c) grid.values[c] = std::pow(means[c] / m, 0.6f);
    return grid;
}

ClippingGrid compute_clipping_grid(const PixelImage& image) {
    const std::uint32_t w = image.width;
    const std::uint32_t h = complete_rows(image);
    ClippingGrid grid;
    if (w < 4 || h < 4) {
        grid.cols = grid.rows = 1;
        grid.highlights = {0};
        grid.shadows = {0};
        return grid;
    }
    // Rounds up without adding to w first, which could wrap: 1000 pixels give 62 + 1 = 63 columns.
    // The cells then share the width evenly, so they are only about 16 pixels wide.
    grid.cols = std::max<std::uint32_t>(4, w / 16 + (w % 16 != 0));
    grid.rows = std::max<std::uint32_t>(4, h / 16 + (h % 16 != 0));
    const std::size_t cells = std::size_t{grid.cols} * grid.rows;
    std::vector<std::uint32_t> samples(cells, 0), bright(cells, 0), dark(cells, 0);
    const std::uint32_t s = std::uint64_t{w} * h <= 3000000 ? 1 : 2;

    std::vector<std::uint32_t> col_cell;
    for (std::uint64_t x = 0; x < w; x += s) col_cell.push_back(cell_of(x, grid.cols, w));
    for (std::uint64_t y = 0; y < h; y += s) {
        const std::uint8_t* row = image.pixels.data() + y * w * 4;
        const std::size_t base = std::size_t{cell_of(y, grid.rows, h)} * grid.cols;
        for (std::size_t i = 0; i < col_cell.size(); ++i) {
            const std::uint8_t* p = row + 4 * i * s;
            const std::size_t cell = base + col_cell[i];
            ++samples[cell];
            // One channel is enough to count as bright, while dark needs all three; each condition
            // adds 0 or 1.
            bright[cell] += p[0] > 247 || p[1] > 247 || p[2] > 247;
            dark[cell] += p[0] <= 8 && p[1] <= 8 && p[2] <= 8;
        }
    }
    grid.highlights.resize(cells);
    grid.shadows.resize(cells);
    for (std::size_t c = 0; c < cells; ++c) {
        // A long image only 4 pixels wide, sampled at every second column, leaves cells without
        // samples; they stay 0.
        if (samples[c] == 0) continue;
        // Truncates, so 255 needs every sample to be clipped, and 1 of 256 gives 255 / 256 = 0.
        grid.highlights[c] = static_cast<std::uint8_t>(std::uint64_t{bright[c]} * 255 / samples[c]);
        grid.shadows[c] = static_cast<std::uint8_t>(std::uint64_t{dark[c]} * 255 / samples[c]);
    }
    return grid;
}

ImageSize small_base_size(std::uint32_t width, std::uint32_t height) {
    const std::uint32_t edge = std::max(width, height);
    if (edge <= kSmallBaseEdge) return {width, height};
    // The long side becomes exactly kSmallBaseEdge and the short one follows, truncated, in exact
    // integer arithmetic (a float scale 400 / edge can make the long side come out at 399).
    auto side = [edge](std::uint32_t s) {
        // 6000 by 4000 becomes 400 by 266. For 10000 by 10 the short side would truncate to 0,
        // hence the minimum of 1.
        return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, std::uint64_t{s} * kSmallBaseEdge / edge));
    };
    return {side(width), side(height)};
}

PixelImage make_small_base(const PixelImage& image) {
    const ImageSize size = small_base_size(image.width, image.height);
    // Sizes are equal only when the long side already fits, so no pixel is resampled here.
    if (size.width == image.width && size.height == image.height) return image;
    // Nearest sample in integer arithmetic: the small copy only feeds quick low-resolution
    // renders, where a filtered reduction would cost more than it shows.
    PixelImage out;
    out.width = size.width;
    out.height = size.height;
    out.pixels.resize(static_cast<std::size_t>(size.width) * size.height * 4);
    const std::uint64_t w = image.width, h = image.height;
    for (std::uint32_t y = 0; y < size.height; ++y) {
        // Takes the first source row of each output row's span: from 800 rows to 400, row 3 reads
        // row 6.
        const std::uint64_t sy = std::min<std::uint64_t>(h - 1, std::uint64_t{y} * h / size.height);
        for (std::uint32_t x = 0; x < size.width; ++x) {
            const std::uint64_t sx = std::min<std::uint64_t>(w - 1, std::uint64_t{x} * w / size.width);
            const std::size_t from = static_cast<std::size_t>((sy * w + sx) * 4);
            const std::size_t to = (static_cast<std::size_t>(y) * size.width + x) * 4;
            if (from + 4 <= image.pixels.size())
                std::copy_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(from), 4,
                            out.pixels.begin() + static_cast<std::ptrdiff_t>(to));
        }
    }
    return out;
}

}  // namespace decoder
