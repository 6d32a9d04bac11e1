// The line-drawing rasteriser: stroke and fill coverage at known pixels, the path grammar,
// arcs, fill rules, opacities, what it refuses, and every embedded icon at the sizes the UI
// uses.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "icons.hpp"
#include "svg_raster.hpp"

using namespace orva;

namespace {

// A drawing on the icon set's canvas with its root attributes: white strokes of width 2 with
// round caps and joins, no fill.
std::string drawing(const std::string& body) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\" "
           "fill=\"none\" stroke=\"#FFFFFF\" stroke-width=\"2\" stroke-linecap=\"round\" "
           "stroke-linejoin=\"round\">" +
           body + "</svg>";
}

int alpha(const shell::RgbaImage& img, int x, int y) {
    return img.pixels[(static_cast<std::size_t>(y) * img.width + x) * 4 + 3];
}

// The alpha of the pixel holding the point (x, y) of the 24-unit canvas.
int alpha_at(const shell::RgbaImage& img, double x, double y) {
    const double k = img.width / 24.0;
    return alpha(img, static_cast<int>(std::floor(x * k)), static_cast<int>(std::floor(y * k)));
}

double ink(const shell::RgbaImage& img) {
    double sum = 0;
    for (std::size_t i = 3; i < img.pixels.size(); i += 4) sum += img.pixels[i] / 255.0;
    return sum;
}

// Two ways of writing one drawing.
struct Pair {
    const char* first;
    const char* second;
};

// Of the alpha channel (the colour is white wherever there is ink).
struct Difference {
    int worst = 0;
    double mean = 0;
};

Difference difference(const shell::RgbaImage& a, const shell::RgbaImage& b) {
    Difference d;
    if (a.pixels.size() != b.pixels.size()) return {255, 255};
    for (std::size_t i = 3; i < a.pixels.size(); i += 4) {
        const int e = std::abs(a.pixels[i] - b.pixels[i]);
        d.worst = std::max(d.worst, e);
        d.mean += e;
    }
    d.mean /= static_cast<double>(a.pixels.size() / 4);
    return d;
}

shell::RgbaImage render(const std::string& svg, int pixels) {
    auto img = rasterize_svg(svg, pixels);
    EXPECT_TRUE(img) << svg;
    return img ? *img : shell::RgbaImage{};
}

}  // namespace

TEST(SvgRaster, LineCoverageAndRoundCaps) {
    // A horizontal stroke of width 2 on y = 12 covers rows 11 and 12 fully and nothing else;
    // its round caps reach one unit past both ends.
    const auto img = render(drawing("<line x1=\"4\" y1=\"12\" x2=\"20\" y2=\"12\"/>"), 24);
    ASSERT_EQ(img.width, 24);
    for (int x : {4, 8, 12, 19}) {
        EXPECT_EQ(alpha(img, x, 11), 255) << x;
        EXPECT_EQ(alpha(img, x, 12), 255) << x;
        EXPECT_EQ(alpha(img, x, 10), 0) << x;
        EXPECT_EQ(alpha(img, x, 13), 0) << x;
    }
    // Pixel 3 lies before x = 4: only the cap reaches it (its centre is 0.71 from the end).
    EXPECT_NEAR(alpha(img, 3, 11), 202, 3);
    EXPECT_NEAR(alpha(img, 20, 12), 202, 3);
    EXPECT_EQ(alpha(img, 2, 11), 0);
    EXPECT_EQ(alpha(img, 21, 12), 0);
    // Straddling pixel edges: a stroke on y = 12.5 half covers rows 11 and 13.
    const auto half = render(drawing("<line x1=\"4\" y1=\"12.5\" x2=\"20\" y2=\"12.5\"/>"), 24);
    EXPECT_NEAR(alpha(half, 10, 11), 128, 1);
    EXPECT_EQ(alpha(half, 10, 12), 255);
    EXPECT_NEAR(alpha(half, 10, 13), 128, 1);
    // Twice the pixels: the same stroke is four rows thick.
    const auto big = render(drawing("<line x1=\"4\" y1=\"12\" x2=\"20\" y2=\"12\"/>"), 48);
    for (int y = 21; y <= 26; ++y) EXPECT_EQ(alpha(big, 24, y), (y >= 22 && y <= 25) ? 255 : 0) << y;
}

TEST(SvgRaster, CircleRingAndFilledDiscArea) {
    const auto ring = render(drawing("<circle cx=\"12\" cy=\"12\" r=\"8\"/>"), 48);
    // On the circle at 0°, 45° and 90°: covered; at its centre and 2 units off it: empty.
    for (double deg : {0.0, 45.0, 90.0, 200.0}) {
        const double t = deg * 3.14159265358979 / 180;
        EXPECT_EQ(alpha_at(ring, 12 + 8 * std::cos(t), 12 + 8 * std::sin(t)), 255) << deg;
        EXPECT_EQ(alpha_at(ring, 12 + 10.5 * std::cos(t), 12 + 10.5 * std::sin(t)), 0) << deg;
        EXPECT_EQ(alpha_at(ring, 12 + 5.5 * std::cos(t), 12 + 5.5 * std::sin(t)), 0) << deg;
    }
    EXPECT_EQ(alpha_at(ring, 12, 12), 0);
    // The ring's area is 2πr·w = 32π units, 4 px per unit.
    EXPECT_NEAR(ink(ring), 32 * 3.14159265 * 4, 0.01 * 32 * 3.14159265 * 4);
    // A filled disc covers πr² pixels, to a hundredth.
    const auto disc = render(drawing("<circle cx=\"12\" cy=\"12\" r=\"8\" fill=\"#FFFFFF\" stroke=\"none\"/>"), 24);
    EXPECT_NEAR(ink(disc), 64 * 3.14159265, 0.64 * 3.14159265);
    EXPECT_EQ(alpha(disc, 12, 12), 255);
}

TEST(SvgRaster, ArcsOfEveryFlagPairEndWhereThePathSays) {
    // From (8,12) to (16,12) with radius 5 there are four arcs, each known by its middle
    // point: the sweep flag picks above (1: the angle grows, clockwise on screen) or below,
    // the large flag the long way round. The relative line after the arc starts at its end.
    struct Case {
        const char* flags;
        double mid_y;
    };
    const Case cases[] = {{"0 1", 10}, {"1 1", 4}, {"0 0", 14}, {"1 0", 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const auto img = render(drawing(std::string("<path d=\"M8 12A5 5 0 ") + c.flags + " 16 12l4 0\"/>"), 48);
        EXPECT_EQ(alpha_at(img, 12, c.mid_y), 255);
        for (const Case& other : cases) {
            if (other.mid_y != c.mid_y) {
                EXPECT_EQ(alpha_at(img, 12, other.mid_y), 0) << other.flags;
            }
        }
        EXPECT_EQ(alpha_at(img, 19.5, 12), 255);  // the line goes right from (16,12)...
        EXPECT_EQ(alpha_at(img, 21.5, 12), 0);    // ...to (20,12)
        EXPECT_EQ(alpha_at(img, 12, 12), 0);      // and not from the start
    }
    // Radii too small for the chord grow until they span it: a half circle of radius 4.
    const auto grown = render(drawing("<path d=\"M8 12a1 1 0 0 1 8 0\"/>"), 48);
    EXPECT_EQ(alpha_at(grown, 12, 8), 255);
    EXPECT_EQ(alpha_at(grown, 12, 16), 0);
}

TEST(SvgRaster, RelativeSmoothAndImplicitCommandsMatchTheirAbsoluteForms) {
    const Pair pairs[] = {
        {"M4 4L10 4L10 10L4 10Z", "m4 4h6v6H4z"},
        {"M4 4L10 4L10 10", "M4 4 10 4 10 10"},  // pairs after M are lines
        {"M4 4L10 4L12 6", "m4 4 6 0l2 2"},
        {"M12 12L16 7", "M12 12l4-.5e1"},
        {"M4 20C4 10 10 4 20 4", "m4 20c0-10 6-16 16-16"},
        {"M4 12C6 6 10 6 12 12C14 18 18 18 20 12", "M4 12C6 6 10 6 12 12S18 18 20 12"},
        {"M4 12C6 6 10 6 12 12C14 18 18 18 20 12", "m4 12c2-6 6-6 8 0s6 6 8 0"},
        {"M4 12Q8 4 12 12Q16 20 20 12", "M4 12Q8 4 12 12T20 12"},
        {"M4 12Q8 4 12 12Q16 20 20 12", "m4 12q4-8 8 0t8 0"},
        {"M6 6L10 6M14 6L18 6", "M6 6h4m4 0h4"},
        {"M4 4L10 4L10 10L4 4M4 4L4 12", "M4 4h6v6zv8"},  // after z, the pen is back at the start
        {"M4 12L4.5 12L5 12L5.5 12", "M4 12h.5.5.5"},
        {"M4 12A4 4 0 0 1 12 12", "m4 12a4 4 0 0 1 8 0"},
        {"M4 12A4 4 0 0 1 12 12", "M4 12A4,4,0,0,1,12,12"},
        {"M4 12A4 4 0 0 1 12 12", "M4 12A4 4 0 0112 12"},  // flags need no separator
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(std::string(p.first) + " / " + p.second);
        const auto a = render(drawing(std::string("<path d=\"") + p.first + "\"/>"), 48);
        const auto b = render(drawing(std::string("<path d=\"") + p.second + "\"/>"), 48);
        EXPECT_LE(difference(a, b).worst, 2);
        EXPECT_GT(ink(a), 20.0);
    }
}

TEST(SvgRaster, FillRulesAndHoles) {
    // An outer square 4..20 and an inner one 8..16, drawn the other way round (a hole under
    // both rules) or the same way round (filled under non-zero, a hole under even-odd).
    const std::string outer = "M4 4H20V20H4Z", inner_ccw = "M8 8V16H16V8Z", inner_cw = "M8 8H16V16H8Z";
    struct Case {
        std::string d, rule;
        bool hole;
    };
    const Case cases[] = {
        {outer + inner_ccw, "nonzero", true},
        {outer + inner_cw, "nonzero", false},
        {outer + inner_cw, "evenodd", true},
        {outer + inner_ccw, "evenodd", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d + " " + c.rule);
        const auto img = render(drawing("<path stroke=\"none\" fill=\"#FFFFFF\" fill-rule=\"" + c.rule + "\" d=\"" + c.d + "\"/>"), 24);
        EXPECT_EQ(alpha(img, 12, 12), c.hole ? 0 : 255);
        EXPECT_EQ(alpha(img, 5, 5), 255);
        EXPECT_EQ(alpha(img, 2, 2), 0);
        EXPECT_NEAR(ink(img), c.hole ? 256 - 64 : 256, 0.5);
    }
    // Fill edges are anti-aliased by their exact area: a half-unit offset gives half alpha.
    const auto half = render(drawing("<rect x=\"4.5\" y=\"4\" width=\"10\" height=\"10.25\" stroke=\"none\" fill=\"#FFFFFF\"/>"), 24);
    EXPECT_NEAR(alpha(half, 4, 8), 128, 1);
    EXPECT_NEAR(alpha(half, 8, 14), 64, 8);  // a quarter of the row, in sixteenths
    EXPECT_EQ(alpha(half, 8, 8), 255);
    // An open path is closed for its fill: a triangle of half the square.
    const auto tri = render(drawing("<path stroke=\"none\" fill=\"#FFFFFF\" d=\"M4 4H20V20\"/>"), 24);
    EXPECT_NEAR(ink(tri), 128, 0.5);
}

TEST(SvgRaster, ShapesMatchTheirPaths) {
    const Pair pairs[] = {
        {"<rect x=\"4\" y=\"6\" width=\"16\" height=\"12\"/>", "M4 6h16v12H4z"},
        {"<rect x=\"4\" y=\"6\" width=\"16\" height=\"12\" rx=\"3\"/>",
         "M7 6h10a3 3 0 0 1 3 3v6a3 3 0 0 1-3 3H7a3 3 0 0 1-3-3V9a3 3 0 0 1 3-3z"},
        {"<rect x=\"4\" y=\"6\" width=\"16\" height=\"12\" ry=\"20\"/>",  // radii clamp to half the sides
         "M12 6h0a8 6 0 0 1 8 6v0a8 6 0 0 1-8 6h0a8 6 0 0 1-8-6v0a8 6 0 0 1 8-6z"},
        {"<circle cx=\"12\" cy=\"12\" r=\"6\"/>", "M18 12a6 6 0 0 1-12 0a6 6 0 0 1 12 0z"},
        {"<ellipse cx=\"12\" cy=\"12\" rx=\"8\" ry=\"4\"/>", "M20 12a8 4 0 0 1-16 0a8 4 0 0 1 16 0z"},
        {"<line x1=\"4\" y1=\"4\" x2=\"20\" y2=\"18\"/>", "M4 4L20 18"},
        {"<polyline points=\"4,4 12,20 20 4\"/>", "M4 4L12 20L20 4"},
        {"<polygon points=\"4 4 12 20 20 4\"/>", "M4 4L12 20L20 4Z"},
        {"<g stroke-width=\"3\"><g><line x1=\"4\" y1=\"4\" x2=\"20\" y2=\"4\"/></g></g>",
         "<path stroke-width=\"3\" d=\"M4 4H20\"/>"},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.first);
        const std::string path = p.second[0] == '<' ? p.second : std::string("<path d=\"") + p.second + "\"/>";
        for (const char* fill : {"none", "#FFFFFF"}) {
            const std::string open = std::string("<g fill=\"") + fill + "\">";
            const auto a = render(drawing(open + p.first + "</g>"), 48);
            const auto b = render(drawing(open + path + "</g>"), 48);
            // Arcs split elsewhere give other chords, each within 1/20 pixel of the
            // curve: edge pixels may differ by a little coverage, nothing more.
            const Difference d = difference(a, b);
            EXPECT_LE(d.worst, 52) << fill;
            EXPECT_LT(d.mean, 0.5) << fill;
            EXPECT_GT(ink(a), 20.0);
        }
    }
}

TEST(SvgRaster, PaintsAndOpacities) {
    // Two overlapping opaque squares: alone each is opaque; the group's opacity applies to
    // what the group draws as one, element and paint opacities to each shape.
    const std::string a = "<rect x=\"2\" y=\"2\" width=\"12\" height=\"12\" stroke=\"none\" fill=\"#FF0000\"/>";
    const std::string b = "<rect x=\"10\" y=\"10\" width=\"12\" height=\"12\" stroke=\"none\" fill=\"#0000FF\"/>";
    const auto group = render(drawing("<g opacity=\"0.5\">" + a + b + "</g>"), 24);
    EXPECT_NEAR(alpha(group, 12, 12), 128, 1);  // not 191: the overlap is drawn once
    EXPECT_EQ(group.pixels[(12 * 24 + 12) * 4 + 2], 255);
    EXPECT_EQ(group.pixels[(12 * 24 + 12) * 4 + 0], 0);
    const auto each = render(drawing("<g fill-opacity=\"0.5\">" + a + b + "</g>"), 24);
    EXPECT_NEAR(alpha(each, 12, 12), 191, 1);
    EXPECT_NEAR(alpha(each, 4, 4), 128, 1);
    // A shape's own opacity takes its stroke over its fill as one.
    const auto shape = render(drawing("<rect x=\"4\" y=\"4\" width=\"16\" height=\"16\" fill=\"#FFFFFF\" opacity=\"0.5\"/>"), 24);
    EXPECT_NEAR(alpha(shape, 4, 12), 128, 1);  // on the stroke, over the fill
    EXPECT_NEAR(alpha(shape, 12, 12), 128, 1);
    // Short hex colours and the keywords; currentColor is black.
    const auto colours = render(drawing("<line x1=\"4\" y1=\"6\" x2=\"20\" y2=\"6\" stroke=\"#0F8\"/>"
                                        "<line x1=\"4\" y1=\"18\" x2=\"20\" y2=\"18\" stroke=\"currentColor\"/>"), 24);
    const std::uint8_t* p = &colours.pixels[(5 * 24 + 12) * 4];
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 255);
    EXPECT_EQ(p[2], 0x88);
    const std::uint8_t* q = &colours.pixels[(17 * 24 + 12) * 4];
    EXPECT_EQ(q[0] + q[1] + q[2], 0);
    EXPECT_EQ(q[3], 255);
    // Nothing drawn is transparent black.
    EXPECT_EQ(colours.pixels[0] + colours.pixels[1] + colours.pixels[2] + colours.pixels[3], 0);
}

TEST(SvgRaster, RefusesWhatItCannotDrawRightAndMalformedText) {
    const char* paths[] = {
        "M", "M1", "M1 2 3", "L1 2", "h4", "M1 2 Z 3", "M1 2 X3 4", "M1,,2", "M1 2 L", "M1 2 L3",
        "M1 2 A1 1 0 2 0 3 4", "M1 2 A1 1 0 0", "M1e 2", "M1 2e", "M1e999 2", "M1 2 L3 4,", "M1 2 C1 2 3 4",
        "M1 2 Lnan 4", "M1 2 L+-3 4", "M. 2",
    };
    for (const char* d : paths) EXPECT_FALSE(rasterize_svg(drawing(std::string("<path d=\"") + d + "\"/>"), 24)) << d;
    const std::string bodies[] = {
        "<path d=\"M4 4H20\" transform=\"rotate(45)\"/>",
        "<path d=\"M4 4H20\" style=\"stroke:red\"/>",
        "<path d=\"M4 4H20\" stroke-dasharray=\"2\"/>",
        "<path d=\"M4 4H20\" stroke-linecap=\"butt\"/>",
        "<path d=\"M4 4H20\" stroke-linejoin=\"miter\"/>",
        "<path d=\"M4 4H20\" stroke=\"url(#g)\"/>",
        "<path d=\"M4 4H20\" stroke=\"rgb(1,2,3)\"/>",
        "<path d=\"M4 4H20\" stroke=\"#12345\"/>",
        "<path d=\"M4 4H20\" stroke-width=\"-1\"/>",
        "<path d=\"M4 4H20\" stroke-width=\"1e30\"/>",     // wider than any canvas
        "<path d=\"M1e200 4L-1e200 4\"/>",                   // beyond any canvas
        "<path d=\"M4 4L4 4e300\"/>",
        "<path d=\"M4 4H20\" opacity=\"50%\"/>",
        "<path d=\"M4 4H20\" d=\"M1 1\"/>",
        "<circle cx=\"12\" cy=\"12\" r=\"-1\"/>",
        "<rect x=\"1\" y=\"1\" width=\"4\" height=\"-4\"/>",
        "<polygon points=\"1 2 3\"/>",
        "<circle cx=\"12\" cy=\"12\" r=\"4\" x=\"1\"/>",
        "<text x=\"4\" y=\"4\">A</text>",
        "<defs/>",
        "<use href=\"#a\"/>",
        "<g transform=\"scale(2)\"><path d=\"M4 4H20\"/></g>",
        "<path d=\"M4 4H20\"><path d=\"M4 8H20\"/></path>",
        "<path d=\"M4 4H20\" id=\"a&amp;b\"/>",
        "<g><path d=\"M4 4H20\"/>",
        "<g><path d=\"M4 4H20\"/></path>",
        "<path d=\"M4 4H20\"/> text",
        "<path d=\"M4 4H20/>",
        "<path d='M4 4H20\"/>",
        "<path d=\"M4 4H20\"stroke=\"#FFFFFF\"/>",
        "<!-- open comment",
        "<![CDATA[x]]>",
    };
    for (const std::string& body : bodies) EXPECT_FALSE(rasterize_svg(drawing(body), 24)) << body;
    std::string deep;
    for (int i = 0; i < 40; ++i) deep += "<g>";
    for (int i = 0; i < 40; ++i) deep += "</g>";
    EXPECT_FALSE(rasterize_svg(drawing(deep), 24));
    // Roots that are not drawings, or have no size to fit.
    for (const std::string& doc : {std::string("not an svg"), std::string("<svg"), std::string("<html></html>"),
                                  std::string("<svg xmlns=\"http://www.w3.org/1999/xhtml\" viewBox=\"0 0 24 24\"/>"),
                                  std::string("<svg><path d=\"M4 4H20\"/></svg>"), std::string("<svg viewBox=\"0 0 0 24\"/>"),
                                  std::string("<svg viewBox=\"0 0 24\"/>"), drawing("") + "<svg viewBox=\"0 0 24 24\"/>",
                                  drawing("") + "trailing", std::string("<!DOCTYPE svg><svg viewBox=\"0 0 24 24\"/>")})
        EXPECT_FALSE(rasterize_svg(doc, 24)) << doc;
    for (int px : {0, -1, 4097}) EXPECT_FALSE(rasterize_svg(drawing("<path d=\"M4 4H20\"/>"), px)) << px;
    // What is allowed still draws: a prolog, comments, an empty path, a shape with an end
    // tag, attributes in single quotes, a root without viewBox (its size is the canvas).
    const std::string ok[] = {
        "<?xml version=\"1.0\"?>\n<!-- drawn -->" + drawing("<path d=\"\"/><path d='M4 4H20'></path><!-- x -->") + "\n<!-- end -->\n",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" stroke=\"#FFFFFF\" stroke-width=\"2\" "
        "stroke-linecap=\"round\" stroke-linejoin=\"round\"><path d=\"M4 4H20\"/></svg>",
    };
    for (const std::string& doc : ok) {
        auto img = rasterize_svg(doc, 24);
        ASSERT_TRUE(img) << doc;
        EXPECT_EQ(alpha(*img, 12, 3), 255);
        EXPECT_EQ(alpha(*img, 12, 12), 0);
    }
}

TEST(SvgRaster, ViewBoxIsFittedCentredIntoTheSquare) {
    // A 48 × 24 view box fills the width and is centred in height; its origin is moved.
    const std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"10 10 48 24\">"
        "<rect x=\"10\" y=\"10\" width=\"48\" height=\"24\" fill=\"#FFFFFF\"/></svg>";
    const auto img = render(svg, 48);
    EXPECT_EQ(alpha(img, 0, 12), 255);
    EXPECT_EQ(alpha(img, 47, 35), 255);
    EXPECT_EQ(alpha(img, 24, 11), 0);
    EXPECT_EQ(alpha(img, 24, 36), 0);
    EXPECT_NEAR(ink(img), 48 * 24, 0.5);
}

TEST(SvgRaster, EveryEmbeddedIconDrawsInsideItsFrame) {
    // Each icon keeps to the 24-unit canvas less a margin of one unit (two, less half the
    // stroke); at 64 px two pixel rows and columns round the border stay empty. The ink and
    // its centre of mass agree between sizes, so no part goes missing or moves at small sizes.
    for (std::string_view name : icon_names()) {
        SCOPED_TRACE(std::string(name));
        struct Seen {
            double ink = 0, cx = 0, cy = 0;
        };
        std::vector<Seen> seen;
        for (int px : {16, 24, 64}) {
            auto img = rasterize_svg(*icon_svg(name), px);
            ASSERT_TRUE(img) << px;
            ASSERT_EQ(img->width, px);
            ASSERT_EQ(img->pixels.size(), static_cast<std::size_t>(px) * px * 4);
            const double k = px / 24.0;
            const double lo = 0.85 * k, hi = 23.15 * k;  // the frame, with a little slack
            Seen s;
            int outside = 0;
            for (int y = 0; y < px; ++y)
                for (int x = 0; x < px; ++x) {
                    const std::uint8_t* p = &img->pixels[(static_cast<std::size_t>(y) * px + x) * 4];
                    if (p[3] == 0) continue;
                    if (x + 1 <= lo || x >= hi || y + 1 <= lo || y >= hi) ++outside;
                    EXPECT_GE(std::min({p[0], p[1], p[2]}), 250);
                    const double a = p[3] / 255.0;
                    s.ink += a;
                    s.cx += a * (x + 0.5) / k;
                    s.cy += a * (y + 0.5) / k;
                }
            EXPECT_EQ(outside, 0) << px;
            ASSERT_GT(s.ink, 0.02 * px * px) << px;
            s.cx /= s.ink;
            s.cy /= s.ink;
            s.ink /= k * k;  // in square units
            seen.push_back(s);
        }
        for (std::size_t i = 0; i + 1 < seen.size(); ++i) {
            EXPECT_NEAR(seen[i].ink, seen.back().ink, 0.15 * seen.back().ink);
            EXPECT_NEAR(seen[i].cx, seen.back().cx, 0.3);
            EXPECT_NEAR(seen[i].cy, seen.back().cy, 0.3);
        }
    }
}

TEST(SvgRaster, LargestSizeKeepsItsGeometry) {
    // At 4096 px (170.67 px per unit) the stroke of "x" from (6,6) to (18,18) still has its
    // full width across the diagonal and round caps past its ends.
    auto img = rasterize_svg(*icon_svg("x"), 4096);
    ASSERT_TRUE(img);
    EXPECT_EQ(alpha_at(*img, 12, 12), 255);
    EXPECT_EQ(alpha_at(*img, 9.6, 8.4), 255);     // 0.85 units off the line
    EXPECT_EQ(alpha_at(*img, 9.8, 8.2), 0);       // 1.13 units off it
    EXPECT_EQ(alpha_at(*img, 5.4, 5.4), 255);     // within the cap
    EXPECT_EQ(alpha_at(*img, 5.2, 5.2), 0);       // beyond it
}
