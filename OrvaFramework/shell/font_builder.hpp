#pragma once
// The font atlas builder of every toolkit context: ImGui's FreeType builder, run over groups
// of the atlas's fonts on several threads at once, the groups' textures then stacked into one;
// where a font cache folder is set, an atlas built before from the same input is read back.

struct ImFontBuilderIO;

namespace orva::shell {

// The builder to put in `ImFontAtlas::FontBuilderIO`. It makes the same fonts, glyphs and
// pixels as the FreeType builder alone; only the glyphs' places in the texture differ.
const ImFontBuilderIO* parallel_font_builder();

// How many threads a build may use at most (the groups are never more than the fonts).
// 1 makes every build the FreeType builder's own; for tests and measurements.
void set_font_build_threads(unsigned threads);

// The number of groups the last build of this process was made of (1: built in one piece;
// 0: read back from the font cache, see font_cache.hpp).
unsigned last_font_build_groups();

}  // namespace orva::shell
