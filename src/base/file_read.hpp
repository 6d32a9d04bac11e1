#pragma once
// Whole-file reads.
#include <filesystem>
#include <optional>
#include <string>

namespace base {

// The file's bytes, or nothing when it cannot be opened or read (a folder in the file's
// place counts as unreadable).
std::optional<std::string> read_whole_file(const std::filesystem::path& p);

}  // namespace base
