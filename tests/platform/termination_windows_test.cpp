// Termination requests on Windows: console control events. The first asks the program to
// close the normal way (which may ask the user and keep running), a second ends the process at
// once. Run in a child process of its own process group, which sends Ctrl+Break to itself.
#include "platform/termination.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/child_process_windows.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace platform_termination_windows_test {

namespace {

constexpr int kNoConsole = 77;

[[noreturn]] void request_twice() {
    static std::atomic<int> requests{0};
    static std::atomic<DWORD> request_thread{0};
    platform::watch_termination_requests([] {
        request_thread.store(::GetCurrentThreadId());
        requests.fetch_add(1);
    });
    if (!::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, ::GetCurrentProcessId())) std::_Exit(kNoConsole);
    windows_child::eventually([] { return requests.load() > 0; });
    // The program keeps running after the first: the window asks its question.
    ::Sleep(200);
    std::printf("first request seen %d time(s), %s; still running\n", requests.load(),
                request_thread.load() == ::GetCurrentThreadId() ? "on the main thread" : "on another thread");
    std::fflush(stdout);
    ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, ::GetCurrentProcessId());
    ::Sleep(20000);
    std::printf("not ended by the second request\n");
    std::fflush(stdout);
    std::_Exit(0);
}

TEST(TerminationWindows, TheFirstRequestAsksToCloseAndASecondEndsTheProcessAtOnce) {
    if (windows_child::child_case()) request_twice();
    windows_child::TempDir dir;
    const auto outcome = windows_child::run_child_case(dir.path(), "twice", CREATE_NEW_PROCESS_GROUP);
    if (outcome.exit_code == kNoConsole)
        GTEST_SKIP() << "no console here to send control events through (GenerateConsoleCtrlEvent fails: Wine "
                        "without a terminal)";
    EXPECT_EQ(outcome.exit_code, static_cast<DWORD>(STATUS_CONTROL_C_EXIT)) << windows_child::describe(outcome);
    EXPECT_NE(outcome.out.find("first request seen 1 time(s), on another thread; still running"), std::string::npos)
        << windows_child::describe(outcome);
    EXPECT_EQ(outcome.out.find("not ended"), std::string::npos) << windows_child::describe(outcome);
}

}  // namespace

}  // namespace platform_termination_windows_test
