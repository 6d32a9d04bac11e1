#include "base/file_write.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace base_file_write_test {

namespace {

namespace fs = std::filesystem;
using testing_support::names_in;
using testing_support::read_file;
using testing_support::TempDir;

TEST(FileWrite, CreatesAndReplacesWithoutLeavingTemporaries) {
    TempDir dir;
    const auto target = dir / "settings.json";
    EXPECT_EQ(base::write_file_atomic(target, "first version, long"), "");
    EXPECT_EQ(read_file(target), "first version, long");
    // A shorter content replaces the whole file (no tail of the old one).
    EXPECT_EQ(base::write_file_atomic(target, "v2"), "");
    EXPECT_EQ(read_file(target), "v2");
    const std::string binary("a\0b\xff", 4);
    EXPECT_EQ(base::write_file_atomic(target, binary, "part"), "");
    EXPECT_EQ(read_file(target), binary);
    EXPECT_EQ(base::write_file_atomic(target, ""), "");
    EXPECT_EQ(read_file(target), "");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings.json"});
}

TEST(FileWrite, FailureInReadOnlyFolderKeepsOldFile) {
    TempDir dir;
    const auto folder = dir / "ro";
    fs::create_directory(folder);
    const auto target = folder / "catalog.json";
    ASSERT_EQ(base::write_file_atomic(target, "old"), "");
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    {
        // Privileged users write into read-only folders anyway: nothing to observe then.
        std::ofstream probe(folder / "probe");
        if (probe) {
            probe.close();
            fs::remove(folder / "probe");
            GTEST_SKIP() << "folder permissions are not enforced for this user";
        }
    }
    EXPECT_NE(base::write_file_atomic(target, "new"), "");
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"catalog.json"});
}

// Failures that happen whatever the user's rights.
TEST(FileWrite, FailuresReportAnErrorAndKeepTheOldContent) {
    TempDir dir;
    // The temporary name is taken by a folder: the write cannot start.
    const auto target = dir / "a.json";
    ASSERT_EQ(base::write_file_atomic(target, "old"), "");
    fs::create_directory(dir / "a.json.tmp");
    EXPECT_NE(base::write_file_atomic(target, "new"), "");
    EXPECT_EQ(read_file(target), "old");

    // The target is a non-empty folder: the rename fails and the temporary file is removed.
    dir.write("b.json/inside", "x");
    EXPECT_NE(base::write_file_atomic(dir / "b.json", "new"), "");
    EXPECT_EQ(read_file(dir / "b.json/inside"), "x");
    EXPECT_FALSE(fs::exists(dir / "b.json.tmp"));

    // A missing parent folder.
    EXPECT_NE(base::write_file_atomic(dir / "no/such/c.json", "x"), "");
}

}  // namespace

}  // namespace base_file_write_test
