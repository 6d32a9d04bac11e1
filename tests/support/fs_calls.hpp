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

namespace testing_support {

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
