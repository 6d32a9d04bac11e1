/*
 * Asks statfs for the folder's file system type and leaves the verdict to windows_names_type. Only
 * a FUSE folder needs the second step, in which its device number is looked up in the mount table
 * to learn the mount's own type.
 */
#include "base/volume_names.hpp"

#include <fstream>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

namespace base {

namespace {

// The type /proc/self/mountinfo gives the mount of device `dev`; empty when not found.
std::string mount_type_of(dev_t dev) {
    std::ifstream in("/proc/self/mountinfo");
    const std::string want = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string id, parent, devno;
        if (!(fields >> id >> parent >> devno) || devno != want) continue;
        // The number of fields before this separator varies, so the type is found from the
        // separator and not by counting.
        const std::size_t sep = line.find(" - ");
        if (sep == std::string::npos) continue;
        std::istringstream rest(line.substr(sep + 3));
        std::string type;
        rest >> type;
        return type;
    }
    return {};
}

}  // namespace

bool holds_windows_names(const std::filesystem::path& folder) {
    struct statfs fs {};
    // A folder that cannot be queried, a missing one for instance, counts as not restricted.
    if (::statfs(folder.c_str(), &fs) != 0) return false;
    std::string type;
    if (static_cast<long>(fs.f_type) == kFuseStatfsType) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0) return false;
        type = mount_type_of(st.st_dev);
    }
    return windows_names_type(static_cast<long>(fs.f_type), type);
}

}  // namespace base
