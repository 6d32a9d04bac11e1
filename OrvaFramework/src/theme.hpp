#pragma once
// Palettes and their application to the toolkit.
#include <cstdint>

#include "imgui.h"
#include "shell/context.hpp"
#include "theme_settings.hpp"

namespace orva {

// Colour of a palette slot of the current palette.
ImU32 slot_color(int slot);

// Applies the theme (colours, text styles, zoom) to the toolkit.
void apply_theme(shell::Context& ctx, const ThemeSettings& settings);
// Applies the theme only when the settings differ from the ones applied last.
void apply_theme_if_changed(shell::Context& ctx, const ThemeSettings& settings);

// Ctrl − / Ctrl 0 / Ctrl + on the interface zoom; true when `settings` changed.
bool zoom_shortcuts(shell::Context& ctx, ThemeSettings& settings);

}  // namespace orva
