#pragma once
// A small exFAT or FAT volume for one test: an image made with mkfs.exfat or mkfs.vfat,
// attached to a loop device and mounted through FUSE (exfat-fuse, fusefat) as a card reader
// shows it, or through the kernel's own driver where FUSE cannot mount. Unmounted, detached
// and removed at the end of its scope. Where the machine cannot mount (not root, no
// /dev/fuse, no loop device, a tool missing), the test is skipped with the reason.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

namespace testing_support {

enum class VolumeKind { Exfat, Fat };

class MountedVolume {
public:
    // The mounted volume, or none with the reason in `why_not`.
    static std::unique_ptr<MountedVolume> make(VolumeKind kind, std::string& why_not, std::size_t megabytes = 32);
    ~MountedVolume();
    MountedVolume(const MountedVolume&) = delete;
    MountedVolume& operator=(const MountedVolume&) = delete;

    const std::filesystem::path& path() const { return mount_; }
    std::filesystem::path operator/(const std::string& name) const { return mount_ / name; }
    // How it is mounted, as /proc/mounts names it ("fuseblk", "fuse.fusefat", "vfat", …).
    const std::string& fstype() const { return fstype_; }

private:
    MountedVolume() = default;
    std::filesystem::path dir_, image_, mount_;
    std::string loop_, fstype_;
    bool mounted_ = false;
};

const char* volume_name(VolumeKind kind);

}  // namespace testing_support

// Makes `var` a mounted volume of `kind`, or skips the test saying why.
#define VOLUME_OR_SKIP(var, kind, ...)                                                        \
    std::string var##_why;                                                                    \
    auto var = ::testing_support::MountedVolume::make(kind, var##_why __VA_OPT__(, ) __VA_ARGS__); \
    if (!var) GTEST_SKIP() << ::testing_support::volume_name(kind) << " volume: " << var##_why
