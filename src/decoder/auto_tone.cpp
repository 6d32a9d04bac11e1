#include "decoder/auto_tone.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace decoder {

AdjustParams auto_tone_params(const PixelImage& image) {
    // Samples: every k-th pixel in row order, over the complete pixels of the buffer.
    const std::uint64_t n = std::min<std::uint64_t>(std::uint64_t{image.width} * image.height, image.pixels.size() / 4);
    const std::uint64_t k = std::max<std::uint64_t>(1, n / 200000);
    std::array<std::uint32_t, 256> bins{};
    std::uint64_t samples = 0, sum_r = 0, sum_g = 0, sum_b = 0;
    for (std::uint64_t i = 0; i < n; i += k) {
        const std::uint8_t* p = image.pixels.data() + 4 * i;
        ++bins[(30u * p[0] + 59u * p[1] + 11u * p[2]) / 100u];
        sum_r += p[0];
        sum_g += p[1];
        sum_b += p[2];
        ++samples;
    }

    // Percentile points: the first bin at which the running count reaches each threshold.
    const double s = static_cast<double>(samples);
    const double fractions[4] = {0.005, 0.15, 0.85, 0.995};
    std::uint64_t thresholds[4];
    for (int i = 0; i < 4; ++i) thresholds[i] = static_cast<std::uint64_t>(std::trunc(fractions[i] * s));
    int points[4] = {0, 0, 0, 0};
    int found = 0;
    std::uint64_t running = 0;
    for (int bin = 0; bin < 256 && found < 4; ++bin) {
        running += bins[bin];
        while (found < 4 && running >= thresholds[found]) points[found++] = bin;
    }
    const int black = points[0], p15 = points[1], p85 = points[2], white = points[3];

    const int white2 = std::max(white, std::min(black + 10, 255));
    const float mid = static_cast<float>(black + white2) * 0.5f;

    AdjustParams a;
    a.brightness = std::clamp(7.f - std::log2(mid), -1.f, 1.f);
    a.highlights = p85 > 210 ? -(static_cast<float>(p85) - 210.f) / 45.f * 25.f : 0.f;
    a.shadows = p15 < 60 ? (60.f - static_cast<float>(p15)) / 60.f * 30.f : 0.f;
    a.whites = std::min(100.f, (255.f - static_cast<float>(white2)) * 2.5f);
    // + 0 so that a black point of 0 proposes 0, not -0.
    a.blacks = std::max(-100.f, -2.5f * static_cast<float>(black)) + 0.f;
    a.contrast = std::max(0.f, (static_cast<float>(black) - static_cast<float>(white2) + 200.f) / 200.f * 25.f);

    const float count = static_cast<float>(std::max<std::uint64_t>(1, samples));
    const float rm = std::max(1.f, static_cast<float>(sum_r) / count);
    const float gm = std::max(1.f, static_cast<float>(sum_g) / count);
    const float bm = std::max(1.f, static_cast<float>(sum_b) / count);
    // The sum of three floats is exact in double precision, so equal means give a grey equal to
    // each of them and a neutral preview gets a temperature and a tint of exactly 0.
    const float grey = static_cast<float>((static_cast<double>(rm) + gm + bm) / 3.0);
    const float cr = std::clamp(grey / rm, 0.5f, 2.f);
    const float cg = std::clamp(grey / gm, 0.5f, 2.f);
    const float cb = std::clamp(grey / bm, 0.5f, 2.f);
    a.temperature = std::clamp(0.5f * ((cr - 1.f) / 0.003f + (1.f - cb) / 0.003f), -100.f, 100.f);
    a.tint = std::clamp((cg - 1.f) / 0.001f, -100.f, 100.f);

    a.vibrance = 15.f;
    a.saturation = 10.f;
    a.texture = 0.f;
    a.clarity = 0.f;
    a.dehaze = 0.f;
    return a;
}

}  // namespace decoder
