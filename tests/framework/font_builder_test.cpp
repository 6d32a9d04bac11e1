// The atlas built on several threads against the same atlas built in one piece by the FreeType
// builder: the same fonts, the same glyphs with the same metrics, the same pixels under each
// glyph, and the toolkit's own texture data (white pixel, line textures) where it points.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "atlas_check.hpp"
#include "fonts.hpp"
#include "shell/font_builder.hpp"

using namespace orva;
using namespace atlas_check;

TEST(ParallelFontBuilder, GivesTheGlyphsAndPixelsOfABuildInOnePiece) {
    for (float zoom : {1.0f, 2.0f}) {
        SCOPED_TRACE(zoom);
        auto one = built_with(1, zoom);
        EXPECT_EQ(shell::last_font_build_groups(), 1u);
        for (unsigned threads : {2u, 4u}) {
            SCOPED_TRACE(threads);
            auto many = built_with(threads, zoom);
            EXPECT_EQ(shell::last_font_build_groups(), threads);
            expect_same_atlas(atlas_of(*one), atlas_of(*many));
        }
    }
    text_styles(13.0f);
}

// The toolkit's own rectangles (mouse cursors) belong to the first group's build: the default
// font leads it, and the first font of the atlas stays the default one.
TEST(ParallelFontBuilder, TheDefaultFontStaysFirstAndKeepsTheCursorData) {
    auto many = built_with(4, 1.0f);
    ImFontAtlas& atlas = atlas_of(*many);
    EXPECT_EQ(ImGui::GetFont(), atlas.Fonts[0]);
    EXPECT_STREQ(atlas.Fonts[0]->GetDebugName(), "Geist 13pt");
    ImVec2 offset, size, border[2], fill[2];
    ASSERT_TRUE(atlas.GetMouseCursorTexData(ImGuiMouseCursor_Arrow, &offset, &size, border, fill));
    EXPECT_GT(size.x, 0.0f);
    text_styles(13.0f);
}
