#include "theme.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace orva {

namespace {
std::optional<ThemeSettings> g_applied;
}

ImU32 slot_color(int slot) {
    // Night base (8) and chrome (9) backgrounds until the full palettes are in.
    switch (slot) {
        case 8: return IM_COL32(0x14, 0x15, 0x18, 0xFF);
        case 9: return IM_COL32(0x1B, 0x1C, 0x20, 0xFF);
        default: return IM_COL32(0xE6, 0xE6, 0xE6, 0xFF);
    }
}

void apply_theme(shell::Context& ctx, const ThemeSettings& settings) {
    ImGui::StyleColorsDark();
    float scale = std::isfinite(settings.scale) ? std::clamp(settings.scale, 0.5f, 2.0f) : 1.0f;
    ctx.set_zoom(scale);
    g_applied = settings;
}

void apply_theme_if_changed(shell::Context& ctx, const ThemeSettings& settings) {
    if (!g_applied || !(*g_applied == settings)) apply_theme(ctx, settings);
}

bool zoom_shortcuts(shell::Context&, ThemeSettings&) { return false; }

}  // namespace orva
