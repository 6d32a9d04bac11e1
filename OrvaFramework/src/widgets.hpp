#pragma once
// The framework's widget kit: themed buttons, chips, badges, list rows, headings, captions,
// separators, the tool-window header, the empty-state block, a progress bar and the search
// field. Every widget draws at once into the current ImGui window and returns this frame's
// interaction result. Colours are read from the current palette at every call; the kit keeps
// nothing between frames beyond what ImGui keeps per id.
//
// Conventions:
// - Optional icon names are `std::optional<std::string_view>` (std::nullopt: no icon).
// - Colours are packed ImGui colours (`slot_color(n)` gives one of the palette).
// - Texts are drawn as they are: never read as a format string, "##" has no meaning in them.
// - Ids: clickable widgets take their ImGui id from their text (icon_button and
//   toolbar_icon_button from their icon name) under the current id stack; two widgets with
//   the same text in one window share an id, so callers wrap repeats in ImGui::PushID.
// - Each clickable widget notes its rectangle with Context::note_item under its text (icon
//   name for the icon-only buttons) so that headless tests can find and click it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "imgui.h"

namespace orva {

// The interaction result of one widget in this frame.
struct Response {
    ImGuiID id = 0;
    bool clicked = false;            // primary click (mouse release over it, or keyboard activation)
    bool secondary_clicked = false;  // right click
    bool double_clicked = false;
    bool hovered = false;
    bool active = false;       // held down / being edited
    bool changed = false;      // the value changed this frame (text_input)
    bool has_focus = false;    // keyboard focus (text_input)
    bool lost_focus = false;   // focus left this frame (text_input)
    bool submitted = false;    // Enter pressed while editing (text_input)
    ImVec2 min{0, 0};          // rectangle in screen coordinates
    ImVec2 max{0, 0};

    ImVec2 size() const { return ImVec2(max.x - min.x, max.y - min.y); }
};

// Colour family of a badge.
enum class Tone : std::uint8_t { Neutral = 0, Accent = 1, Success = 2, Warning = 3, Danger = 4 };

// Palette slots of each tone, indexed by the tone's value.
inline constexpr int TONE_TEXT[5] = {21, 23, 33, 35, 29};
inline constexpr int TONE_FILL[5] = {11, 26, 34, 36, 30};

// The look of a chip.
enum class ChipKind : std::uint8_t { Soft = 0, Ghost = 1, Solid = 2, Disabled = 3 };

// An image given to section_heading: a texture id and its size in pixels.
struct ImageRef {
    ImTextureID texture = nullptr;
    ImVec2 size{0, 0};
};

using IconName = std::optional<std::string_view>;

// ---- buttons, chips, badges

// Frameless: no fill or outline in any state. Text and 13 px icon in slot 20.
Response button(IconName icon, std::string_view text);
// The theme's framed button, at least 26 high. Text and 14 px icon in slot 19.
Response secondary_button(IconName icon, std::string_view text);
// Always framed with `fill` in every state, no outline, radius 4, at least 26 high; text in
// Geist-Medium at the Button style size, in `text_colour`; 14 px icon in `text_colour`.
Response filled_button(IconName icon, std::string_view text, ImU32 fill, ImU32 text_colour);
// filled_button with text slot 28 on slot 23, slot 24 when it was hovered in the previous frame.
Response primary_button(IconName icon, std::string_view text);
// Frameless 20 × 20 button showing only a 13 px icon in `tint`.
Response icon_button(std::string_view icon, ImU32 tint);
// Framed (theme visuals, no outline, radius 4) 24 × 24 button with a 16 px icon in slot 19,
// slot 22 and never clicking when `enabled` is false.
Response toolbar_icon_button(std::string_view icon, bool enabled);
// Compact text tag in Geist-Medium 12, padding 12 × 6, painted by kind.
Response chip(std::string_view text, ChipKind kind);
// chip Soft while `on`, Ghost while off; a click flips `on` before returning.
Response toggle_chip(bool& on, std::string_view text);
// Not clickable pill in the tone's colours, 10 px icon, text at 11.5. Hover only.
Response badge(Tone tone, IconName icon, std::string_view text);

// ---- rows, headings, layout pieces

// Full-width menu row: 14 px icon, label, optional value at the right end in GeistMono-Medium
// 11 (slot 21). `tint` colours icon and label when given (else slots 21 and 19). Filled with
// slot 13 when it was hovered in the previous frame. Id derived from the label.
Response list_row(std::string_view icon, std::string_view label, std::optional<std::string_view> value = std::nullopt,
                  std::optional<ImU32> tint = std::nullopt);
// Full-width sidebar row, at least 26 high: slot 23 on slot 26 when selected, else slot 19 on
// slot 13 when hovered in the previous frame. Long labels end in an ellipsis. Id derived from
// the icon name and the label.
Response tinted_list_row(std::string_view icon, std::string_view label, bool selected);
// Body-style label that cannot be selected.
Response plain_label(std::string_view text);
// Product heading of a bar: optional 19 × 19 image (radius 4), title in Geist-SemiBold 13
// (slot 19), subtitle at 11 (slot 21), side by side in the caller's layout.
void section_heading(std::optional<ImageRef> image, std::string_view title, std::string_view subtitle);
// Caption above a group of settings: the text upper-cased, Geist-SemiBold 10, slot 21,
// letter spacing 0.8, with 2 of space before and after.
void section_caption(std::string_view text);
// Title row of a tool window: 15 px icon in `tint`, title in Geist-SemiBold 14, a close button
// at the right end ("Fermer" / "Close"), then 8 of space, a divider line and 6 of space.
// Returns true in the frame in which the close button was clicked.
bool panel_header(std::string_view icon, ImU32 tint, std::string_view title);
// 4 of space, a 1 × 18 rule in slot 16, 4 of space, on the current line.
void toolbar_separator();
// 6 of space, a 1-high line across the available width in slot 15, 6 of space.
void separator_line();
// Block shown by an empty view: top space max(available height − 110, 24) / 2, a 22 px icon
// (`colour` or slot 21), the title (slot 19 when a colour is given, else 21), the optional
// description (GeistMono-Medium 11.5, slot 21) and the optional action button (at least 26
// high). Returns the action button's response when there is an action label.
std::optional<Response> empty_state(std::string_view icon, std::optional<ImU32> colour, std::string_view title,
                                    std::optional<std::string_view> description = std::nullopt,
                                    std::optional<std::string_view> action = std::nullopt);
// Pill-shaped bar of exactly width × height: slot 15 track, clamp(fraction, 0, 1) × width
// filled with `colour` from the left.
void progress_bar(float fraction, float width, float height, ImU32 colour);

// ---- search field

// Single-line text field with a leading search icon, `hint` while empty and a clear button
// while it holds text. Edits `text` in place. The result describes the inner text edit; in
// the frame of a clear click it still describes the edit before the clear.
Response text_input(std::string& text, std::string_view hint);

// ---- helpers the widgets use, exposed for callers and tests

// Upper-cases UTF-8 text with Unicode's full, locale-independent mapping: "ß" becomes "SS",
// "ŉ" becomes "ʼN". Bytes that are not UTF-8 are kept as they are.
std::string upper_case(std::string_view utf8);
// Top space of empty_state for an available height: max(h − 110, 24) / 2, rounded to 1/32.
float empty_state_top_space(float available_height);

}  // namespace orva
