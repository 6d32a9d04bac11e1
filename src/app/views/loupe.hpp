#pragma once
// The central area in the Loupe view: the current photo alone, as large as the area allows,
// with zoom and pan, the info card, the zoom bar, the overlays and their toggles, the develop
// renders and the crop tool.
#include <string>

#include "info/photo_info.hpp"
#include "shell/context.hpp"

namespace app {

class App;

// One frame of the loupe over `area`. Without a current photo it draws nothing at all.
// - Asks for the photo's preview and summary; resets zoom and pan when the photo changed.
// - Shows the best picture it has: the render of the photo's develop values (full size when
//   made with exactly them, else the small one made now on the UI thread), the Auto render
//   while that toggle is on, the preview, or the thumbnail while the preview loads (with the
//   decoder's error once the preview failed).
// - Starts the full-size render once no slider is dragged and the develop values have rested
//   for more than 40 ms, and asks for a frame at that moment when nothing else would draw one.
// - Wheel zoom anchored at the pointer, drag to pan above 100 %, double-click to fit; the pan
//   is kept so that no image edge comes inside the area. None of it in crop mode, where the
//   whole frame is shown for the crop tool.
void loupe_view(App& app, orva::shell::Context& ctx, orva::shell::Rect area);

// The info card's second and third lines: "camera · lens" (or the one known), and the
// exposure "ISO {} · f/{} · {shutter} · {} mm" with the parts known; empty when none is.
std::string loupe_camera_line(const info::PhotoInfo& info);
std::string loupe_exposure_line(const info::PhotoInfo& info);

}  // namespace app
