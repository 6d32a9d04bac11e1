#pragma once
// The small file questions and steps the file jobs share (copy, move, export, rename, and the
// recoveries of their journals): what stands under a name, where a path's folder is, which file
// operations a job goes through, a folder's entries flushed and a photo's thumbnail forgotten.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "transfer/file_ops.hpp"
#include "transfer/placement.hpp"

namespace transfer {

// Something exists under the name (a dangling link too); a name that cannot be tested counts as
// taken, so that nothing is ever planned or placed over it.
bool taken(const std::filesystem::path& p);

// A regular file stands under the name (a link is not followed).
bool is_regular(const std::filesystem::path& p);

// The folder a path lies in: "." for a bare name.
std::filesystem::path folder_of(const std::filesystem::path& p);

// The file operations a job goes through: its own, or the system's.
const FileOps& ops_of(const PlaceOptions& options);

// The text of a file operation's failure (a negative errno, as FileOps returns it).
std::string text_of(std::int64_t rc);

// Flushes the entries of `folder` to its device: an error text, or nothing.
std::optional<std::string> sync_folder(const FileOps& ops, const std::filesystem::path& folder);

// Removes the thumbnail cache entry of `photo` under `options.cache_base`: a photo placed or
// renamed keeps its modification time, so an entry left under its old or new path would pass
// for current.
void drop_thumbnail(const PlaceOptions& options, const std::filesystem::path& photo);

}  // namespace transfer
