#pragma once
// The central area in the Loupe view: the current photo alone, as large as the area allows.
#include "shell/context.hpp"

namespace app {

class App;

// Draws the current photo over `area`: its preview (the thumbnail while the preview loads),
// with its stored crop, fitted into the area and centred.
void loupe_view(App& app, orva::shell::Context& ctx, orva::shell::Rect area);

}  // namespace app
