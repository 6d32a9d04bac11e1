#pragma once
// A file's name as the interface shows it.
#include <filesystem>
#include <string>

namespace base {

// The file name of `path` as text to show: valid UTF-8 as it stands, each byte outside a
// well-formed sequence as U+FFFD. The grid, the status bar and every line a file job writes
// name a photo so. Empty for a path without a file name.
std::string file_name_text(const std::filesystem::path& path);

}  // namespace base
