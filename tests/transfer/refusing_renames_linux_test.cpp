// The memory of the file systems that refuse renaming into place outlives none of them: a file
// system mounted after one is unmounted may get its device number, and must still be asked.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"
#include "transfer/placement.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace transfer_refusing_renames_test {

namespace {

namespace fs = std::filesystem;

// A memory file system mounted at `dir`; empty text on success, else why not.
std::string mount_at(const fs::path& dir) {
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") == 0) return {};
    return std::strerror(errno);
}

dev_t device_of(const fs::path& dir) {
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 ? st.st_dev : 0;
}

TEST(RefusingRenames, AFileSystemMountedWhereOneThatRefusedWasIsAskedAgain) {
    testing_support::TempDir place;
    const fs::path dir = place / "card";
    fs::create_directory(dir);
    if (const std::string why = mount_at(dir); !why.empty())
        GTEST_SKIP() << "no memory file system can be mounted here (" << why << ")";
    const fs::path photos = dir / "DCIM";
    fs::create_directory(photos);
    transfer::remember_refusing_renames(photos);
    EXPECT_TRUE(transfer::remembered_refusing_renames(photos)) << "the refusal is forgotten at once";
    EXPECT_TRUE(transfer::remembered_refusing_renames(dir)) << "another folder of the same file system is asked again";
    const dev_t first = device_of(dir);

    // Pulled, and another file system comes in at the same place.
    ASSERT_EQ(::umount2(dir.c_str(), MNT_DETACH), 0) << std::strerror(errno);
    ASSERT_EQ(mount_at(dir), "");
    fs::create_directory(photos);
    const dev_t second = device_of(dir);
    const bool same_number = first == second;
    EXPECT_FALSE(transfer::remembered_refusing_renames(photos))
        << "a new file system is taken for the one that refused renames"
        << (same_number ? " (it has the same device number)" : "");
    ::umount2(dir.c_str(), MNT_DETACH);
    if (!same_number)
        std::printf("[refusing renames] the new mount got another device number: the reuse was not met\n");
}

}  // namespace

}  // namespace transfer_refusing_renames_test
