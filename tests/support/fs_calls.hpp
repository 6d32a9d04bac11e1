#pragma once
// Counts the calls into the C library's file-system functions (stat and its kin, open, fopen,
// access, opendir, and the flushes fsync and fdatasync) made while a count runs, by thread: this thread's calls, and the calls of
// other threads by path. The test binary defines those functions itself, so every caller in
// the process (the standard library's std::filesystem included) goes through the count before
// reaching the C library's own.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace testing_support {

// The calls are counted on Linux only: Windows programs call the system through DLLs whose
// functions a test binary does not replace by defining their names.
#ifdef _WIN32
inline constexpr bool kFsCallsCounted = false;
#else
inline constexpr bool kFsCallsCounted = true;
#endif

// The first line of a test that counts calls.
#define FS_CALLS_COUNTED_OR_SKIP()                                                                  \
    if (!::testing_support::kFsCallsCounted)                                                        \
    GTEST_SKIP() << "file-system calls are counted only on Linux, where the test binary replaces " \
                    "the C library's functions"

// On Windows its functions throw: FS_CALLS_COUNTED_OR_SKIP() keeps a test from reaching them.
class FsCallCount {
public:
    FsCallCount();   // starts counting, from zero
    ~FsCallCount();  // stops
    FsCallCount(const FsCallCount&) = delete;
    FsCallCount& operator=(const FsCallCount&) = delete;

    // Calls made by the thread that started the count, with the paths they named.
    std::size_t on_this_thread() const;
    std::vector<std::string> paths_on_this_thread() const;
    // Calls made by other threads that named `path`.
    std::size_t elsewhere_for(const std::filesystem::path& path) const;
    // Flushes (fsync, fdatasync) made by any thread.
    std::size_t flushes() const;
};

}  // namespace testing_support
