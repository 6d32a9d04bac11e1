#pragma once
// Which files are photos, and the listing of a folder (or of a whole tree) in path order.
#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace work {

// The extension of the path's file name in ASCII lower case: the text after the last dot.
// Nothing when the path has no file name, the name is "..", has no dot or only a leading one
// (".profile"), or the extension is not valid UTF-8. A name ending in a dot has the empty
// extension.
std::optional<std::string> extension_lower(const std::filesystem::path& path);

// JPEG ("jpg", "jpeg") or one of the sixteen RAW extensions, in any case.
bool is_supported_photo(const std::filesystem::path& path);

// No limit on the depth of a walk.
inline constexpr std::size_t kUnlimitedDepth = std::numeric_limits<std::size_t>::max();

// Every regular file under `root` that is a supported photo, in the walk's order (unsorted).
// `max_depth` 1 lists the folder's own entries, kUnlimitedDepth the whole tree. Symbolic links
// are never followed nor listed (the root itself may be one); folders and entries that cannot
// be read are skipped, so a root that cannot be listed gives an empty list.
std::vector<std::filesystem::path> walk_supported_files(const std::filesystem::path& root, std::size_t max_depth);

// Path order: component by component, each component by its bytes (case-sensitive, so
// "IMG_10.jpg" < "IMG_2.jpg" and "Z.jpg" < "a.jpg"; "a/b" < "a.b").
bool path_less(const std::filesystem::path& a, const std::filesystem::path& b);
void sort_paths(std::span<std::filesystem::path> paths);

}  // namespace work
