#pragma once
// Removable volumes that may hold a memory card.
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

struct VolumeRoot {
    std::filesystem::path root;  // mount point (Linux) or drive root (Windows)
    std::string name;            // mount point's last component (Linux) or drive letter and colon
};

// Candidate card roots in path order. Linux: local mount points under /media, /run/media and
// /mnt read from /proc/self/mountinfo (no network or automount file systems). The caller
// decides which of them are cards (a DCIM folder at the root).
std::vector<VolumeRoot> volume_roots();

// The same, parsed from the text of a mountinfo file (exposed for tests).
std::vector<VolumeRoot> volume_roots_from_mountinfo(const std::string& mountinfo_text);

}  // namespace platform
