#pragma once
// The interface zoom: keyboard shortcuts and the three-button control of the Display window.
#include <array>
#include <string>

#include "shell/context.hpp"
#include "theme_settings.hpp"

namespace orva {

inline constexpr std::array<float, 11> ZOOM_STEPS{0.5f, 0.67f, 0.75f, 0.8f, 0.9f, 1.0f, 1.1f, 1.25f, 1.5f, 1.75f, 2.0f};

// Two scales within 0.001 of each other are the same step. A scale that is not finite (shown
// and applied as 1.0) steps from 1.0.
float zoom_step_up(float scale);
float zoom_step_down(float scale);

// `scale` moved by more than 0.001, or between a finite and a non-finite value.
bool zoom_scale_changed(float before, float after);

// Ctrl 0 / Ctrl + (or =) / Ctrl − on the frame's key presses, following the characters the
// keys produce and the keypad; consumes the press it acts on. True when `scale` changed.
bool zoom_shortcuts(shell::Context& ctx, ThemeSettings& settings);

// Zoom-out, percentage and zoom-in buttons in one row. True when `scale` changed.
// The buttons are noted for tests under "orva::zoom::out", "orva::zoom::reset", "orva::zoom::in".
bool zoom_control(ThemeSettings& settings);

// The percentage of the control: scale × 100 rounded, "{} %" in French and "{}%" in English;
// a non-finite scale reads as 100.
std::string zoom_percent_label(float scale);

enum class ZoomButton { Out, Reset, In };
// Tooltip of a button of the control in the current language.
const char* zoom_tooltip(ZoomButton button);

}  // namespace orva
