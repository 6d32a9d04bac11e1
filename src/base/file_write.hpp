#pragma once
// Whole-file writes that never leave half a file: the bytes go to a temporary file in the
// same folder, are flushed to disk, and the temporary file is renamed over the target.
#include <filesystem>
#include <string>
#include <string_view>

namespace base {

// Returns an empty string on success, else a short description of what failed.
// The temporary file is "<name>.<suffix>" beside the target and is removed on failure.
std::string write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                              std::string_view temp_suffix = "tmp");

// A text unique across the threads and processes of this machine ("<random hex>-<count>"),
// for naming temporary files that two writers must never share.
std::string unique_token();

}  // namespace base
