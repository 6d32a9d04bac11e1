#pragma once
// The identity of a file or folder on its device (device and inode numbers): two paths name the
// same folder exactly when their identities are equal, whatever their spelling (a symbolic
// link, "..", a doubled separator). Asking for it touches the file system, so it is done where
// that is allowed (off the UI thread, or when a folder is opened), and the answer is kept.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace base {

struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileId&, const FileId&) = default;
};

// The identity of what `path` names, links followed; none when it cannot be read.
std::optional<FileId> file_id(const std::filesystem::path& path);

// Whether two identities are known and equal.
inline bool same_file(const std::optional<FileId>& a, const std::optional<FileId>& b) { return a && b && *a == *b; }

}  // namespace base
