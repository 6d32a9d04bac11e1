#pragma once
// Crop mode of the loupe: the rectangle drawn over the whole photo with its handles, the drags
// that edit `crop_rect`, and the crop tools (ratio choice, OK, Cancel, Reset).
#include "shell/context.hpp"

namespace app {

class App;

// Over the photo drawn whole at `image` (crop mode shows the full frame, at zoom 1): the
// dimmed outside, the rectangle with its thirds and corner handles, and the press and drag
// that move it or one of its corners. Nothing is edited while `image` has no area.
void crop_overlay(App& app, orva::shell::Context& ctx, orva::shell::Rect image);

// The crop tools, placed over the loupe's `area` (the photo lies at `image` inside it).
void crop_tools(App& app, orva::shell::Context& ctx, orva::shell::Rect area, orva::shell::Rect image);

}  // namespace app
