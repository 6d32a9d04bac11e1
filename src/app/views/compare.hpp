#pragma once
// The central area in the Compare view: the photos of the compare list side by side, at one
// shared zoom and pan.
#include "shell/context.hpp"

namespace app {

class App;

// Draws the compare panes over `area`. The wheel zooms while the pointer is over the area, a
// drag pans above zoom 1, a double-click resets both, a click in a pane focuses its photo.
// With fewer than two photos in the compare list it goes back to the grid and draws nothing.
void compare_view(App& app, orva::shell::Context& ctx, orva::shell::Rect area);

}  // namespace app
