#include "support/volume.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <thread>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace testing_support {

namespace fs = std::filesystem;

const char* volume_name(VolumeKind kind) { return kind == VolumeKind::Exfat ? "exFAT" : "FAT"; }

#ifdef _WIN32

std::unique_ptr<MountedVolume> MountedVolume::make(VolumeKind, std::string& why_not, std::size_t) {
    why_not = "a volume image is mounted only on Linux (losetup, FUSE or the kernel's mount)";
    return nullptr;
}

MountedVolume::~MountedVolume() = default;

#else

namespace {

// Runs a shell command (every argument is one of this fixture's own paths); its output and
// whether it succeeded.
bool run(const std::string& command, std::string* output = nullptr) {
    std::FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return false;
    std::string out;
    char buf[512];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int status = ::pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    if (output) *output = std::move(out);
    return status == 0;
}

bool have(const char* tool) { return run(std::string("command -v ") + tool + " >/dev/null"); }

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// The file-system type /proc/mounts gives the mount point, empty when it is not mounted.
std::string mounted_type(const fs::path& mount) {
    std::ifstream in("/proc/mounts");
    std::string dev, point, type, rest;
    while (in >> dev >> point >> type && std::getline(in, rest))
        if (point == mount.string()) return type;
    return {};
}

}  // namespace

std::unique_ptr<MountedVolume> MountedVolume::make(VolumeKind kind, std::string& why_not, std::size_t megabytes) {
    const bool exfat = kind == VolumeKind::Exfat;
    const char* mkfs = exfat ? "mkfs.exfat" : "mkfs.vfat";
    if (::geteuid() != 0) {
        why_not = "mounting needs root";
        return nullptr;
    }
    for (const char* tool : {mkfs, "losetup"})
        if (!have(tool)) {
            why_not = std::string(tool) + " is not installed (scripts/setup.sh installs it)";
            return nullptr;
        }
    std::unique_ptr<MountedVolume> v(new MountedVolume);
    char tmpl[] = "/tmp/vistrelo_volume_XXXXXX";
    if (!::mkdtemp(tmpl)) {
        why_not = "no temporary folder";
        return nullptr;
    }
    v->dir_ = tmpl;
    v->image_ = v->dir_ / "volume.img";
    v->mount_ = v->dir_ / "mnt";
    fs::create_directory(v->mount_);
    std::string out;
    if (!run("truncate -s " + std::to_string(megabytes) + "M " + quoted(v->image_), &out) ||
        !run(std::string(mkfs) + " " + quoted(v->image_), &out)) {
        why_not = std::string(mkfs) + " failed: " + out;
        return nullptr;
    }
    if (!run("losetup -f --show " + quoted(v->image_), &v->loop_)) {
        why_not = "no loop device: " + v->loop_;
        v->loop_.clear();
        return nullptr;
    }
    // FUSE first: cards and disks are mounted that way on most desktops, without renames that
    // refuse to replace and without hard links.
    std::string tried;
    const bool fuse = ::access("/dev/fuse", R_OK | W_OK) == 0;
    const char* fuse_tool = exfat ? "mount.exfat-fuse" : "fusefat";
    if (!fuse) tried = "/dev/fuse missing; ";
    else if (!have(fuse_tool)) tried = std::string(fuse_tool) + " not installed; ";
    else {
        const std::string cmd = exfat ? "mount.exfat-fuse " + v->loop_ + " " + quoted(v->mount_)
                                      : "fusefat -o rw+ " + v->loop_ + " " + quoted(v->mount_);
        if (run(cmd, &out)) v->mounted_ = true;
        else tried = std::string(fuse_tool) + ": " + out + "; ";
    }
    if (!v->mounted_) {
        if (run(std::string("mount -t ") + (exfat ? "exfat " : "vfat ") + v->loop_ + " " + quoted(v->mount_), &out))
            v->mounted_ = true;
        else tried += "kernel mount: " + out;
    }
    if (!v->mounted_) {
        why_not = "cannot mount: " + tried;
        return nullptr;
    }
    // A FUSE daemon answers once it has started.
    for (int i = 0; i < 200 && (v->fstype_ = mounted_type(v->mount_)).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return v;
}

MountedVolume::~MountedVolume() {
    if (mounted_) {
        // The daemon may still be finishing a write: unmounting is retried for a while, then
        // forced lazily so that no mount outlives the test.
        bool done = false;
        for (int i = 0; i < 100 && !done; ++i) {
            done = run("umount " + quoted(mount_));
            if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!done) run("umount -l " + quoted(mount_));
    }
    if (!loop_.empty()) {
        // The FUSE daemon lets go of the device when it exits, shortly after the unmount. Only a
        // device still attached to this image is detached: its number may serve another test now.
        for (int i = 0; i < 100; ++i) {
            std::string out;
            if (!run("losetup -j " + quoted(image_), &out) || out.empty()) break;
            run("losetup -d " + loop_);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    std::error_code ec;
    if (mounted_type(mount_).empty()) fs::remove_all(dir_, ec);
}

#endif

}  // namespace testing_support
