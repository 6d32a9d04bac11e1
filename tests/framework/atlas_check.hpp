#pragma once
// Font atlases built for the tests, and their comparison glyph for glyph and pixel for pixel.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "fonts.hpp"
#include "imgui_internal.h"
#include "shell/font_builder.hpp"
#include "shell/font_cache.hpp"
#include "shell/headless.hpp"

namespace atlas_check {

using orva::shell::Headless;

// A headless context with the framework's font set built on `threads` threads at `zoom`,
// keeping its atlas in `cache` (none: no atlas kept or read back).
inline std::unique_ptr<Headless> built_with(unsigned threads, float zoom, const std::filesystem::path& cache = {}) {
    orva::shell::set_font_cache_folder(cache);
    orva::shell::set_font_build_threads(threads);
    auto h = std::make_unique<Headless>();
    orva::register_fonts(h->context());
    orva::text_styles(13.0f);
    h->context().set_zoom(zoom);
    h->frame();
    orva::shell::set_font_build_threads(0);
    orva::shell::set_font_cache_folder({});
    return h;
}

inline ImFontAtlas& atlas_of(Headless& h) {
    h.frame();  // makes its context the current one
    return *ImGui::GetIO().Fonts;
}

// The alpha of the atlas's pixel at (x, y).
inline int alpha_at(const ImFontAtlas& a, int x, int y) {
    const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(a.TexWidth) + static_cast<std::size_t>(x);
    if (a.TexPixelsAlpha8) return a.TexPixelsAlpha8[i];
    return static_cast<int>(a.TexPixelsRGBA32[i] >> 24);
}

// The pixels under a rectangle given in texture coordinates, row by row.
inline std::string pixels_under(const ImFontAtlas& a, float u0, float v0, float u1, float v1) {
    const int x0 = static_cast<int>(u0 * static_cast<float>(a.TexWidth) + 0.5f);
    const int y0 = static_cast<int>(v0 * static_cast<float>(a.TexHeight) + 0.5f);
    const int x1 = static_cast<int>(u1 * static_cast<float>(a.TexWidth) + 0.5f);
    const int y1 = static_cast<int>(v1 * static_cast<float>(a.TexHeight) + 0.5f);
    std::string out;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) out += static_cast<char>(alpha_at(a, x, y));
        out += '|';
    }
    return out;
}

inline void expect_same_atlas(ImFontAtlas& one, ImFontAtlas& many) {
    ASSERT_TRUE(one.TexPixelsAlpha8 || one.TexPixelsRGBA32);
    ASSERT_TRUE(many.TexPixelsAlpha8 || many.TexPixelsRGBA32);
    ASSERT_EQ(one.Fonts.Size, many.Fonts.Size);
    ASSERT_GT(one.Fonts.Size, 1);
    std::size_t glyphs_compared = 0;
    for (int f = 0; f < one.Fonts.Size; ++f) {
        const ImFont& a = *one.Fonts[f];
        const ImFont& b = *many.Fonts[f];
        SCOPED_TRACE(a.GetDebugName());
        EXPECT_STREQ(a.GetDebugName(), b.GetDebugName());
        EXPECT_EQ(b.ContainerAtlas, &many);
        EXPECT_EQ(a.FontSize, b.FontSize);
        EXPECT_EQ(a.Ascent, b.Ascent);
        EXPECT_EQ(a.Descent, b.Descent);
        EXPECT_EQ(a.ConfigDataCount, b.ConfigDataCount);
        EXPECT_EQ(a.FallbackChar, b.FallbackChar);
        EXPECT_EQ(a.EllipsisChar, b.EllipsisChar);
        EXPECT_EQ(a.DotChar, b.DotChar);
        EXPECT_EQ(a.FallbackAdvanceX, b.FallbackAdvanceX);
        ASSERT_EQ(a.Glyphs.Size, b.Glyphs.Size);
        for (int g = 0; g < a.Glyphs.Size; ++g) {
            const ImFontGlyph& x = a.Glyphs[g];
            const ImFontGlyph& y = b.Glyphs[g];
            ASSERT_EQ(x.Codepoint, y.Codepoint);
            EXPECT_EQ(x.Visible, y.Visible) << x.Codepoint;
            EXPECT_EQ(x.AdvanceX, y.AdvanceX) << x.Codepoint;
            EXPECT_EQ(x.X0, y.X0) << x.Codepoint;
            EXPECT_EQ(x.Y0, y.Y0) << x.Codepoint;
            EXPECT_EQ(x.X1, y.X1) << x.Codepoint;
            EXPECT_EQ(x.Y1, y.Y1) << x.Codepoint;
            // The lookup finds the glyph itself (not the fallback) in both.
            EXPECT_EQ(b.FindGlyphNoFallback(static_cast<ImWchar>(y.Codepoint))->Codepoint, y.Codepoint);
            if (!x.Visible) continue;
            const std::string px = pixels_under(one, x.U0, x.V0, x.U1, x.V1);
            ASSERT_EQ(px, pixels_under(many, y.U0, y.V0, y.U1, y.V1)) << "glyph U+" << std::hex << x.Codepoint;
            ASSERT_NE(px.find_first_not_of(std::string("\0|", 2)), std::string::npos) << "an empty glyph U+" << std::hex << x.Codepoint;
            ++glyphs_compared;
        }
        for (unsigned c = 0; c < 0x2C00; ++c)
            ASSERT_EQ(a.GetCharAdvance(static_cast<ImWchar>(c)), b.GetCharAdvance(static_cast<ImWchar>(c))) << c;
    }
    EXPECT_GT(glyphs_compared, 10000u);

    // The white pixel and the baked lines, which the toolkit draws every shape with.
    const int wx = static_cast<int>(many.TexUvWhitePixel.x * static_cast<float>(many.TexWidth));
    const int wy = static_cast<int>(many.TexUvWhitePixel.y * static_cast<float>(many.TexHeight));
    EXPECT_EQ(alpha_at(many, wx, wy), 0xFF);
    // A line's coordinates run along the middle of one row of pixels.
    auto line_row = [](const ImFontAtlas& a, const ImVec4& uv) {
        const int y = static_cast<int>(uv.y * static_cast<float>(a.TexHeight));
        const int x0 = static_cast<int>(uv.x * static_cast<float>(a.TexWidth) + 0.5f);
        const int x1 = static_cast<int>(uv.z * static_cast<float>(a.TexWidth) + 0.5f);
        std::string out;
        for (int x = x0; x < x1; ++x) out += static_cast<char>(alpha_at(a, x, y));
        return out;
    };
    for (int n = 1; n <= IM_DRAWLIST_TEX_LINES_WIDTH_MAX; ++n) {
        const std::string row = line_row(one, one.TexUvLines[n]);
        EXPECT_EQ(row.size(), static_cast<std::size_t>(n + 2)) << "line " << n;
        EXPECT_EQ(row, line_row(many, many.TexUvLines[n])) << "line " << n;
    }
}

}  // namespace atlas_check
