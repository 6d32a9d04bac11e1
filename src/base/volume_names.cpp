/*
 * Decides from a statfs type, and for FUSE from the mount's type string, whether names follow the
 * Windows rules.
 */
#include "base/volume_names.hpp"

namespace base {

namespace {

constexpr long kMsdosMagic = 0x4d44;
constexpr long kExfatMagic = 0x2011BAB0;
constexpr long kNtfsMagic = 0x5346544e;   // ntfs
constexpr long kNtfs3Magic = 0x7366746e;  // ntfs3

}  // namespace

bool windows_names_type(long statfs_type, const std::string& mount_type) {
    switch (statfs_type) {
        case kMsdosMagic:
        case kExfatMagic:
        case kNtfsMagic:
        case kNtfs3Magic: return true;
        // Every FUSE mount shares this number, so only the string can tell; an empty or unlisted
        // one gives false.
        case kFuseStatfsType:
            return mount_type == "fuseblk" || mount_type == "fuse.fusefat" || mount_type == "fuse.exfat" ||
                   mount_type == "fuse.exfat-fuse" || mount_type == "fuse.ntfs-3g";
        default: return false;
    }
}

}  // namespace base
