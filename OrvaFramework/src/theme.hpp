#pragma once
// Palettes and their application to the toolkit. Every colour is looked up by slot in the
// current palette at the moment of drawing; nothing caches a colour across frames.
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "imgui.h"
#include "shell/context.hpp"
#include "theme_settings.hpp"

namespace orva {

enum class PaletteFamily : std::uint8_t { Plain = 0, Oscilloscope = 1, GraphPaper = 2, Handwritten = 3 };

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;  // not premultiplied
    bool operator==(const Rgba&) const = default;
};

struct Palette {
    std::array<Rgba, 48> colours;
    PaletteFamily family = PaletteFamily::Plain;
    bool dark = false;
};

// Paper, Night, Oscilloscope, Lab, Draft.
extern const std::array<Palette, 5> PALETTES;

// Index of the current palette; a value above 4 reads record 0. Written only by apply_theme.
inline std::atomic<std::uint8_t> THEME_INDEX{0};

const Palette& current_palette();
// Colours of the current palette by slot; a slot outside 0..47 reads fully transparent.
Rgba slot_rgba(int slot);
ImU32 slot_color(int slot);  // the same as a packed ImGui colour
ImVec4 slot_vec4(int slot);

// Paper 0, Night 1, Oscilloscope 2, Lab 3, Draft 4; System: 1 when dark is reported, else 0.
std::uint8_t resolve_palette_index(ThemeChoice choice, std::optional<bool> system_prefers_dark);

// Display name of a theme choice in the current language.
const char* theme_choice_name(ThemeChoice choice);

// What apply_theme put into effect, kept in the context's memory under APPLIED_THEME_KEY.
// Font size and scale are the values of the settings, before any clamping.
struct AppliedTheme {
    float font_size = 0.0f;
    float scale = 0.0f;
    std::uint8_t palette_index = 0;
    bool hairline = false;
};
inline constexpr const char* APPLIED_THEME_KEY = "orvaframework::theme::applied";

// The record stored in that context, if any.
std::optional<AppliedTheme> applied_theme(shell::Context& ctx);

// Whether the applied theme uses the Hairline button style (inactive fills transparent).
// Reads the record of the current context; false before any theme was applied.
bool hairline_buttons();

// Fills the toolkit colours, borders and corner radii of `style` from a palette. Spacing and
// text sizes are left to text_styles.
void theme_visuals(const Palette& palette, bool hairline, ImGuiStyle& style);

// Puts the settings into effect at once: palette index, toolkit colours, text styles, zoom.
void apply_theme(shell::Context& ctx, const ThemeSettings& settings);
// Once per frame: re-applies (and requests a repaint) only when something changed.
void apply_theme_if_changed(shell::Context& ctx, const ThemeSettings& settings);

}  // namespace orva
