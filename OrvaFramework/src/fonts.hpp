#pragma once
// The embedded fonts, the toolkit's font set and the text styles.
#include <string_view>

#include "imgui.h"
#include "shell/context.hpp"

namespace orva {

// Bytes of an embedded font by its registered name ("Geist", "Geist-Medium", "Geist-SemiBold",
// "GeistMono", "GeistMono-Medium", and the symbol fallback "DejaVuSans"); empty when absent.
std::string_view embedded_font(std::string_view name);

enum class TextStyle { Small, Body, Monospace, Button, Heading, Micro };

// Size in points of a text style for base size `base` (the clamped user font size).
float text_style_size(TextStyle style, float base);
// Family of a text style: "Geist", "GeistMono" or "Geist-SemiBold".
std::string_view text_style_family(TextStyle style);

// Installs the framework's font builder in the shell. Fonts are baked per (family, size)
// at size × pixels-per-point, with the fallback font merged, so every character the program
// shows has a glyph.
void register_fonts(shell::Context& ctx);

// Code point ranges baked into every font (zero-terminated pairs, as ImGui takes them).
const ImWchar* glyph_ranges();

// Spacing that ImGuiStyle cannot hold, for the widgets to apply themselves (points):
// sliders and drop-down boxes are 120 wide (push it with SetNextItemWidth), popups and menus
// have a 6-point inner margin (ImGui uses the window padding for them; push
// ImGuiStyleVar_WindowPadding around BeginPopup/BeginMenu). Interactive widgets are
// kWidgetHeight high at the default size.
inline constexpr float kSliderWidth = 120.0f;
inline constexpr float kComboWidth = 120.0f;
inline constexpr float kMenuPadding = 6.0f;
inline constexpr float kWidgetHeight = 24.0f;

// Sets the text styles for base size `base` (clamped to 9..24) and the spacing of the style
// of the current ImGui context: items 8 × 6 apart, frames padded 9 across and as much as
// brings them to 24 points high (at least 4) down, windows 10, indent 16, scroll bars 8.
// ImGui draws scroll bars beside the content, never floating over it. A new base size
// rebuilds the fonts before the next frame. Called by the theme.
void text_styles(float base);
float base_text_size();

// The font of a family at a size in points. A pair not baked yet is baked before the next
// frame; until then the nearest baked size of the family (or the default font) is returned.
ImFont* font(std::string_view family, float size);
ImFont* style_font(TextStyle style);

// Pushes a font for a scope.
class FontScope {
public:
    FontScope(std::string_view family, float size);
    explicit FontScope(TextStyle style);
    ~FontScope();
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;
};

}  // namespace orva
