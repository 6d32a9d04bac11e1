/*
 * Holds five fixed palettes of 48 colours and turns the user's theme settings into the ImGui
 * style, the text sizes and the zoom. A settings choice is resolved to a palette index, which is
 * stored in the shared THEME_INDEX; the slot lookups read that index on each call, so custom
 * drawing and the ImGui widgets take their colours from the same table. What was last applied is
 * recorded in the shell context's memory. The change check compares that record and the shared
 * index with the current settings, and does the full work only when they differ.
 */
#include "theme.hpp"

#include <algorithm>
#include <cmath>

#include "fonts.hpp"
#include "i18n.hpp"

namespace orva {

namespace {

// Splits a 0xRRGGBBAA literal by shifting each byte down to the bottom, where the cast to 8 bits
// drops everything above it. With 0x137A4EFF, the shift by 24 leaves 0x13 for red, the shift by 16
// leaves 0x137A, cut to 0x7A for green, then come 0x4E for blue and 0xFF for alpha. Alpha must be
// written out: a six-digit literal would be read with its channels moved by one byte.
constexpr Rgba c(std::uint32_t rrggbbaa) {
    return Rgba{static_cast<std::uint8_t>(rrggbbaa >> 24), static_cast<std::uint8_t>(rrggbbaa >> 16),
                static_cast<std::uint8_t>(rrggbbaa >> 8), static_cast<std::uint8_t>(rrggbbaa)};
}

}  // namespace

// Slot roles: 0-7 hues; 8 base, 9 chrome, 10 raised, 11 field, 12 faint backgrounds; 13 hover and
// 14 pressed fills; 15 divider, 16 border, 17 hover border, 18 strong border; 19 text, 20 secondary,
// 21 muted, 22 disabled text; 23 accent, 24 accent hovered, 25 accent bright, 26 accent soft fill,
// 27 accent soft border, 28 text on accent; 29-32 danger; 33-34 success; 35-37 warning; 38 shadow;
// 39-47 nine further colours.
const std::array<Palette, 5> PALETTES{{
    // 0 Paper
    Palette{{{
        c(0x1E3A8AFF), c(0x137A4EFF), c(0xC98A00FF), c(0x3B62C4FF), c(0x9E2820FF), c(0x3E8860FF),  // 0-5
        c(0x3A3F4EFF), c(0x6C8BDAFF), c(0xFDFCFAFF), c(0xF7F5F0FF), c(0xFDFCFAFF), c(0xF6F7FAFF),  // 6-11
        c(0xFAFBFCFF), c(0xF1F3F7FF), c(0xE9ECF2FF), c(0xE9ECF2FF), c(0xDDE1EBFF), c(0xA4AAB8FF),  // 12-17
        c(0x7D8394FF), c(0x0C0E14FF), c(0x3A3F4EFF), c(0x5A6072FF), c(0xA4AAB8FF), c(0x1E3A8AFF),  // 18-23
        c(0x152E6BFF), c(0x3B62C4FF), c(0xEDF1FAFF), c(0xD9E1F5FF), c(0xFDFCFAFF), c(0xC8322AFF),  // 24-29
        c(0xFBEEECFF), c(0xF8D9D6FF), c(0xFFF3F1FF), c(0x137A4EFF), c(0xD3EBDDFF), c(0xC98A00FF),  // 30-35
        c(0xFBF3DEFF), c(0xF7E7BBFF), c(0x0203051A), c(0xFDFCFAFF), c(0x5A6072FF), c(0x0C0E14FF),  // 36-41
        c(0xC8322AFF), c(0xC9CEDAFF), c(0xE9ECF2FF), c(0xA4AAB8FF), c(0x0F763CFF), c(0xC02822FF),  // 42-47
    }}, PaletteFamily::Plain, false},
    // 1 Night
    Palette{{{
        c(0x6CA8FFFF), c(0x53E08AFF), c(0xF5C242FF), c(0x5AD6E8FF), c(0xFF8A82FF), c(0xB99BF5FF),  // 0-5
        c(0xC6CEE0FF), c(0xFFA55AFF), c(0x0C0E14FF), c(0x12141CFF), c(0x0C0E14FF), c(0x10121AFF),  // 6-11
        c(0x0E1017FF), c(0x171923FF), c(0x262A36FF), c(0x171923FF), c(0x1E212BFF), c(0x3A3F4EFF),  // 12-17
        c(0x5A6072FF), c(0xF1F3F7FF), c(0xC9CEDAFF), c(0x7D8394FF), c(0x3A3F4EFF), c(0x5B84E8FF),  // 18-23
        c(0x7398EEFF), c(0x6C8BDAFF), c(0x16203AFF), c(0x1D2C50FF), c(0x0C0E14FF), c(0xE85147FF),  // 24-29
        c(0x2B1715FF), c(0x4F2420FF), c(0xFFF3F1FF), c(0x3FB07CFF), c(0x12291EFF), c(0xE5A93BFF),  // 30-35
        c(0x2A2113FF), c(0x4A3A1BFF), c(0x00000078), c(0x0C0E14FF), c(0xA4AAB8FF), c(0xE9ECF2FF),  // 36-41
        c(0xDA4C43FF), c(0x3A3F4EFF), c(0x1A1D27FF), c(0x3A3F4EFF), c(0x53E08AFF), c(0xFF8A82FF),  // 42-47
    }}, PaletteFamily::Plain, true},
    // 2 Oscilloscope
    Palette{{{
        c(0x3DFF6EFF), c(0xFFE14AFF), c(0x4AD9FFFF), c(0xFF6AD5FF), c(0xB6FF3AFF), c(0xFF9F45FF),  // 0-5
        c(0x7EE8FFFF), c(0xD0FF8AFF), c(0x07110BFF), c(0x0B1810FF), c(0x102217FF), c(0x040D08FF),  // 6-11
        c(0x091409FF), c(0x173021FF), c(0x1F4A30FF), c(0x143322FF), c(0x1F5136FF), c(0x2F6B48FF),  // 12-17
        c(0x4F9E6AFF), c(0xBCF5C9FF), c(0x8FD4A2FF), c(0x5CA876FF), c(0x2F5C40FF), c(0x2FD866FF),  // 18-23
        c(0x5AE887FF), c(0x3DFF6EFF), c(0x102A1AFF), c(0x1F5136FF), c(0x031409FF), c(0xFF5A4AFF),  // 24-29
        c(0x2A100CFF), c(0x5A2018FF), c(0x031409FF), c(0x3DFF6EFF), c(0x102A1AFF), c(0xFFD24AFF),  // 30-35
        c(0x2A2410FF), c(0x5A4A18FF), c(0x0000008C), c(0x040D08FF), c(0x4F9E6AFF), c(0xC8FFD4FF),  // 36-41
        c(0xFFD24AFF), c(0x1F6B3EFF), c(0x113A24FF), c(0x1A5833FF), c(0x3DFF6EFF), c(0xFF6A5AFF),  // 42-47
    }}, PaletteFamily::Oscilloscope, true},
    // 3 Lab
    Palette{{{
        c(0x123F8CFF), c(0x0B6F57FF), c(0x9C4508FF), c(0x5E36A4FF), c(0x0A647CFF), c(0x276B27FF),  // 0-5
        c(0x9C243EFF), c(0x606810FF), c(0xEDF2EAFF), c(0xE3EBE1FF), c(0xFBFDF8FF), c(0xF5F9F3FF),  // 6-11
        c(0xF3F7F1FF), c(0xDBE6DAFF), c(0xCDDCD0FF), c(0xCDDCD0FF), c(0xA9C2AFFF), c(0x7DA086FF),  // 12-17
        c(0x7DA086FF), c(0x1B2A1EFF), c(0x3A4A3DFF), c(0x536357FF), c(0xA9C2AFFF), c(0x1A6E52FF),  // 18-23
        c(0x12573FFF), c(0x2A8A68FF), c(0xD7E8DFFF), c(0xB5D3C3FF), c(0xFFFFFFFF), c(0xB0301FFF),  // 24-29
        c(0xF6E1DCFF), c(0xECC2B8FF), c(0xFFFFFFFF), c(0x276B27FF), c(0xDCEBD9FF), c(0x9C6A08FF),  // 30-35
        c(0xF6EDD6FF), c(0xEAD7A8FF), c(0x0203051A), c(0xFCFDF8FF), c(0x536357FF), c(0x1B2A1EFF),  // 36-41
        c(0xB03A00FF), c(0x7DA086FF), c(0xC6DCCBFF), c(0x8FB097FF), c(0x0F763CFF), c(0xC02822FF),  // 42-47
    }}, PaletteFamily::GraphPaper, false},
    // 4 Draft
    Palette{{{
        c(0x2C4A7AFF), c(0x744628FF), c(0x446636FF), c(0x84364EFF), c(0x514C76FF), c(0x396872FF),  // 0-5
        c(0x84661CFF), c(0x664574FF), c(0xEFE8D8FF), c(0xE7DFCBFF), c(0xF9F5EAFF), c(0xFBF8EFFF),  // 6-11
        c(0xF4EFE2FF), c(0xE1D7BEFF), c(0xD8CCB2FF), c(0xD8CCB2FF), c(0xB8A98BFF), c(0x9A8B6EFF),  // 12-17
        c(0xB0A288FF), c(0x24303FFF), c(0x4A4F58FF), c(0x6B6255FF), c(0xB8A98BFF), c(0x3F5A8FFF),  // 18-23
        c(0x2F4777FF), c(0x5A74A8FF), c(0xDDE2EFFF), c(0xC3CCE2FF), c(0xF9F5EAFF), c(0xB83628FF),  // 24-29
        c(0xF3DCD4FF), c(0xE6B9AEFF), c(0xF9F5EAFF), c(0x446636FF), c(0xE0E8D4FF), c(0x84661CFF),  // 30-35
        c(0xF2E8CCFF), c(0xE0CF9CFF), c(0x0203051A), c(0xF7F2E6FF), c(0x6B6255FF), c(0x24303FFF),  // 36-41
        c(0xB83628FF), c(0xB0A288FF), c(0xDDD2BAFF), c(0xC0B39AFF), c(0x0F763CFF), c(0xC02822FF),  // 42-47
    }}, PaletteFamily::Handwritten, false},
}};

// The reference points into the constant table, so it stays valid after the theme changes but then
// names the former palette. Fetch it again rather than keep it.
const Palette& current_palette() {
    // Relaxed order is enough because the index stands alone: the table it selects from is
    // constant, so no other data has to become visible together with it.
    std::uint8_t i = THEME_INDEX.load(std::memory_order_relaxed);
    // An index outside the table, 5 or more, falls back to palette 0 instead of reading past the
    // end. The change check below applies the same fallback, and the two must stay alike.
    return PALETTES[i < PALETTES.size() ? i : 0];
}

// Looks the slot up in the palette in effect at the time of the call. A slot outside 0 to 47 gives
// fully transparent black, so a wrong number draws nothing visible instead of reading out of
// bounds.
Rgba slot_rgba(int slot) {
    if (slot < 0 || slot >= 48) return Rgba{0, 0, 0, 0};
    return current_palette().colours[static_cast<std::size_t>(slot)];
}

// Packed form for ImGui draw lists. IM_COL32 places the channels in the byte order ImGui was built
// with, which is why the palette literals are not passed on directly.
ImU32 slot_color(int slot) {
    Rgba c = slot_rgba(slot);
    return IM_COL32(c.r, c.g, c.b, c.a);
}

ImVec4 slot_vec4(int slot) {
    Rgba c = slot_rgba(slot);
    return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
}

// The numbers returned are positions in PALETTES, so reordering that table means changing this
// switch as well.
std::uint8_t resolve_palette_index(ThemeChoice choice, std::optional<bool> system_prefers_dark) {
    switch (choice) {
        case ThemeChoice::Paper: return 0;
        case ThemeChoice::Night: return 1;
        case ThemeChoice::Oscilloscope: return 2;
        case ThemeChoice::Lab: return 3;
        case ThemeChoice::Draft: return 4;
        // System leaves the switch, as does a value outside the enumeration, and both are settled
        // by the desktop preference below.
        case ThemeChoice::System: break;
    }
    // An unknown preference counts as light, hence palette 0; only a definite dark preference
    // gives 1.
    return system_prefers_dark.value_or(false) ? 1 : 0;
}

const char* theme_choice_name(ThemeChoice choice) {
    switch (choice) {
        case ThemeChoice::System: return tr("Système", "System");
        case ThemeChoice::Paper: return tr("Kartovelle Papier", "Kartovelle Paper");
        case ThemeChoice::Night: return tr("Kartovelle Nuit", "Kartovelle Night");
        case ThemeChoice::Oscilloscope: return "Oscilloscope";
        case ThemeChoice::Lab: return tr("Laboratoire (papier millimétré)", "Lab (graph paper)");
        case ThemeChoice::Draft: return tr("Brouillon (manuscrit)", "Draft (handwritten)");
    }
    // Reached only with a value outside the enumeration; callers still get a valid, empty string
    // rather than a null pointer.
    return "";
}

// ------------------------------------------------------------------------------ visuals

void theme_visuals(const Palette& p, bool hairline, ImGuiStyle& style) {
    // The ImGui preset goes first because it writes the whole colour array. Entries not set below
    // then get a value suited to a light or dark palette instead of keeping one from the previous
    // theme; run later, it would erase the assignments that follow.
    if (p.dark)
        ImGui::StyleColorsDark(&style);
    else
        ImGui::StyleColorsLight(&style);

    // Reads from the palette passed in, not from the one in effect, so the result does not depend
    // on THEME_INDEX. Unlike the public lookups it does not check the slot, which must be within 0
    // to 47.
    auto col = [&](int slot) {
        const Rgba& c = p.colours[static_cast<std::size_t>(slot)];
        return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
    };
    const ImVec4 clear(0, 0, 0, 0);
    ImVec4* k = style.Colors;

    // Text: widget foreground, weak text, selected text.
    k[ImGuiCol_Text] = col(19);
    k[ImGuiCol_TextDisabled] = col(21);
    k[ImGuiCol_TextSelectedBg] = col(26);

    // Windows, popups and menus.
    k[ImGuiCol_WindowBg] = col(10);
    // Transparent, so child regions show the fill of the window behind them.
    k[ImGuiCol_ChildBg] = clear;
    k[ImGuiCol_PopupBg] = col(10);
    k[ImGuiCol_Border] = col(16);
    k[ImGuiCol_BorderShadow] = clear;
    k[ImGuiCol_TitleBg] = col(9);
    k[ImGuiCol_TitleBgActive] = col(9);
    k[ImGuiCol_TitleBgCollapsed] = col(9);
    k[ImGuiCol_MenuBarBg] = col(9);
    // The dimming layer covers what lies behind a modal window, so it needs a translucent slot:
    // the alpha of slot 38 runs from 0x1A, about 10%, in the light palettes to 0x8C, about 55%, in
    // palette 2.
    k[ImGuiCol_ModalWindowDimBg] = col(38);
    k[ImGuiCol_NavWindowingDimBg] = col(38);

    // Widget states: inactive, hovered, active. The inactive fill goes under the Hairline style.
    const ImVec4 inactive = hairline ? clear : col(11);
    for (ImGuiCol base : {ImGuiCol_FrameBg, ImGuiCol_Button}) {
        // The offsets rely on ImGui's enumeration placing the hovered and active entries directly
        // after FrameBg and after Button. Another base may join the loop only if it has the same
        // layout.
        k[base] = inactive;
        k[base + 1] = col(13);
        k[base + 2] = col(26);
    }
    // Tabs are set by name instead of through the loop, since they also have unfocused variants.
    k[ImGuiCol_Tab] = inactive;
    k[ImGuiCol_TabHovered] = col(13);
    k[ImGuiCol_TabActive] = col(26);
    k[ImGuiCol_TabUnfocused] = inactive;
    k[ImGuiCol_TabUnfocusedActive] = col(26);
    // Selected rows, open menus and headers take the selection fill.
    k[ImGuiCol_Header] = col(26);
    k[ImGuiCol_HeaderHovered] = col(13);
    k[ImGuiCol_HeaderActive] = col(26);
    k[ImGuiCol_CheckMark] = col(19);
    k[ImGuiCol_SliderGrab] = col(23);
    k[ImGuiCol_SliderGrabActive] = col(24);

    // Lines: divider (non-interactive stroke), hovered and active strokes.
    k[ImGuiCol_Separator] = col(15);
    k[ImGuiCol_SeparatorHovered] = col(17);
    k[ImGuiCol_SeparatorActive] = col(23);
    // Invisible until the pointer reaches the corner.
    k[ImGuiCol_ResizeGrip] = clear;
    k[ImGuiCol_ResizeGripHovered] = col(17);
    k[ImGuiCol_ResizeGripActive] = col(23);

    // Scroll bars float over the content; their track is the extreme background, which only
    // the plain palettes fill.
    k[ImGuiCol_ScrollbarBg] = p.family == PaletteFamily::Plain ? col(11) : clear;
    k[ImGuiCol_ScrollbarGrab] = col(16);
    k[ImGuiCol_ScrollbarGrabHovered] = col(17);
    k[ImGuiCol_ScrollbarGrabActive] = col(23);

    // Tables: faint header, no striped rows.
    k[ImGuiCol_TableHeaderBg] = col(12);
    k[ImGuiCol_TableBorderStrong] = col(16);
    k[ImGuiCol_TableBorderLight] = col(15);
    k[ImGuiCol_TableRowBg] = clear;
    k[ImGuiCol_TableRowBgAlt] = clear;

    k[ImGuiCol_PlotLines] = col(23);
    k[ImGuiCol_PlotLinesHovered] = col(24);
    k[ImGuiCol_PlotHistogram] = col(23);
    k[ImGuiCol_PlotHistogramHovered] = col(24);
    k[ImGuiCol_DragDropTarget] = col(23);
    k[ImGuiCol_NavHighlight] = col(23);
    k[ImGuiCol_NavWindowingHighlight] = col(23);

    // Strokes of width 1, corner radii.
    style.WindowBorderSize = 1.0f;
    style.ChildBorderSize = 1.0f;
    style.PopupBorderSize = 1.0f;
    // With the Hairline style this border is what still outlines an idle button or field, as its
    // fill is transparent.
    style.FrameBorderSize = 1.0f;
    style.WindowRounding = 10.0f;
    style.PopupRounding = 6.0f;
    style.FrameRounding = 4.0f;
    style.GrabRounding = 4.0f;
    style.TabRounding = 4.0f;
}

// -------------------------------------------------------------------------- application

namespace {

// Equal for the re-apply check: exact, except that two NaNs are the same value (a NaN in the
// settings must not re-apply the theme and repaint every frame).
bool same_float(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// NaN needs its own test because std::clamp would return it unchanged, all its comparisons being
// false. It becomes the default size; other values are limited, so 40 gives 24 and an infinity
// gives the nearer bound.
float text_size_of(float font_size) {
    if (std::isnan(font_size)) return ThemeSettings{}.font_size;
    return std::clamp(font_size, 9.0f, 24.0f);
}

float zoom_of(float scale) { return std::isfinite(scale) ? std::clamp(scale, 0.5f, 2.0f) : 1.0f; }

}  // namespace

// Returns a copy, so the result stays usable after the record is overwritten. Empty means that no
// theme has been recorded in this context yet.
std::optional<AppliedTheme> applied_theme(shell::Context& ctx) {
    std::any* a = ctx.memory(APPLIED_THEME_KEY);
    if (!a) return std::nullopt;
    // The pointer form of any_cast gives null on a type mismatch instead of throwing, so a foreign
    // value under this key reads as no record.
    if (const AppliedTheme* t = std::any_cast<AppliedTheme>(a)) return *t;
    return std::nullopt;
}

// Answers from the recorded theme, not from the settings, so it agrees with the style last
// applied. It is false without a current context or before the first apply.
bool hairline_buttons() {
    shell::Context* ctx = shell::Context::current();
    if (!ctx) return false;
    auto t = applied_theme(*ctx);
    return t && t->hairline;
}

void apply_theme(shell::Context& ctx, const ThemeSettings& settings) {
    const std::uint8_t index = resolve_palette_index(settings.theme, ctx.system_prefers_dark());
    const bool hairline = settings.buttons == ButtonStyle::Hairline;
    // Must be read before the new record is stored at the end, otherwise the scale would be
    // compared with itself and the zoom would never change.
    const std::optional<AppliedTheme> before = applied_theme(ctx);

    THEME_INDEX.store(index, std::memory_order_relaxed);
    // The toolkit has one style: text sizes and spacing first, then the palette's visuals.
    text_styles(text_size_of(settings.font_size));
    // No range check is needed here: the resolved index is always 0 to 4.
    theme_visuals(PALETTES[index], hairline, ImGui::GetStyle());

    // The zoom follows the scale only when the scale itself changed, so that a zoom reached
    // otherwise is kept across font, theme and button changes.
    if (!before || !same_float(before->scale, settings.scale)) {
        // The shell switches only when the factor differs from ctx.zoom(); asking for the
        // factor in effect still drops an older request that the shell has not applied yet.
        ctx.set_zoom(zoom_of(settings.scale));
    }

    // Stores the settings as given, not the limited values. A scale of 3.0 is applied as 2.0 but
    // recorded as 3.0, so the next check finds it equal; recording 2.0 would make every check see
    // a change and apply the theme again.
    ctx.set_memory(APPLIED_THEME_KEY, AppliedTheme{settings.font_size, settings.scale, index, hairline});
}

void apply_theme_if_changed(shell::Context& ctx, const ThemeSettings& settings) {
    // Resolved anew on each call, so under the System choice a switch of the desktop from light to
    // dark moves the index from 0 to 1 and triggers an apply although the settings are the same.
    const std::uint8_t index = resolve_palette_index(settings.theme, ctx.system_prefers_dark());
    const std::optional<AppliedTheme> t = applied_theme(ctx);
    // The shared index is checked besides the record because the record belongs to one context
    // while the index is common: if it was changed elsewhere, the theme is applied again.
    const std::uint8_t current = THEME_INDEX.load(std::memory_order_relaxed);
    const bool in_effect = t && t->hairline == (settings.buttons == ButtonStyle::Hairline) &&
                           t->palette_index == index && same_float(t->scale, settings.scale) &&
                           same_float(t->font_size, settings.font_size) &&
                           (current < PALETTES.size() ? current : 0) == index;
    if (in_effect) return;
    apply_theme(ctx, settings);
    // Requested only after a real change; asking on each call would keep the interface repainting
    // without end. A direct call of apply_theme does not request it.
    ctx.request_repaint();
}

}  // namespace orva
