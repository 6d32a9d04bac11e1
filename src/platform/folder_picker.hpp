#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// Shows the native folder-picker dialog and blocks until it closes. Returns the chosen folder,
// or nothing when the user cancelled or no dialog can be shown. Linux: GTK's native chooser.
// Windows: the shell's folder dialog, owned by the calling thread's active window, with COM
// started on the calling thread for the call.
std::optional<std::filesystem::path> pick_folder(const std::optional<std::filesystem::path>& start = {},
                                                 const std::string& title = {});

}  // namespace platform
