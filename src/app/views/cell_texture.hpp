#pragma once
// The picture a small cell shows for a photo (grid cells, filmstrip and burst band): the plain
// thumbnail, or the photo's develop values rendered on the UI thread from its small copy.
#include <filesystem>

#include "imgui.h"
#include "shell/context.hpp"

namespace app {

class App;

// The texture to draw for the photo, or none (still decoding, or failed):
// - develop values absent or all zero: the plain thumbnail;
// - a low-resolution render made with exactly these values: that render;
// - else, with the photo's small copy: rendered now ("manual::lo::{path}::{values}"), stored in
//   `adjusted_lo` in place of the older one, and drawn;
// - else the last low-resolution render whatever its values, else the loupe's full-size one,
//   else the plain thumbnail; the small copy is asked for again (decoded even while the preview
//   texture is cached), so the render follows within a few frames.
const orva::shell::Texture* small_cell_texture(App& app, orva::shell::Context& ctx, const std::filesystem::path& photo);

// The tile of a photo whose thumbnail failed to decode: [min, max] filled in the danger soft
// fill with `rounding`, the "triangle-alert" icon 22 × 22 centred on it in the danger colour.
void draw_thumbnail_failure(ImDrawList* dl, ImVec2 min, ImVec2 max, float rounding);

}  // namespace app
