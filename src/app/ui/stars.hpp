#pragma once
// The five-pointed star of ratings: grid cells, the sidebar's rating filter, the inspector's
// rating row and the AI rating line.
#include "imgui.h"

namespace app::ui {

// Ten vertices around (cx, cy): vertex k at angle k·π/5 − π/2 (vertex 0 straight up), at
// distance r for even k and 0.45·r for odd k. Filled: one filled polygon, no outline; else
// the closed outline 1.2 points wide, no fill.
void paint_star(ImDrawList* painter, float cx, float cy, float r, bool filled, ImU32 colour);

// The star's vertex k (0 to 9), for tests and hit areas.
ImVec2 star_vertex(float cx, float cy, float r, int k);

}  // namespace app::ui
