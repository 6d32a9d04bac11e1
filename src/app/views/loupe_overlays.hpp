#pragma once
// What the loupe draws over its photo to judge it: highlight and shadow clipping and the blur
// tint from the photo's analysis grids, and the strip of toggles that switches them and the
// Auto render on and off.
#include <array>
#include <cstdint>
#include <filesystem>

#include "imgui.h"
#include "shell/context.hpp"

namespace app {

class App;

// Alpha of a clipping cell whose share of clipped pixels is `share` (0..255): 0 (not drawn)
// up to 50, then 60 rising to 220.
std::uint8_t clipping_alpha(std::uint8_t share);
// Alpha of the blur tint of a cell of sharpness `sharpness` (0..1): 0 (not drawn) from 0.28
// up, rising to 180 at 0.
std::uint8_t blur_alpha(float sharpness);

// The clipping cells (highlights white before shadows black, one per cell) and the blur tint
// over them, on the photo's image drawn at `image`, clipped to `area`. Each only while its
// toggle is on and the photo's grid is known.
void draw_loupe_overlays(const App& app, ImDrawList* dl, const std::filesystem::path& photo,
                         orva::shell::Rect image, orva::shell::Rect area);

// The toggle strip at the top right of `area`, in two halves: the buttons sense the pointer
// before the photo's own input area is laid out (so the photo never takes their clicks), and
// are drawn and act after the photo.
struct OverlayStrip {
    orva::shell::Rect area;
    std::array<bool, 4> hovered{};
    std::array<bool, 4> clicked{};
};
OverlayStrip overlay_strip_input(orva::shell::Context& ctx, orva::shell::Rect area);
void draw_overlay_strip(const App& app, ImDrawList* dl, const OverlayStrip& strip);
// Flips the toggles clicked; the loupe sees them from the next frame on.
void apply_overlay_strip(App& app, const OverlayStrip& strip);

}  // namespace app
