/*
 * Moves the interface scale along a fixed list of steps, from key presses or from a row of three
 * buttons. Both paths write the scale into the settings they are given, share the same step
 * functions, and compare the value on entry with the value on exit to tell the caller whether it
 * moved. Nothing is applied here beyond that write.
 */
#include "zoom.hpp"

#include <algorithm>
#include <cmath>

#include "fonts.hpp"
#include "i18n.hpp"
#include "icons.hpp"
#include "theme.hpp"

namespace orva {

namespace {

// Tolerance that keeps a scale just beside a step from stepping onto that same step: 1.0995 counts
// as 1.1, so stepping up gives 1.25.
constexpr double kSameStep = 0.001;

// A scale that is not finite is applied as 1.0, so it is shown and stepped as 1.0.
double effective(float scale) { return std::isfinite(scale) ? static_cast<double>(scale) : 1.0; }

}  // namespace

float zoom_step_up(float scale) {
    const double s = effective(scale);
    // The steps ascend, so the first one beyond the scale is the nearest: 0.7 gives 0.75. From 2.0
    // or more none is left and the last step is returned, so 3.0 comes back to 2.0.
    for (float z : ZOOM_STEPS)
        if (z > s + kSameStep) return z;
    return ZOOM_STEPS.back();
}

float zoom_step_down(float scale) {
    const double s = effective(scale);
    // Walked from the largest step, so 0.7 gives 0.67; a scale below 0.5 is raised to 0.5.
    for (auto it = ZOOM_STEPS.rbegin(); it != ZOOM_STEPS.rend(); ++it)
        if (*it < s - kSameStep) return *it;
    return ZOOM_STEPS.front();
}

bool zoom_scale_changed(float before, float after) {
    // Settles two equal infinities, whose difference would be NaN.
    if (before == after) return false;
    // Comparisons with NaN are false, so going from NaN to 1.0 would otherwise read as no change.
    if (std::isnan(before) || std::isnan(after)) return std::isnan(before) != std::isnan(after);
    return std::fabs(static_cast<double>(after) - static_cast<double>(before)) > kSameStep;
}

// ------------------------------------------------------------------------------- shortcuts

namespace {

using shell::Key;
using shell::KeyEvent;

// Ctrl, with Shift allowed (Plus needs it on many layouts), without Alt or Super.
bool command_press(const KeyEvent& e) { return e.mods.command() && !e.mods.alt && !e.mods.super; }

// Shortcuts follow the character a key produces on the current layout; the key code decides
// only for the keypad, for a key that reports no character, and for the key of the digit 0,
// which produces another character on some layouts (à on AZERTY).
bool is_zero(const KeyEvent& e) {
    if (e.text == "0" || e.key == Key::Kp0) return true;
    // Zero is tested first, so these exclusions leave the press to the zoom-in and zoom-out tests
    // when the 0 key types one of their characters.
    return e.key == Key::Num0 && e.text != "+" && e.text != "=" && e.text != "-";
}
bool is_plus(const KeyEvent& e) { return e.text == "+" || e.key == Key::KpAdd; }
bool is_equals(const KeyEvent& e) { return e.text == "=" || (e.text.empty() && e.key == Key::Equal); }
bool is_minus(const KeyEvent& e) {
    return e.text == "-" || e.key == Key::KpSubtract || (e.text.empty() && e.key == Key::Minus);
}

// Takes at most one matching press per call and marks it in the context's own list, hence the
// reference in the loop.
bool consume(shell::Context& ctx, bool (*matches)(const KeyEvent&)) {
    for (KeyEvent& e : ctx.keys().all()) {
        if (!e.consumed && command_press(e) && matches(e)) {
            e.consumed = true;
            return true;
        }
    }
    return false;
}

}  // namespace

bool zoom_shortcuts(shell::Context& ctx, ThemeSettings& settings) {
    const float before = settings.scale;
    // Priority follows this order of tests, not the order of the presses: a Ctrl 0 wins over an
    // earlier Ctrl + of the same frame.
    if (consume(ctx, is_zero))
        settings.scale = 1.0f;
    else if (consume(ctx, is_plus) || consume(ctx, is_equals))
        settings.scale = zoom_step_up(settings.scale);
    else if (consume(ctx, is_minus))
        settings.scale = zoom_step_down(settings.scale);
    else
        return false;
    // At 2.0 a Ctrl + is still consumed, but the result is false because the scale stays put.
    return zoom_scale_changed(before, settings.scale);
}

// --------------------------------------------------------------------------------- control

std::string zoom_percent_label(float scale) {
    // Halves round away from zero: 1.125 gives 112.5, shown as 113.
    const double percent = std::clamp(effective(scale) * 100.0, -1e15, 1e15);
    return format_percent(std::lround(percent));
}

const char* zoom_tooltip(ZoomButton button) {
    switch (button) {
        case ZoomButton::Out: return tr("Réduire l'interface (Ctrl \u2212)", "Zoom out (Ctrl \u2212)");
        case ZoomButton::Reset: return tr("Taille réelle (Ctrl 0)", "Actual size (Ctrl 0)");
        case ZoomButton::In: return tr("Agrandir l'interface (Ctrl +)", "Zoom in (Ctrl +)");
    }
    return "";
}

namespace {

constexpr float kMinButton = 20.0f;
constexpr float kIconSize = 13.0f;

void note(const char* key) {
    if (shell::Context* ctx = shell::Context::current()) ctx->note_item(key);
}

void tooltip(ZoomButton button) {
    // Refers to the last submitted item, so call it right after the button. The flag keeps the
    // tooltip available on a disabled button.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", zoom_tooltip(button));
}

// A frameless icon button; drawn dimmed and inert when disabled.
bool icon_button(const char* id, const char* icon, float height, bool enabled, ZoomButton button,
                 const char* note_key) {
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::InvisibleButton(id, ImVec2(kMinButton, height));
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const ImVec2 top_left((a.x + b.x - kIconSize) * 0.5f, (a.y + b.y - kIconSize) * 0.5f);
    // The colour is computed before EndDisabled because GetColorU32 multiplies in the style alpha
    // that BeginDisabled lowers.
    draw_icon(ImGui::GetWindowDrawList(), icon, top_left, kIconSize, ImGui::GetColorU32(slot_vec4(21)));
    ImGui::EndDisabled();
    note(note_key);
    tooltip(button);
    return clicked && enabled;
}

}  // namespace

bool zoom_control(ThemeSettings& settings) {
    const float before = settings.scale;
    ImGui::PushID("orva::zoom");

    // The row is as tall as the percentage needs, at least 20; every item is centred in it.
    const std::string label = zoom_percent_label(settings.scale);
    ImVec2 text_size;
    {
        FontScope mono("GeistMono-Medium", 11.0f);
        text_size = ImGui::CalcTextSize(label.c_str());
    }
    const float height = std::max(kMinButton, text_size.y);

    // The limit is the lowest step plus the tolerance: at 0.5 the button is disabled, at 0.502 it
    // still steps down to 0.5.
    if (icon_button("out", "zoom-out", height, effective(settings.scale) > 0.501, ZoomButton::Out,
                    "orva::zoom::out"))
        settings.scale = zoom_step_down(settings.scale);

    ImGui::SameLine(0.0f, 0.0f);
    {
        // Formatted again because the zoom-out button may just have changed the scale; a click at
        // 1.0 shows 90 in this same frame.
        const std::string shown = zoom_percent_label(settings.scale);
        FontScope mono("GeistMono-Medium", 11.0f);
        const ImVec2 size = ImGui::CalcTextSize(shown.c_str());
        const bool clicked = ImGui::InvisibleButton("reset", ImVec2(std::max(44.0f, size.x), height));
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        ImGui::GetWindowDrawList()->AddText(ImVec2((a.x + b.x - size.x) * 0.5f, (a.y + b.y - size.y) * 0.5f),
                                            ImGui::GetColorU32(slot_vec4(20)), shown.c_str());
        // Also replaces a non-finite scale, which then counts as a change.
        if (clicked) settings.scale = 1.0f;
    }
    note("orva::zoom::reset");
    tooltip(ZoomButton::Reset);

    ImGui::SameLine(0.0f, 0.0f);
    // Tests the scale as the two buttons before left it, so zooming out from 2.0 enables this one
    // at once.
    if (icon_button("in", "zoom-in", height, effective(settings.scale) < 1.999, ZoomButton::In, "orva::zoom::in"))
        settings.scale = zoom_step_up(settings.scale);

    ImGui::PopID();
    return zoom_scale_changed(before, settings.scale);
}

}  // namespace orva
