#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// Shows the native folder-picker dialog and blocks until it closes. Returns the chosen folder,
// or nothing when the user cancelled or no dialog can be shown.
std::optional<std::filesystem::path> pick_folder(const std::optional<std::filesystem::path>& start = {},
                                                 const std::string& title = {});

}  // namespace platform
