#pragma once
#include <functional>
#include <optional>

namespace platform {

// The desktop's light/dark preference: true dark, false light, nothing when unknown.
// Cheap to call every frame: the value is read in the background and cached.
// Linux: the desktop portal's colour scheme. Windows: the app theme the desktop keeps in the
// registry (AppsUseLightTheme).
std::optional<bool> prefers_dark();

// Starts the background reading if it has not started yet and calls `on_change` (from the
// background thread) each time the cached preference changes, so that an idle window can be
// woken to redraw. Replaces an earlier callback; an empty function removes it.
void watch_dark_preference(std::function<void()> on_change);

}  // namespace platform
