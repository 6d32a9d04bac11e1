#include "app/core/process_exit.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "app/child_process.hpp"
#include "support/temp_dir.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_process_exit_test {

namespace {

using testing_support::TempDir;

std::string g_marker_path;

void mark(const char* what) {
    std::ofstream(g_marker_path, std::ios::app) << what << "\n";
}

struct MarksOnDestruction {
    ~MarksOnDestruction() { mark("static destructor"); }
};

TEST(ProcessExit, FlushesTheStreamsAndSkipsExitHandlersAndStaticDestructors) {
    TempDir dir;
    g_marker_path = (dir / "markers").string();
    auto outcome = child_testing::run_child(dir.path(), [] {
        static MarksOnDestruction object;
        std::atexit([] { mark("atexit handler"); });
        // Standard output is a file here, so both texts are still in buffers.
        std::printf("C text;");
        std::cout << "C++ text";
        std::fprintf(stderr, "error text");
        app::end_process(7);
    });
    EXPECT_TRUE(outcome.exited) << child_testing::describe(outcome);
    EXPECT_EQ(outcome.exit_code, 7);
    EXPECT_EQ(outcome.out, "C text;C++ text");
    EXPECT_EQ(outcome.err, "error text");
    EXPECT_FALSE(std::filesystem::exists(g_marker_path)) << testing_support::read_file(g_marker_path);
}

}  // namespace

}  // namespace app_process_exit_test
