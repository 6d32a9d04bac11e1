#include "transfer/file_ops.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <string_view>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "support/temp_dir.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace transfer_file_ops_windows_test {

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;

// A copy's steps through the system's table on Windows: handles cross as ints, errors as the
// POSIX numbers of their kinds, and a folder flushes as a file does.
TEST(FileOpsWindows, ACopyThroughTheSystemTable) {
    TempDir dir;
    dir.write("card/IMG_1.JPG", "jpeg bytes");
    dir.write("shoot/IMG_1.JPG", "taken");
    const transfer::FileOps& ops = transfer::system_file_ops();

    const int in = ops.open_read(dir / "card/IMG_1.JPG");
    ASSERT_GE(in, 0) << transfer::error_text(-in);
    EXPECT_EQ(ops.size(in), 10);
    const int out = ops.create_new(dir / "shoot/.part");
    ASSERT_GE(out, 0) << transfer::error_text(-out);
    std::string buffer(64, '\0');
    const std::int64_t n = ops.read(in, std::as_writable_bytes(std::span(buffer)), 0);
    ASSERT_EQ(n, 10);
    EXPECT_EQ(ops.write(out, std::as_bytes(std::span(buffer)).first(10), 0), 10);
    EXPECT_EQ(ops.copy_times(in, out), 0);
    EXPECT_EQ(ops.write_out(out, 0, 10, true), 0);
    EXPECT_EQ(ops.sync(out), 0);
    EXPECT_LT(ops.set_direct(out, true), 0);  // not on Windows: the copy goes through the cache
    EXPECT_EQ(ops.close(out), 0);
    EXPECT_EQ(ops.close(in), 0);
    const int folder = ops.open_folder(dir / "shoot");
    ASSERT_GE(folder, 0) << transfer::error_text(-folder);
    EXPECT_EQ(ops.sync(folder), 0);
    EXPECT_EQ(ops.close(folder), 0);

    // Placed without replacing: a taken name, in any case, is refused as EEXIST.
    EXPECT_EQ(ops.rename_new(dir / "shoot/.part", dir / "shoot/img_1.jpg"), -EEXIST);
    EXPECT_EQ(read_file(dir / "shoot/IMG_1.JPG"), "taken");
    EXPECT_EQ(ops.rename_new(dir / "shoot/.part", dir / "shoot/IMG_1 (1).JPG"), 0);
    EXPECT_EQ(read_file(dir / "shoot/IMG_1 (1).JPG"), "jpeg bytes");
    EXPECT_EQ(ops.open_read(dir / "shoot/.part"), -ENOENT);
    EXPECT_EQ(ops.open_read(dir / "shoot"), -EISDIR);

    // A photo another program holds without sharing is busy, at once.
    const HANDLE held = ::CreateFileW((dir / "card/IMG_1.JPG").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ops.open_read(dir / "card/IMG_1.JPG"), -EBUSY);
    EXPECT_EQ(ops.unlink(dir / "card/IMG_1.JPG"), -EBUSY);
    ::CloseHandle(held);
    EXPECT_EQ(ops.unlink(dir / "card/IMG_1.JPG"), 0);
}

}  // namespace

}  // namespace transfer_file_ops_windows_test
