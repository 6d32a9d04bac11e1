// Termination requests from outside: the first asks the program to close the normal way (which
// may ask the user and keep running), a second ends the process at once. Run in a child process.
#include "platform/termination.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/child_process.hpp"
#include "support/temp_dir.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace platform_termination_test {

namespace {

using testing_support::TempDir;

TEST(Termination, TheFirstRequestAsksToCloseAndASecondEndsTheProcessAtOnce) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        TempDir dir;
        const auto outcome = child_testing::run_child(dir.path(), [sig] {
            static std::atomic<int> requests{0};
            platform::watch_termination_requests([] { requests.fetch_add(1); });
            ::kill(::getpid(), sig);
            for (int i = 0; i < 20000 && requests.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The program keeps running after the first: the window asks its question.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            std::printf("first request seen %d time(s); still running\n", requests.load());
            std::fflush(stdout);
            ::kill(::getpid(), sig);
            std::this_thread::sleep_for(std::chrono::seconds(20));
            std::printf("not ended by the second request\n");
        });
        EXPECT_TRUE(outcome.exited) << child_testing::describe(outcome);
        EXPECT_EQ(outcome.exit_code, 128 + sig);
        EXPECT_EQ(outcome.out, "first request seen 1 time(s); still running\n");
    }
}

}  // namespace

}  // namespace platform_termination_test
