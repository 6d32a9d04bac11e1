#include "decoder/develop.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>


#include "decoder/resample.hpp"
#include "decoder/row_split.hpp"

// The vector kernel passes 32-byte vectors between inlined helpers; GCC notes that their ABI would
// differ without AVX, which does not matter for functions that never leave this file.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace decoder {
namespace {

constexpr float kEpsilon = std::numeric_limits<float>::epsilon();

// Everything that depends only on the values, derived once per render.
struct Setup {
    float gain = 1;
    float wr = 1, wg = 1, wb = 1;  // white balance
    float hl = 0, sh = 0, wh = 0, bl = 0;
    float kc = 1, cl = 0, ts = 0, kd = 1, ks = 1, vi = 0;
    bool tone = false, do_hl = false, do_sh = false, do_wh = false, do_bl = false;
    bool do_contrast = false, do_clarity = false, do_texture = false, do_dehaze = false;
    bool do_saturation = false, do_vibrance = false;
};

Setup derive(const AdjustParams& p) {
    Setup s;
    s.gain = std::exp2(p.brightness);
    s.hl = p.highlights / 100.f;
    s.sh = p.shadows / 100.f;
    s.wh = p.whites / 100.f;
    s.bl = p.blacks / 100.f;
    const float c = p.contrast / 100.f;
    const float t = p.temperature / 100.f;
    const float ti = p.tint / 100.f;
    s.vi = p.vibrance / 100.f;
    const float sat = p.saturation / 100.f;
    const float tx = p.texture / 100.f;
    s.cl = p.clarity / 100.f;
    const float d = p.dehaze / 100.f;

    s.wr = 1.f + 0.3f * t;
    s.wg = (1.f + 0.05f * t) * (1.f + 0.1f * ti);
    s.wb = 1.f - 0.3f * t;
    s.kc = 1.f + 0.9f * c;
    s.kd = 1.f + 0.6f * d;
    s.ks = 1.f + sat;
    s.ts = tx * 0.5f;

    s.do_hl = s.hl != 0.f;
    s.do_sh = s.sh != 0.f;
    s.do_wh = s.wh != 0.f;
    s.do_bl = s.bl != 0.f;
    s.tone = s.do_hl || s.do_sh || s.do_wh || s.do_bl;
    s.do_contrast = std::fabs(s.kc - 1.f) > kEpsilon;
    s.do_clarity = s.cl != 0.f;
    s.do_texture = s.ts != 0.f;
    s.do_dehaze = d != 0.f;
    s.do_saturation = std::fabs(s.ks - 1.f) > kEpsilon;
    s.do_vibrance = s.vi != 0.f;
    return s;
}

// Colour bytes of a partly transparent pixel back to plain colour: c·255/A rounded to the
// nearest, at most 255. Premultiplying the result again gives the input bytes back, so a render
// without adjustments leaves such a pixel as it was.
inline unsigned unpremultiply(unsigned c, unsigned a) { return std::min(255u, (c * 255u + a / 2u) / a); }

// c·A/255 rounded to the nearest, halves upwards; exact for A = 255 and zero for A = 0.
inline unsigned premultiply(unsigned c, unsigned a) {
    const unsigned t = c * a + 128u;
    return (t + (t >> 8)) >> 8;
}

// ---------------------------------------------------------------------------------------------
// Reference: one pixel at a time, each step as written.

unsigned to_byte(float c) {
    if (!(c > 0.f)) return 0;  // negative, zero or not a number
    if (c >= 255.f) return 255;
    return static_cast<unsigned>(c);
}

void reference_pixel(const Setup& s, std::uint8_t* px) {
    const unsigned a = px[3];
    unsigned rb = px[0], gb = px[1], bb = px[2];
    if (a != 0 && a != 255) {
        rb = unpremultiply(rb, a);
        gb = unpremultiply(gb, a);
        bb = unpremultiply(bb, a);
    }
    float r = static_cast<float>(rb) * s.gain * s.wr;
    float g = static_cast<float>(gb) * s.gain * s.wg;
    float b = static_cast<float>(bb) * s.gain * s.wb;

    if (s.tone) {
        const float l = (0.3f * r + 0.59f * g + 0.11f * b) / 255.f;
        if (s.do_hl) {
            const float d = std::max(0.f, 2.f * (l - 0.5f)) * s.hl * 60.f;
            r += d, g += d, b += d;
        }
        if (s.do_sh) {
            const float d = std::max(0.f, 2.f * (0.5f - l)) * s.sh * 60.f;
            r += d, g += d, b += d;
        }
        if (s.do_wh) {
            const float d = std::clamp(4.f * (l - 0.75f), 0.f, 1.f) * s.wh * 40.f;
            r += d, g += d, b += d;
        }
        if (s.do_bl) {
            const float d = std::clamp(4.f * (0.25f - l), 0.f, 1.f) * s.bl * 40.f;
            r += d, g += d, b += d;
        }
    }
    if (s.do_contrast) {
        r = (r - 128.f) * s.kc + 128.f;
        g = (g - 128.f) * s.kc + 128.f;
        b = (b - 128.f) * s.kc + 128.f;
    }
    if (s.do_clarity) {
        const float l2 = (0.3f * r + 0.59f * g + 0.11f * b) / 255.f;
        const float m = 2.f * l2 - 1.f;
        const float k = 1.f + (1.f - m * m) * s.cl * 1.5f;
        r = (r - 128.f) * k + 128.f;
        g = (g - 128.f) * k + 128.f;
        b = (b - 128.f) * k + 128.f;
    }
    if (s.do_texture) {
        const float l2 = (0.3f * r + 0.59f * g + 0.11f * b) / 255.f;
        const float m = 2.f * l2 - 1.f;
        const float k = 1.f + (1.f - m * m) * s.ts;
        r = (r - 128.f) * k + 128.f;
        g = (g - 128.f) * k + 128.f;
        b = (b - 128.f) * k + 128.f;
    }
    if (s.do_dehaze) {
        r = (r - 128.f) * s.kd + 128.f;
        g = (g - 128.f) * s.kd + 128.f;
        b = (b - 128.f) * s.kd + 128.f;
    }
    if (s.do_saturation) {
        const float y = 0.3f * r + 0.59f * g + 0.11f * b;
        r = (r - y) * s.ks + y;
        g = (g - y) * s.ks + y;
        b = (b - y) * s.ks + y;
    }
    if (s.do_vibrance) {
        const float mx = std::max(std::max(r, g), b);
        const float mn = std::min(std::min(r, g), b);
        const float sat = mx > 0.f ? (mx - mn) / mx : 0.f;
        const float y = 0.3f * r + 0.59f * g + 0.11f * b;
        const float k = 1.f + (1.f - sat) * s.vi * 0.8f;
        r = (r - y) * k + y;
        g = (g - y) * k + y;
        b = (b - y) * k + y;
    }
    px[0] = static_cast<std::uint8_t>(premultiply(to_byte(r), a));
    px[1] = static_cast<std::uint8_t>(premultiply(to_byte(g), a));
    px[2] = static_cast<std::uint8_t>(premultiply(to_byte(b), a));
}

// ---------------------------------------------------------------------------------------------
// Fast path: eight pixels per step in vector registers, with the same operations in the same
// order as the reference (IEEE single precision per lane, no contraction), hence the same bytes.
// std::max(x, y) is (x < y) ? y : x and std::clamp keeps a NaN: the selects below mirror both.

typedef float F8 __attribute__((vector_size(32)));
typedef std::int32_t I8 __attribute__((vector_size(32)));
typedef std::uint32_t U8 __attribute__((vector_size(32)));

static_assert(std::endian::native == std::endian::little, "a pixel's four bytes are read as one 32-bit lane");

#define VISTRELO_INLINE inline __attribute__((always_inline))

VISTRELO_INLINE F8 splat(float v) { return F8{} + v; }

VISTRELO_INLINE F8 max0(F8 x) {
    const F8 zero = splat(0.f);
    return zero < x ? x : zero;  // std::max(0, x)
}

VISTRELO_INLINE F8 clamp01(F8 x) {
    const F8 zero = splat(0.f), one = splat(1.f);
    const F8 upper = one < x ? one : x;
    return x < zero ? zero : upper;  // std::clamp(x, 0, 1)
}

VISTRELO_INLINE F8 luma(F8 r, F8 g, F8 b) { return 0.3f * r + 0.59f * g + 0.11f * b; }

VISTRELO_INLINE U8 to_bytes(F8 c) {
    const F8 zero = splat(0.f), top = splat(255.f);
    c = zero < c ? c : zero;  // also turns a NaN into 0
    c = top < c ? top : c;
    return __builtin_convertvector(__builtin_convertvector(c, I8), U8);  // truncation towards zero
}

VISTRELO_INLINE U8 premultiply8(U8 c, U8 a) {
    const U8 t = c * a + 128u;
    return (t + (t >> 8)) >> 8;
}

VISTRELO_INLINE void render8(const Setup& s, std::uint8_t* px) {
    U8 in;  // one pixel per lane: red in the low byte, alpha in the high byte
    std::memcpy(&in, px, sizeof in);
    U8 ri = in & 255u;
    U8 gi = (in >> 8) & 255u;
    U8 bi = (in >> 16) & 255u;
    const U8 ai = in >> 24;

    std::uint64_t words[4];
    std::memcpy(words, &in, sizeof words);
    if ((words[0] & words[1] & words[2] & words[3] & 0xFF000000FF000000u) != 0xFF000000FF000000u) {
        for (int k = 0; k < 8; ++k) {
            const unsigned a = ai[k];
            if (a == 0 || a == 255) continue;
            ri[k] = unpremultiply(ri[k], a);
            gi[k] = unpremultiply(gi[k], a);
            bi[k] = unpremultiply(bi[k], a);
        }
    }

    F8 r = __builtin_convertvector(__builtin_convertvector(ri, I8), F8) * s.gain * s.wr;
    F8 g = __builtin_convertvector(__builtin_convertvector(gi, I8), F8) * s.gain * s.wg;
    F8 b = __builtin_convertvector(__builtin_convertvector(bi, I8), F8) * s.gain * s.wb;

    if (s.tone) {
        const F8 l = luma(r, g, b) / 255.f;
        if (s.do_hl) {
            const F8 d = max0(2.f * (l - 0.5f)) * s.hl * 60.f;
            r += d, g += d, b += d;
        }
        if (s.do_sh) {
            const F8 d = max0(2.f * (0.5f - l)) * s.sh * 60.f;
            r += d, g += d, b += d;
        }
        if (s.do_wh) {
            const F8 d = clamp01(4.f * (l - 0.75f)) * s.wh * 40.f;
            r += d, g += d, b += d;
        }
        if (s.do_bl) {
            const F8 d = clamp01(4.f * (0.25f - l)) * s.bl * 40.f;
            r += d, g += d, b += d;
        }
    }
    if (s.do_contrast) {
        r = (r - 128.f) * s.kc + 128.f;
        g = (g - 128.f) * s.kc + 128.f;
        b = (b - 128.f) * s.kc + 128.f;
    }
    if (s.do_clarity) {
        const F8 m = 2.f * (luma(r, g, b) / 255.f) - 1.f;
        const F8 k = 1.f + (1.f - m * m) * s.cl * 1.5f;
        r = (r - 128.f) * k + 128.f;
        g = (g - 128.f) * k + 128.f;
        b = (b - 128.f) * k + 128.f;
    }
    if (s.do_texture) {
        const F8 m = 2.f * (luma(r, g, b) / 255.f) - 1.f;
        const F8 k = 1.f + (1.f - m * m) * s.ts;
        r = (r - 128.f) * k + 128.f;
        g = (g - 128.f) * k + 128.f;
        b = (b - 128.f) * k + 128.f;
    }
    if (s.do_dehaze) {
        r = (r - 128.f) * s.kd + 128.f;
        g = (g - 128.f) * s.kd + 128.f;
        b = (b - 128.f) * s.kd + 128.f;
    }
    if (s.do_saturation) {
        const F8 y = luma(r, g, b);
        r = (r - y) * s.ks + y;
        g = (g - y) * s.ks + y;
        b = (b - y) * s.ks + y;
    }
    if (s.do_vibrance) {
        const F8 zero = splat(0.f);
        const F8 mx1 = r < g ? g : r;
        const F8 mx = mx1 < b ? b : mx1;
        const F8 mn1 = g < r ? g : r;
        const F8 mn = b < mn1 ? b : mn1;
        const F8 sat = mx > zero ? (mx - mn) / mx : zero;
        const F8 y = luma(r, g, b);
        const F8 k = 1.f + (1.f - sat) * s.vi * 0.8f;
        r = (r - y) * k + y;
        g = (g - y) * k + y;
        b = (b - y) * k + y;
    }

    const U8 out = premultiply8(to_bytes(r), ai) | premultiply8(to_bytes(g), ai) << 8 |
                   premultiply8(to_bytes(b), ai) << 16 | ai << 24;
    std::memcpy(px, &out, sizeof out);
}

// Renders `count` pixels in place.
VISTRELO_INLINE void render_span_body(const Setup& setup, std::uint8_t* px, std::size_t count) {
    const Setup s = setup;  // a local copy: the pixel stores cannot alias it, so it stays in registers
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) render8(s, px + 4 * i);
    if (i < count) {
        std::uint8_t tail[32] = {};
        const std::size_t bytes = 4 * (count - i);
        std::memcpy(tail, px + 4 * i, bytes);
        render8(s, tail);
        std::memcpy(px + 4 * i, tail, bytes);
    }
}

// The same code built twice: for the baseline instruction set and for AVX2 (eight lanes per
// instruction). Both give the same bytes; AVX2 is taken when the processor has it.
void render_span_baseline(const Setup& s, std::uint8_t* px, std::size_t count) { render_span_body(s, px, count); }

__attribute__((target("avx2"))) void render_span_avx2(const Setup& s, std::uint8_t* px, std::size_t count) {
    render_span_body(s, px, count);
}

using SpanRenderer = void (*)(const Setup&, std::uint8_t*, std::size_t);

SpanRenderer best_span_renderer() {
    static const SpanRenderer best = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") ? render_span_avx2 : render_span_baseline;
    }();
    return best;
}

// Below this many pixels a render stays on the calling thread (a 400-pixel copy has at most
// 160,000); above it the rows are spread over the pipeline's arena.
constexpr std::size_t kSplitPixels = std::size_t{1} << 18;
constexpr std::size_t kPixelsPerTask = std::size_t{1} << 15;

// The complete pixels of the image: its buffer may hold fewer than width × height.
std::size_t pixel_count(const PixelImage& image) {
    const std::size_t declared = std::size_t{image.width} * image.height;
    return std::min(declared, image.pixels.size() / 4);
}

PixelImage render(const PixelImage& image, const AdjustParams& params, RowSplit split, SpanRenderer span) {
    PixelImage out = image;
    const Setup s = derive(params);
    const std::size_t n = pixel_count(out);
    std::uint8_t* px = out.pixels.data();
    const bool threads = split == RowSplit::always || (split == RowSplit::automatic && n >= kSplitPixels);
    if (!threads || n == 0) {
        span(s, px, n);
        return out;
    }
    // Whole rows per task; the last row may be cut short by a buffer smaller than declared.
    const std::size_t width = out.width;
    const std::size_t rows = (n + width - 1) / width;
    const std::size_t grain = std::max<std::size_t>(1, kPixelsPerTask / width);
    split_rows(rows, grain, [&](std::size_t begin_row, std::size_t end_row) {
        const std::size_t first = begin_row * width;
        const std::size_t end = std::min(n, end_row * width);
        span(s, px + 4 * first, end - first);
    });
    return out;
}

}  // namespace

PixelImage apply_adjustments_reference(const PixelImage& image, const AdjustParams& params) {
    PixelImage out = image;
    const Setup s = derive(params);
    const std::size_t n = pixel_count(out);
    for (std::size_t i = 0; i < n; ++i) reference_pixel(s, out.pixels.data() + 4 * i);
    return out;
}

PixelImage apply_adjustments(const PixelImage& image, const AdjustParams& params, RowSplit split) {
    return render(image, params, split, best_span_renderer());
}

PixelImage apply_adjustments_baseline(const PixelImage& image, const AdjustParams& params, RowSplit split) {
    return render(image, params, split, render_span_baseline);
}

// ---------------------------------------------------------------------------------------------

std::string float_text(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // The shortest digits that read back as the same float, d.ddd × 10^e.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string sci(buf, res.ptr);
    const std::size_t e_at = sci.find('e');
    const bool negative = sci[0] == '-';
    std::string digits;
    for (std::size_t i = negative ? 1 : 0; i < e_at; ++i)
        if (sci[i] != '.') digits += sci[i];
    int exponent = 0;
    std::from_chars(sci.data() + e_at + 1 + (sci[e_at + 1] == '+'), sci.data() + sci.size(), exponent);

    std::string text = negative ? "-" : "";
    const float magnitude = std::fabs(value);
    if (magnitude != 0.f && (magnitude < 1e-4f || magnitude >= 1e16f)) {
        text += digits[0];
        if (digits.size() > 1) text += '.' + digits.substr(1);
        return text + 'e' + std::to_string(exponent);
    }
    if (exponent >= 0) {
        const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= whole) {
            text += digits + std::string(whole - digits.size(), '0') + ".0";
        } else {
            text += digits.substr(0, whole) + '.' + digits.substr(whole);
        }
    } else {
        text += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    return text;
}

std::string params_text(const AdjustParams& p) {
    const std::pair<const char*, float> fields[] = {
        {"brightness", p.brightness}, {"highlights", p.highlights}, {"shadows", p.shadows},
        {"whites", p.whites},         {"blacks", p.blacks},         {"contrast", p.contrast},
        {"temperature", p.temperature}, {"tint", p.tint},           {"vibrance", p.vibrance},
        {"saturation", p.saturation}, {"texture", p.texture},       {"clarity", p.clarity},
        {"dehaze", p.dehaze},
    };
    std::string text = "AdjustParams {";
    bool first = true;
    for (const auto& [name, value] : fields) {
        if (!first) text += ',';
        first = false;
        text += ' ';
        text += name;
        text += ": ";
        text += float_text(value);
    }
    text += " }";
    return text;
}

}  // namespace decoder
