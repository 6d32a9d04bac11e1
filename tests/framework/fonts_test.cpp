// The font set: text style sizes, baking of asked (family, size) pairs, the DejaVu fallback
// for characters Geist lacks, and the spacing of the style.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>

#include "fonts.hpp"
#include "shell/headless.hpp"

using namespace orva;
using orva::shell::Headless;

namespace {

// A headless context with the framework's fonts baked at base size 13.
struct FontsFixture : ::testing::Test {
    Headless h;
    // The base size is set after the fonts are registered, and the frame then bakes the atlas, so
    // each test body starts with baked fonts at zoom 1.
    FontsFixture() {
        register_fonts(h.context());
        text_styles(13.0f);
        h.frame();
    }
    // The base size is set and read without a context, so a value left by one test would reach the
    // next; 13 is put back here.
    ~FontsFixture() override { text_styles(13.0f); }
};

// Font names read like "Geist 13pt": the family is the part before the first space, or the whole
// name when it has no space. A null font or one without a config gives an empty string.
std::string family_of(const ImFont* f) {
    std::string name = f && f->ConfigData ? f->ConfigData->Name : "";
    return name.substr(0, name.find(' '));
}

// Opens the embedded bytes in FreeType directly, so the answer concerns that one font and not the
// atlas, where the fallback is merged in. A FreeType failure also gives false, just like a
// character the font lacks.
bool face_has(std::string_view font_name, unsigned codepoint) {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    std::string_view bytes = embedded_font(font_name);
    EXPECT_FALSE(bytes.empty()) << font_name;
    if (FT_Init_FreeType(&lib) != 0) return false;
    bool has = false;
    // FreeType reads the buffer in place, so the embedded bytes must stay alive until the face is
    // released.
    if (FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(bytes.data()), static_cast<FT_Long>(bytes.size()), 0,
                           &face) == 0) {
        // Index 0 is FreeType's answer for a character that the face does not map.
        has = FT_Get_Char_Index(face, codepoint) != 0;
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return has;
}

}  // namespace

TEST(TextStyles, SizesAndFamiliesFollowTheBaseSize) {
    struct Case {
        float base;
        float small, body, mono, button, heading, micro;
    };
    // Small is two points under the base but not under 9: base 13 gives 11, while base 9 gives 9
    // and not 7. Monospace is one point under, Heading three over, and Micro stays at 10 for each
    // base.
    for (const Case& c : {Case{9, 9, 9, 8, 9, 12, 10}, Case{13, 11, 13, 12, 13, 16, 10}, Case{24, 22, 24, 23, 24, 27, 10}}) {
        SCOPED_TRACE(c.base);
        EXPECT_EQ(text_style_size(TextStyle::Small, c.base), c.small);
        EXPECT_EQ(text_style_size(TextStyle::Body, c.base), c.body);
        EXPECT_EQ(text_style_size(TextStyle::Monospace, c.base), c.mono);
        EXPECT_EQ(text_style_size(TextStyle::Button, c.base), c.button);
        EXPECT_EQ(text_style_size(TextStyle::Heading, c.base), c.heading);
        EXPECT_EQ(text_style_size(TextStyle::Micro, c.base), c.micro);
    }
    EXPECT_EQ(text_style_family(TextStyle::Body), "Geist");
    EXPECT_EQ(text_style_family(TextStyle::Small), "Geist");
    EXPECT_EQ(text_style_family(TextStyle::Button), "Geist");
    EXPECT_EQ(text_style_family(TextStyle::Monospace), "GeistMono");
    EXPECT_EQ(text_style_family(TextStyle::Heading), "Geist-SemiBold");
    EXPECT_EQ(text_style_family(TextStyle::Micro), "Geist-SemiBold");
}

TEST_F(FontsFixture, EveryStyleIsBakedAtItsSizeAfterABaseChange) {
    // Each base differs from the one before it, starting from the fixture's 13, so each turn is a
    // real change that needs a new atlas.
    for (float base : {9.0f, 24.0f, 13.0f}) {
        SCOPED_TRACE(base);
        text_styles(base);
        h.frame();  // the new base rebuilt the atlas
        EXPECT_EQ(base_text_size(), base);
        for (TextStyle s : {TextStyle::Small, TextStyle::Body, TextStyle::Monospace, TextStyle::Button,
                            TextStyle::Heading, TextStyle::Micro}) {
            ImFont* f = style_font(s);
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->FontSize, text_style_size(s, base));
            EXPECT_EQ(family_of(f), text_style_family(s));
        }
        // The body font is ImGui's default font.
        EXPECT_EQ(ImGui::GetIO().Fonts->Fonts[0], style_font(TextStyle::Body));
    }
}

TEST_F(FontsFixture, AnUnbakedPairIsBakedBeforeTheNextFrame) {
    // No 17.25 size is baked yet: the call must still return a usable font of the same family, and
    // the request itself makes the next frame bake the pair.
    ImFont* meanwhile = font("Geist-Medium", 17.25f);
    ASSERT_NE(meanwhile, nullptr);
    EXPECT_EQ(family_of(meanwhile), "Geist-Medium");
    EXPECT_EQ(meanwhile->FontSize, 13.0f);  // nearest of 12, 12.5 and 13
    h.frame();
    // The font is looked up again because the earlier pointer stood for the 13-point substitute,
    // and a rebuild may replace the font objects.
    ImFont* baked = font("Geist-Medium", 17.25f);
    ASSERT_NE(baked, nullptr);
    EXPECT_EQ(baked->FontSize, 17.25f);
    EXPECT_NE(baked->FindGlyphNoFallback('A'), nullptr);
    // An unknown family gives the default font and never asks for rebuilds.
    EXPECT_EQ(font("Comic Sans", 13.0f), ImGui::GetIO().Fonts->Fonts[0]);
    ImFont* before = ImGui::GetIO().Fonts->Fonts[0];
    h.frame();
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts[0], before);  // the atlas was not rebuilt
}

TEST_F(FontsFixture, ZoomBakesAtSizeTimesZoomAndKeepsLayoutInPoints) {
    h.context().set_zoom(2.0f);
    h.frame();
    ImFont* body = style_font(TextStyle::Body);
    ASSERT_NE(body, nullptr);
    // The 13-point body is baked at 13 × 2 = 26 pixels, and the global scale of 0.5 brings it back
    // to 13 points in layout.
    EXPECT_EQ(body->FontSize, 26.0f);
    EXPECT_EQ(ImGui::GetIO().FontGlobalScale, 0.5f);
    // The size is asked in points, 12.5 × 2 = 25 pixels. No frame runs in between, so this pair
    // must already be in the zoomed atlas.
    EXPECT_EQ(font("GeistMono-Medium", 12.5f)->FontSize, 25.0f);
}

TEST_F(FontsFixture, CharactersGeistLacksComeFromTheFallback) {
    // ★ ✓ → ⚠ − …: the first four are missing from Geist, so only the merged DejaVu Sans
    // can have drawn them.
    const unsigned symbols[] = {0x2605, 0x2713, 0x26A0, 0x2192, 0x2212, 0x2026, 0xFFFD};
    // These checks give the loop below its meaning: if Geist had the star itself, finding it in
    // the atlas would say nothing about the merge.
    EXPECT_FALSE(face_has("Geist", 0x2605));
    EXPECT_FALSE(face_has("Geist", 0x2713));
    EXPECT_FALSE(face_has("GeistMono", 0x2605));
    for (ImFont* f : ImGui::GetIO().Fonts->Fonts) {
        SCOPED_TRACE(f->ConfigData->Name);
        for (unsigned cp : symbols) EXPECT_NE(f->FindGlyphNoFallback(static_cast<ImWchar>(cp)), nullptr) << std::hex << cp;
        // The fallback draws at the size of the font it is merged into.
        const ImFontGlyph* star = f->FindGlyphNoFallback(0x2605);
        const ImFontGlyph* a = f->FindGlyphNoFallback('A');
        ASSERT_TRUE(star && a);
        // The bounds are loose because the two shapes differ: an A 10 pixels high allows a star
        // between 4 and 20. A fallback baked at one fixed size could leave that range on the
        // smallest or largest fonts.
        EXPECT_GT(star->Y1 - star->Y0, 0.4f * (a->Y1 - a->Y0));
        EXPECT_LT(star->Y1 - star->Y0, 2.0f * (a->Y1 - a->Y0));
    }
}

TEST_F(FontsFixture, StyleSpacingMakesWidgets24PointsHigh) {
    const ImGuiStyle& st = ImGui::GetStyle();
    EXPECT_EQ(st.ItemSpacing.x, 8.0f);
    EXPECT_EQ(st.ItemSpacing.y, 6.0f);
    EXPECT_EQ(st.FramePadding.x, 9.0f);
    EXPECT_EQ(st.WindowPadding.x, 10.0f);
    EXPECT_EQ(st.WindowPadding.y, 10.0f);
    EXPECT_EQ(st.IndentSpacing, 16.0f);
    EXPECT_EQ(st.ScrollbarSize, 8.0f);
    float frame_height = 0.0f;
    // Carries the frame height out of the update through a pointer to a local of the test, so no
    // frame may run once the test body has ended.
    struct Probe : orva::shell::Application {
        float* out;
        explicit Probe(float* o) : out(o) {}
        void update(orva::shell::Context&) override {
            ImGui::Begin("probe");
            *out = ImGui::GetFrameHeight();
            ImGui::End();
        }
    };
    h.create([&](orva::shell::Context&) { return std::make_unique<Probe>(&frame_height); });
    h.frame();
    // ImGui's frame height is the font size plus twice the vertical padding: 13 + 2 × 5.5 = 24.
    // With the 4-point minimum, base 24 gives 24 + 2 × 4 = 32 below.
    EXPECT_FLOAT_EQ(frame_height, 24.0f);
    // A base size above 16 keeps 4 points of padding and grows the widgets.
    text_styles(24.0f);
    h.frame();
    h.frame();
    EXPECT_FLOAT_EQ(frame_height, 32.0f);
}
