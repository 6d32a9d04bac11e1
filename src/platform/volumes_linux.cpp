#include "platform/volumes.hpp"
#include "platform/volumes_linux.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string_view>

namespace platform {

namespace {

// Mount points are written with \ooo octal escapes for space, tab, newline and backslash.
std::string decode_octal_escapes(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size()) {
            const char a = s[i + 1], b = s[i + 2], c = s[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out.push_back(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// File systems that are never a memory card: network shares, automount triggers and other
// remote or cluster file systems (a directory test on them may hang or wake a server).
bool is_remote_or_automount(std::string_view type) {
    static constexpr std::string_view excluded[] = {
        "nfs",        "nfs4",         "cifs",         "smb3",       "smbfs",          "ncpfs",
        "afs",        "coda",         "9p",           "ceph",       "glusterfs",      "lustre",
        "gfs2",       "ocfs2",        "autofs",       "davfs",      "sshfs",          "fuse.sshfs",
        "fuse.davfs2", "fuse.glusterfs", "fuse.s3fs", "fuse.rclone", "fuse.gvfsd-fuse", "fuse.cephfs",
        "fuse.curlftpfs", "curlftpfs",
    };
    return std::find(std::begin(excluded), std::end(excluded), type) != std::end(excluded);
}

// True for /media, /run/media and /mnt themselves and anything below them (whole components:
// /mnt2 does not count).
bool under_card_folders(std::string_view mount_point) {
    static constexpr std::string_view prefixes[] = {"/media", "/run/media", "/mnt"};
    for (std::string_view prefix : prefixes) {
        if (mount_point.size() >= prefix.size() && mount_point.substr(0, prefix.size()) == prefix &&
            (mount_point.size() == prefix.size() || mount_point[prefix.size()] == '/'))
            return true;
    }
    return false;
}

// Display text of a name: valid UTF-8 is kept, every invalid byte becomes U+FFFD.
std::string to_display_text(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        std::size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c < 0x80) len = 1;
        else if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        }
        bool ok = len > 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) {
            const unsigned char lo_k = k == 1 ? lo : 0x80, hi_k = k == 1 ? hi : 0xBF;
            ok = p[i + k] >= lo_k && p[i + k] <= hi_k;
        }
        if (ok) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            out.append("\xEF\xBF\xBD");
            ++i;
        }
    }
    return out;
}

}  // namespace

std::vector<VolumeRoot> volume_roots_from_mountinfo(const std::string& mountinfo_text) {
    // One line per mount:
    //   id parent major:minor root mount-point options [optional fields...] - type source super-options
    // A mount point may appear more than once when mounts are stacked; the last line is the
    // mount on top, the one a path lookup reaches, so it decides.
    std::map<std::string, bool> keep;  // mount point -> local file system on top
    std::istringstream lines(mountinfo_text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string field; fields >> field;) f.push_back(std::move(field));
        if (f.size() < 7) continue;
        auto sep = std::find(f.begin() + 6, f.end(), "-");
        if (sep == f.end() || sep + 1 == f.end()) continue;
        std::string mount_point = decode_octal_escapes(f[4]);
        if (mount_point.empty() || mount_point.front() != '/' ||
            mount_point.find('\0') != std::string::npos)
            continue;
        keep[mount_point] = !is_remote_or_automount(*(sep + 1));
    }

    std::vector<VolumeRoot> out;
    for (const auto& [mount_point, local] : keep) {
        if (!local || !under_card_folders(mount_point)) continue;
        std::filesystem::path root(mount_point);
        out.push_back({root, to_display_text(root.filename().native())});
    }
    std::sort(out.begin(), out.end(), [](const VolumeRoot& a, const VolumeRoot& b) { return a.root < b.root; });
    return out;
}

std::vector<VolumeRoot> volume_roots() {
    // procfs files report size 0: read them as a stream to the end.
    std::ifstream in("/proc/self/mountinfo");
    if (!in) return {};
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return volume_roots_from_mountinfo(text);
}

}  // namespace platform
