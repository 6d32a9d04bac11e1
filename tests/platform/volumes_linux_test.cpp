#include "platform/volumes_linux.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace platform_volumes_test {

namespace {

using platform::volume_roots_from_mountinfo;

std::vector<std::string> roots_of(const std::vector<platform::VolumeRoot>& v) {
    std::vector<std::string> out;
    for (const auto& r : v) out.push_back(r.root.string());
    return out;
}

// Lines as the kernel writes them; listed out of path order on purpose.
const char* kMountinfo =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "23 22 8:2 / /home rw,relatime shared:2 - ext4 /dev/sda2 rw\n"
    "40 22 8:17 / /run/media/u/CARD\\040ONE rw,nosuid,nodev shared:40 - exfat /dev/sdb1 rw,uid=1000\n"
    "41 22 8:33 / /media/u/EOS_DIGITAL rw,nosuid,nodev shared:41 master:7 - vfat /dev/sdc1 rw,fmask=0022\n"
    "42 22 0:50 / /mnt/nfs rw,relatime shared:42 - nfs4 server:/export rw,vers=4.2\n"
    "43 22 0:51 / /media/net rw,relatime shared:43 - autofs systemd-1 rw,fd=48\n"
    "44 22 0:52 / /mnt/share rw - cifs //nas/photos rw\n"
    "45 22 0:53 / /media/u/remote rw - fuse.sshfs u@host:/ rw\n"
    "46 22 8:49 / /mnt rw,relatime shared:46 - ext4 /dev/sdd1 rw\n"
    "47 22 8:65 / /mnt2/card rw,relatime - vfat /dev/sde1 rw\n"
    "48 22 8:81 / /srv/media/x rw - vfat /dev/sdf1 rw\n";

TEST(PlatformVolumes, KeepsLocalMountsUnderCardFoldersInPathOrder) {
    auto roots = volume_roots_from_mountinfo(kMountinfo);
    EXPECT_EQ(roots_of(roots),
              (std::vector<std::string>{"/media/u/EOS_DIGITAL", "/mnt", "/run/media/u/CARD ONE"}));
    ASSERT_EQ(roots.size(), 3u);
    EXPECT_EQ(roots[0].name, "EOS_DIGITAL");
    EXPECT_EQ(roots[1].name, "mnt");
    EXPECT_EQ(roots[2].name, "CARD ONE");
}

TEST(PlatformVolumes, EscapesDuplicatesAndMalformedLines) {
    const char* text =
        // the same card mounted twice (bind mount): one root
        "50 22 8:33 / /media/u/A rw - vfat /dev/sdc1 rw\n"
        "51 22 8:33 / /media/u/A rw - vfat /dev/sdc1 rw\n"
        // tab, backslash and an invalid escape left as it is
        "52 22 8:34 / /media/u/x\\011y\\134z\\9q rw - vfat /dev/sdc2 rw\n"
        // optional fields before the separator; no separator at all; too few fields
        "53 22 8:35 / /media/u/B rw shared:1 master:2 propagate_from:3 - exfat /dev/sdc3 rw\n"
        "54 22 8:36 / /media/u/C rw shared:1 vfat /dev/sdc4 rw\n"
        "55 22 8:37 / /media/u/D\n"
        "\n"
        // an escaped NUL would cut the path short: the line is dropped
        "56 22 8:38 / /media/u/E\\000F rw - vfat /dev/sdc5 rw\n"
        // a local file system mounted over a network share at the same place: the top one decides
        "57 22 0:60 / /mnt/over rw - nfs srv:/x rw\n"
        "58 57 8:39 / /mnt/over rw - vfat /dev/sdc6 rw\n"
        "59 22 8:40 / /mnt/under rw - vfat /dev/sdc7 rw\n"
        "60 59 0:61 / /mnt/under rw - cifs //s/x rw\n";
    EXPECT_EQ(roots_of(volume_roots_from_mountinfo(text)),
              (std::vector<std::string>{"/media/u/A", "/media/u/B", "/media/u/x\ty\\z\\9q", "/mnt/over"}));
}

TEST(PlatformVolumes, InvalidUtf8NameShownWithReplacementCharacter) {
    auto roots = volume_roots_from_mountinfo("70 22 8:1 / /media/u/caf\\351 rw - vfat /dev/sdg1 rw\n");
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0].root.string(), "/media/u/caf\xE9");  // the path keeps its bytes
    EXPECT_EQ(roots[0].name, "caf\xEF\xBF\xBD");
}

TEST(PlatformVolumes, PathOrderIsByComponent) {
    // Byte order would put "/media/u/A-B" before "/media/u/A/x" ('-' < '/').
    auto roots = volume_roots_from_mountinfo(
        "1 0 8:1 / /media/u/A-B rw - vfat /dev/a rw\n"
        "2 0 8:2 / /media/u/A/x rw - vfat /dev/b rw\n");
    EXPECT_EQ(roots_of(roots), (std::vector<std::string>{"/media/u/A/x", "/media/u/A-B"}));
}

}  // namespace

}  // namespace platform_volumes_test
