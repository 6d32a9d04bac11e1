#pragma once
// Removable volumes that may hold a memory card.
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

struct VolumeRoot {
    std::filesystem::path root;  // mount point (Linux) or drive root such as "E:\" (Windows)
    std::string name;            // mount point's last component (Linux); volume label, else "E:" (Windows)
};

// Candidate card roots in path order. The caller decides which of them are cards (a DCIM
// folder at the root).
// Linux: local mount points under /media, /run/media and /mnt read from /proc/self/mountinfo
// (no network or automount file systems).
// Windows: the drive letters D: to Z: of removable and fixed drives (no network, optical or
// unknown drives), in letter order; a drive without a medium is probed without any dialog.
std::vector<VolumeRoot> volume_roots();

}  // namespace platform
