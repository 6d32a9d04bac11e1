#pragma once
// What the file system of a folder allows in a name.
#include <filesystem>
#include <string>

namespace base {

// Whether the folder lies on a file system that holds names as Windows does (FAT, exFAT, and
// NTFS through FUSE), which refuses the characters < > : " / \ | ? *, control characters,
// trailing dots and spaces, and device names such as CON and NUL. Told from the file system's
// type (statfs), and for FUSE from the mount's own type: "fuseblk" (exfat-fuse, ntfs-3g),
// "fuse.fusefat", "fuse.exfat". False when it cannot be told. On Windows every volume holds
// names so.
bool holds_windows_names(const std::filesystem::path& folder);

// The statfs type of every FUSE mount.
inline constexpr long kFuseStatfsType = 0x65735546;

// The same, from a statfs type and the mount's type as /proc/self/mountinfo gives it (exposed
// for tests).
bool windows_names_type(long statfs_type, const std::string& mount_type);

}  // namespace base
