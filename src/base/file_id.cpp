/*
 * Takes a path's identity from the system's file information, or none when that query fails.
 */
#include "base/file_id.hpp"

#include "base/os_file.hpp"

namespace base {

std::optional<FileId> file_id(const std::filesystem::path& path) {
    os::OsError error;
    const std::optional<os::FileInfo> info = os::file_info(path, error);
    if (!info) return std::nullopt;
    return info->id;
}

}  // namespace base
