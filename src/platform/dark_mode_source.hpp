#pragma once
// The system's side of the dark preference (dark_mode_linux.cpp, dark_mode_windows.cpp): the
// cache and its listener live in dark_mode.cpp.
#include <optional>

namespace platform::dark_source {

// Runs on the background thread that dark_mode.cpp starts once: reads the preference, hands
// each reading to store(), and watches for changes for as long as it can.
void watch_system_preference();

// Caches a reading (nothing: unknown) and calls the listener when it differs from the last.
void store(std::optional<bool> value);

}  // namespace platform::dark_source
