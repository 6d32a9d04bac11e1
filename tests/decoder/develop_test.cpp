/*
 * Checks that the fast and baseline renders of colour adjustments give exactly the bytes of a
 * plain reference render, and pins the text form of the adjustment values. Two tables of settings
 * and a generator of random images feed a helper that renders with the reference first and
 * compares the others with it. Agreement alone can't show that the numbers are right, so further
 * tests compare single pixels with fixed bytes. Random data comes from fixed seeds and repeats on
 * the same standard library, but draws are sequential, so an added draw shifts those after it. The
 * tables pick values by index and so depend on the order of kFields.
 */
#include "decoder/develop.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace decoder_develop_test {

namespace {

using model::AdjustParams;
using decoder::apply_adjustments;
using decoder::apply_adjustments_reference;
using decoder::PixelImage;
using decoder::RowSplit;

// The thirteen values as an array, in their order.
constexpr float AdjustParams::*kFields[] = {
    &AdjustParams::brightness, &AdjustParams::highlights, &AdjustParams::shadows, &AdjustParams::whites,
    &AdjustParams::blacks,     &AdjustParams::contrast,   &AdjustParams::temperature, &AdjustParams::tint,
    &AdjustParams::vibrance,   &AdjustParams::saturation, &AdjustParams::texture,  &AdjustParams::clarity,
    &AdjustParams::dehaze,
};

// Index 0 is brightness, which runs from -1 to 1; the other twelve run from -100 to 100. A factor
// of -2.5 thus gives -2.5 for brightness and -250 for contrast.
float range_of(int field) { return field == 0 ? 1.f : 100.f; }

// With any_bytes the colour limits passed to random_image have no effect, since each colour byte
// is drawn from the full range.
enum class Alpha { opaque, premultiplied, any_bytes };

// Random colours from `low` to `high`; alpha 255, or 0, 255 and partial alpha all common with the
// colour premultiplied (or any bytes at all, colour above alpha included).
PixelImage random_image(std::uint32_t w, std::uint32_t h, Alpha alpha, std::mt19937& rng, int low = 0, int high = 255) {
    // Widening the width first makes the whole product std::size_t, so a large image can't
    // overflow 32 bits.
    PixelImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    std::uniform_int_distribution<int> byte(0, 255), colour(low, high);
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
        std::uint8_t* p = img.pixels.data() + 4 * i;
        int a = 255;
        if (alpha != Alpha::opaque) {
            // About a quarter of the pixels get alpha 0 and a quarter 255; the rest take a second
            // draw over all 256 values.
            const int pick = byte(rng) % 4;
            a = pick == 0 ? 0 : pick == 1 ? 255 : byte(rng);
        }
        for (int c = 0; c < 3; ++c) {
            const int v = alpha == Alpha::any_bytes ? byte(rng) : colour(rng);
            // The integer division rounds down, so a premultiplied colour can't exceed its alpha:
            // 200 at alpha 128 becomes 25600 / 255 = 100, and at alpha 0 it becomes 0.
            p[c] = static_cast<std::uint8_t>(alpha == Alpha::premultiplied ? v * a / 255 : v);
        }
        p[3] = static_cast<std::uint8_t>(a);
    }
    return img;
}

// Zero; each value alone at both ends of its range and beyond; all at once; random mixtures. In
// half of the mixtures contrast, dehaze, saturation or vibrance lies far beyond its range: on
// pixels near mid-grey that magnifies a difference of one float step in any step before it into
// whole bytes, which a plain byte comparison would otherwise almost never see.
std::vector<AdjustParams> params_table() {
    // The one initial entry is the all-zero setting. With 52 single values, 2 full sets and 120
    // mixtures the table holds 175 entries, in that order.
    std::vector<AdjustParams> table(1);
    for (int f = 0; f < 13; ++f) {
        for (float scale : {1.f, -1.f, 0.37f, -2.5f}) {
            AdjustParams p;
            p.*kFields[f] = scale * range_of(f);
            table.push_back(p);
        }
    }
    for (float sign : {1.f, -1.f}) {
        AdjustParams p;
        for (int f = 0; f < 13; ++f) p.*kFields[f] = sign * range_of(f);
        table.push_back(p);
    }
    // The generator is local and has a fixed seed, so each call builds the same table and an index
    // means the same setting in every test.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(-1.f, 1.f);
    for (int i = 0; i < 120; ++i) {
        AdjustParams p;
        for (int f = 0; f < 13; ++f)
            if (rng() % 3 != 0) p.*kFields[f] = unit(rng) * range_of(f);
        // Overwrites whatever the loop above gave that field. The indices are contrast, dehaze,
        // saturation and vibrance, taken in turn by i = 1, 3, 5, 7 and again from i = 9. The sign
        // alternates in step with them, so contrast and saturation get 500 to 2000 while dehaze
        // and vibrance get -500 to -2000.
        if (i % 2) p.*kFields[std::array{5, 12, 9, 8}[i / 2 % 4]] = (i % 4 == 1 ? 1.f : -1.f) * (500.f + 1500.f * std::abs(unit(rng)));
        table.push_back(p);
    }
    return table;
}

// A value that is not a number or is infinite, alone or with one other step: channels that become
// NaN or infinite go through each step, where max, min and clamp must treat them alike.
std::vector<AdjustParams> odd_params_table() {
    std::vector<AdjustParams> table;
    for (float odd : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        for (int f = 0; f < 13; ++f) {
            // g = -1 stands for no second value. With 3 odd values, 13 fields and 14 choices of g
            // the table has 546 entries.
            for (int g = -1; g < 13; ++g) {
                AdjustParams p;
                // Even fields get a negative value and odd ones a positive value, both inside the
                // range: -0.45 for brightness, 30 for highlights, -45 for shadows.
                if (g >= 0) p.*kFields[g] = (g % 2 ? 0.3f : -0.45f) * range_of(g);
                // Written after the ordinary value, so that when g equals f the odd value stays
                // and the entry repeats the case of f alone.
                p.*kFields[f] = odd;
                table.push_back(p);
            }
        }
    }
    return table;
}

// Finite values are printed with enough digits to read back exactly, so a failing setting can be
// rebuilt from the message.
std::string describe(const AdjustParams& p) { return decoder::params_text(p); }

// A failed ASSERT leaves only this function, at the first differing setting; the calling test goes
// on with its next image.
void expect_same_as_reference(const PixelImage& img, const std::vector<AdjustParams>& table) {
    for (const AdjustParams& p : table) {
        const PixelImage want = apply_adjustments_reference(img, p);
        ASSERT_EQ(want.width, img.width);
        ASSERT_EQ(want.height, img.height);
        // The way rows are divided must not show in the result, so all three modes are held to the
        // same reference bytes, without tolerance.
        for (RowSplit split : {RowSplit::never, RowSplit::always, RowSplit::automatic}) {
            const PixelImage got = apply_adjustments(img, p, split);
            ASSERT_EQ(got.width, img.width);
            ASSERT_EQ(got.height, img.height);
            ASSERT_EQ(got.pixels, want.pixels)
                << img.width << "x" << img.height << " split " << int(split) << " " << describe(p);
        }
        ASSERT_EQ(decoder::apply_adjustments_baseline(img, p).pixels, want.pixels)
            << img.width << "x" << img.height << " baseline " << describe(p);
    }
}

TEST(DevelopRenderer, FastPathMatchesScalarReferenceByteForByte) {
    std::mt19937 rng(12345);
    const auto table = params_table();
    const auto odd = odd_params_table();
    // Small and odd sizes for the tails of the eight-pixel groups.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {1, 7}, {7, 1}, {3, 5}, {8, 1}, {9, 3}, {17, 13}, {31, 2}};
    // Widths 7, 8 and 9 fall just short of, on and just past one group of eight, and 17 and 31 do
    // the same around larger multiples.
    for (const auto& [w, h] : sizes) {
        for (Alpha alpha : {Alpha::opaque, Alpha::premultiplied, Alpha::any_bytes}) {
            const PixelImage img = random_image(w, h, alpha, rng);
            expect_same_as_reference(img, table);
            expect_same_as_reference(img, odd);
        }
    }
    // Enough pixels for results one float step apart to show, near mid-grey and anywhere.
    expect_same_as_reference(random_image(200, 160, Alpha::opaque, rng, 112, 144), table);
    // Here colours cover the full range and alpha varies, while the call above keeps opaque
    // colours within 112 to 144. Only the ordinary table runs at these sizes.
    expect_same_as_reference(random_image(160, 100, Alpha::premultiplied, rng), table);
}

TEST(DevelopRenderer, RowSplitRenderOfLargeImageMatchesReference) {
    std::mt19937 rng(99);
    const PixelImage img = random_image(613, 419, Alpha::premultiplied, rng);
    const auto table = params_table();
    // Steps of 29 through 175 entries give seven settings: all zero (0), tint at 100 (29) and five
    // mixtures (58, 87, 116, 145, 174). Entries 58, 116 and 174 have an extreme dehaze, saturation
    // and vibrance. Adding entries to the table changes which ones are reached.
    for (std::size_t i = 0; i < table.size(); i += 29) {
        const PixelImage want = apply_adjustments_reference(img, table[i]);
        ASSERT_EQ(apply_adjustments(img, table[i], RowSplit::always).pixels, want.pixels) << describe(table[i]);
        ASSERT_EQ(apply_adjustments(img, table[i], RowSplit::never).pixels, want.pixels) << describe(table[i]);
        ASSERT_EQ(decoder::apply_adjustments_baseline(img, table[i], RowSplit::always).pixels, want.pixels)
            << describe(table[i]);
    }
}

TEST(DevelopRenderer, EmptyAndShortBuffers) {
    AdjustParams p;
    p.brightness = 0.5f;
    // An image may have one nonzero dimension and still no pixels; that dimension must come back
    // unchanged.
    for (const PixelImage& img : {PixelImage{}, PixelImage{5, 0, {}}, PixelImage{0, 9, {}}}) {
        const PixelImage out = apply_adjustments(img, p);
        EXPECT_EQ(out.width, img.width);
        EXPECT_EQ(out.height, img.height);
        EXPECT_TRUE(out.pixels.empty());
        EXPECT_TRUE(apply_adjustments_reference(img, p).pixels.empty());
    }
    // A buffer that ends inside its last row: only the complete pixels are rendered, the rest is
    // kept, and no byte outside the buffer is touched.
    std::mt19937 rng(3);
    PixelImage cut = random_image(600, 500, Alpha::opaque, rng);
    // Takes off 350 pixels and two bytes. The last row keeps 998 of its 2400 bytes, which is 249
    // complete pixels and half of another. Width and height still say 600 by 500, so a render that
    // trusted them would run past the end.
    cut.pixels.resize(cut.pixels.size() - 4 * 350 - 2);
    const PixelImage want = apply_adjustments_reference(cut, p);
    EXPECT_EQ(apply_adjustments(cut, p, RowSplit::always).pixels, want.pixels);
    EXPECT_EQ(apply_adjustments(cut, p, RowSplit::never).pixels, want.pixels);
    EXPECT_EQ(want.pixels.size(), cut.pixels.size());
    // The fast results were compared with the reference above, so these checks on the reference
    // alone hold for them too. This one shows that the brightness change did reach the pixels.
    EXPECT_NE(want.pixels, cut.pixels);
    EXPECT_TRUE(std::equal(want.pixels.end() - 2, want.pixels.end(), cut.pixels.end() - 2));
}

TEST(DevelopRenderer, AllZeroLeavesOpaqueImageUnchanged) {
    std::mt19937 rng(5);
    const PixelImage img = random_image(37, 23, Alpha::opaque, rng);
    // Bytes pass through floating point and back, and no level may be lost on the way. The
    // adjustments are the default ones, all zero.
    EXPECT_EQ(apply_adjustments(img, {}).pixels, img.pixels);
    EXPECT_EQ(apply_adjustments_reference(img, {}).pixels, img.pixels);
}

// Colours are premultiplied: the steps work on plain colour and premultiply at the end, so a
// render without adjustments gives every valid premultiplied pixel back as it was.
TEST(DevelopRenderer, PartlyTransparentPixelsRoundTripAndBrightenAsPlainColour) {
    PixelImage img{256, 255, {}};
    // Each alpha from 1 to 255 fills one row of 256 pixels, matching the 256 by 255 size. Alpha 0
    // is left out because such a pixel carries no colour to give back.
    for (int a = 1; a < 256; ++a)
        for (int c = 0; c < 256; ++c) {
            // Limiting the colour to alpha keeps the pixel valid, and v / 2 and a - v then stay
            // within alpha as well. For a = 128 and c = 200 the pixel is 128, 64, 0, 128.
            const int v = std::min(c, a);
            img.pixels.insert(img.pixels.end(), {std::uint8_t(v), std::uint8_t(v / 2), std::uint8_t(a - v), std::uint8_t(a)});
        }
    EXPECT_EQ(apply_adjustments(img, {}).pixels, img.pixels);
    EXPECT_EQ(apply_adjustments_reference(img, {}).pixels, img.pixels);

    // Half-transparent grey 100 (bytes 50) made one stop brighter is half-transparent grey 200.
    AdjustParams up;
    up.brightness = 1.f;
    const PixelImage half{1, 1, {50, 50, 50, 128}};
    EXPECT_EQ(apply_adjustments(half, up).pixels, (std::vector<std::uint8_t>{100, 100, 100, 128}));
}

// One pixel with its settings and the exact bytes expected; the text is printed when the case
// fails.
struct PixelCase {
    const char* what;
    std::vector<std::uint8_t> in;  // RGBA
    AdjustParams params;
    std::vector<std::uint8_t> out;
};

// A null second member pointer means that only one value is set. If both name the same field, the
// second value wins.
AdjustParams with(float AdjustParams::*field, float value, float AdjustParams::*field2 = nullptr, float value2 = 0) {
    AdjustParams p;
    p.*field = value;
    if (field2) p.*field2 = value2;
    return p;
}

// The expected bytes are written out, so an error shared by the fast and reference renders is
// caught here, where comparing the two would miss it.
TEST(DevelopRenderer, StepsOnSinglePixels) {
    using P = AdjustParams;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Some cases rest on arithmetic worth knowing. Highlights and whites together take 60 and 40
    // from 255 and give 155, though highlights alone would have left 195. For whites above L = 1,
    // brightness first lifts 130 to 260, and contrast -100 brings the result back below 255, where
    // 145 against 141 shows the effect. Colour 255 at alpha 128 is more than full once divided by
    // alpha, so it is limited to full and comes out as 128.
    const PixelCase cases[] = {
        {"brightness +1 doubles, above 255 is 255", {100, 127, 128, 255}, with(&P::brightness, 1.f), {200, 254, 255, 255}},
        {"brightness -1 halves, truncated", {101, 3, 255, 255}, with(&P::brightness, -1.f), {50, 1, 127, 255}},
        {"blacks -100 below 0 is 0", {10, 10, 10, 255}, with(&P::blacks, -100.f), {0, 0, 0, 255}},
        {"highlights -100 at L = 1 subtracts 60", {255, 255, 255, 255}, with(&P::highlights, -100.f), {195, 195, 195, 255}},
        {"highlights -100 at L = 250/255", {250, 250, 250, 255}, with(&P::highlights, -100.f), {192, 192, 192, 255}},
        {"highlights +100 leaves L <= 0.5", {120, 130, 110, 255}, with(&P::highlights, 100.f), {120, 130, 110, 255}},
        {"highlights -100 leaves L <= 0.5", {120, 130, 110, 255}, with(&P::highlights, -100.f), {120, 130, 110, 255}},
        {"shadows +100 lifts black by 60", {0, 0, 0, 255}, with(&P::shadows, 100.f), {60, 60, 60, 255}},
        {"whites -100 at L = 1 subtracts 40", {255, 255, 255, 255}, with(&P::whites, -100.f), {215, 215, 215, 255}},
        {"whites +100 with L above 1 adds 40 (seen through contrast -100)", {130, 130, 130, 255},
         [] { AdjustParams p; p.brightness = 1.f; p.whites = 100.f; p.contrast = -100.f; return p; }(),
         {145, 145, 145, 255}},
        {"the same without whites", {130, 130, 130, 255}, with(&P::brightness, 1.f, &P::contrast, -100.f),
         {141, 141, 141, 255}},
        {"whites +100 leaves L <= 0.75", {190, 190, 190, 255}, with(&P::whites, 100.f), {190, 190, 190, 255}},
        {"blacks +100 lifts black by 40", {0, 0, 0, 255}, with(&P::blacks, 100.f), {40, 40, 40, 255}},
        {"tone steps share the luminance of step 1", {255, 255, 255, 255},
         with(&P::highlights, -100.f, &P::whites, -100.f), {155, 155, 155, 255}},
        {"contrast +100 about 128", {200, 128, 50, 255}, with(&P::contrast, 100.f), {255, 128, 0, 255}},
        {"truncation, not rounding", {214, 214, 214, 255}, with(&P::contrast, 50.f), {252, 252, 252, 255}},
        {"saturation -100 is grey", {200, 100, 50, 255}, with(&P::saturation, -100.f), {124, 124, 124, 255}},
        {"vibrance on black", {0, 0, 0, 255}, with(&P::vibrance, 100.f), {0, 0, 0, 255}},
        {"temperature +100 warms", {102, 102, 102, 255}, with(&P::temperature, 100.f), {132, 107, 71, 255}},
        {"tint +100 adds green", {100, 100, 100, 255}, with(&P::tint, 100.f), {100, 110, 100, 255}},
        {"alpha 0 is four zero bytes", {200, 10, 90, 0}, with(&P::brightness, 0.5f), {0, 0, 0, 0}},
        {"alpha 128 with colour 255", {255, 255, 255, 128}, {}, {128, 128, 128, 128}},
        {"brightness NaN gives colour 0", {10, 20, 30, 255}, with(&P::brightness, nan), {0, 0, 0, 255}},
    };
    // EXPECT lets the loop go on after a mismatch, so one run reports every failing case.
    for (const PixelCase& c : cases) {
        const PixelImage img{1, 1, c.in};
        EXPECT_EQ(apply_adjustments(img, c.params).pixels, c.out) << c.what;
        EXPECT_EQ(apply_adjustments_reference(img, c.params).pixels, c.out) << c.what;
    }
}

TEST(DevelopRenderer, SaturationAndVibranceKeepGreyGrey) {
    for (int v : {0, 1, 77, 128, 254, 255}) {
        for (const AdjustParams& p : {with(&AdjustParams::saturation, 100.f), with(&AdjustParams::saturation, -60.f),
                                      with(&AdjustParams::vibrance, 100.f), with(&AdjustParams::vibrance, -100.f)}) {
            // The cast is needed because a variable int inside the braces of a byte vector would
            // be a narrowing conversion, which doesn't compile.
            const auto b = static_cast<std::uint8_t>(v);
            const PixelImage out = apply_adjustments(PixelImage{1, 1, {b, b, b, 255}}, p);
            EXPECT_EQ(out.pixels[0], out.pixels[1]) << v;
            EXPECT_EQ(out.pixels[1], out.pixels[2]) << v;
            // The channels must match each other exactly, but the level may move by one, since a
            // float just under a whole number is truncated to the one below.
            EXPECT_NEAR(out.pixels[0], v, 1) << v;
        }
    }
}

// ---------------------------------------------------------------------------------------------

TEST(ParamsText, AllFieldsInOrder) {
    EXPECT_EQ(decoder::params_text({}),
              "AdjustParams { brightness: 0.0, highlights: 0.0, shadows: 0.0, whites: 0.0, blacks: 0.0, contrast: 0.0, "
              "temperature: 0.0, tint: 0.0, vibrance: 0.0, saturation: 0.0, texture: 0.0, clarity: 0.0, dehaze: 0.0 }");
    AdjustParams p;
    // The values set here all differ, so two of them swapped in the text would show. The fields
    // left at zero must still be printed in their places.
    p.brightness = 0.25f;
    p.highlights = -12.5f;
    p.whites = 100.f;
    p.blacks = -7.5f;
    p.contrast = 3.75f;
    p.vibrance = 15.f;
    p.saturation = 10.f;
    EXPECT_EQ(decoder::params_text(p),
              "AdjustParams { brightness: 0.25, highlights: -12.5, shadows: 0.0, whites: 100.0, blacks: -7.5, "
              "contrast: 3.75, temperature: 0.0, tint: 0.0, vibrance: 15.0, saturation: 10.0, texture: 0.0, "
              "clarity: 0.0, dehaze: 0.0 }");
}

TEST(ParamsText, ValueForms) {
    const float inf = std::numeric_limits<float>::infinity();
    // Plain decimals cover magnitudes from 0.0001 to just below 1e16, and anything smaller or
    // larger takes an exponent; zero stays plain and keeps its sign. Digits are the fewest that
    // identify the float, padded with zeros: 123456789 is stored as 123456792 and prints as
    // 123456790.0.
    const std::pair<float, const char*> cases[] = {
        {0.f, "0.0"},
        {-0.f, "-0.0"},
        {1.f, "1.0"},
        {-12.f, "-12.0"},
        {-100.f, "-100.0"},
        {0.1f, "0.1"},
        {0.35f, "0.35"},
        {-0.055f, "-0.055"},
        {0.0001f, "0.0001"},
        {0.00005f, "5e-5"},
        {-0.00005f, "-5e-5"},
        {1e-45f, "1e-45"},
        {123456789.f, "123456790.0"},
        {1e15f, "1000000000000000.0"},
        {9999999198822400.f, "9999999000000000.0"},
        {1e16f, "1e16"},
        {2.5e16f, "2.5e16"},
        {std::numeric_limits<float>::max(), "3.4028235e38"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
        {inf, "inf"},
        {-inf, "-inf"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(decoder::float_text(value), text) << text;
}

TEST(ParamsText, ReadsBackAndEveryStepChangesTheText) {
    std::mt19937 rng(1);
    std::uniform_int_distribution<std::uint32_t> bits;
    for (int i = 0; i < 20000; ++i) {
        std::uint32_t b = bits(rng);
        // Keeps the sign and fraction bits and sets the exponent field to 114 to 143, which gives
        // magnitudes from 2^-13, about 0.00012, to just below 2^17. Even rounds keep the raw
        // pattern and so reach very small and very large values.
        if (i % 2) b = (b & 0x807FFFFFu) | ((114u + b % 30u) << 23);  // mostly ordinary magnitudes
        float v;
        std::memcpy(&v, &b, 4);
        // Infinity and NaN are left to the fixed cases; the text NaN doesn't hold the bits of one
        // particular NaN, so it couldn't pass the bitwise check.
        if (!std::isfinite(v)) continue;
        const std::string t = decoder::float_text(v);
        float back = 0;
        const auto res = std::from_chars(t.data(), t.data() + t.size(), back);
        // The number must use up the whole text, so trailing characters that the parser ignores
        // count as a failure.
        ASSERT_EQ(res.ptr, t.data() + t.size()) << t;
        // Comparing bits instead of values also tells -0.0 from 0.0, which == treats as equal.
        ASSERT_EQ(std::memcmp(&back, &v, 4), 0) << t;
    }
    for (const auto field : kFields) {
        for (float start : {0.f, 0.35f, -100.f}) {
            AdjustParams a, b;
            a.*field = start;
            // Moves up by the smallest possible step: from 0 to about 1e-45, and from -100 to the
            // next float nearer zero. Each field must print enough digits to show it.
            b.*field = std::nextafter(start, 1000.f);
            EXPECT_NE(decoder::params_text(a), decoder::params_text(b));
        }
    }
}

}  // namespace

}  // namespace decoder_develop_test
