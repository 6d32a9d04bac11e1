#pragma once
// Runs a piece of code in a forked child process, with its standard output and error sent to
// files, and tells how the child ended. For tests of code that ends the process.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "support/temp_dir.hpp"

namespace child_testing {

struct ChildOutcome {
    bool exited = false;   // ended through exit / _exit
    int exit_code = -1;
    int signal = 0;        // the signal that ended it, else 0
    bool timed_out = false;
    std::string out, err;  // what it wrote to standard output and error
};

inline std::string describe(const ChildOutcome& o) {
    return (o.timed_out ? "timed out" : o.exited ? "exit " + std::to_string(o.exit_code)
                                                 : "signal " + std::to_string(o.signal)) +
           "; stderr:\n" + o.err;
}

// `body` runs in the child; when it returns the child exits with status 0. No core files.
template <class Body>
ChildOutcome run_child(const std::filesystem::path& scratch, Body&& body) {
    static int counter = 0;
    const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(++counter);
    const auto out_path = scratch / ("child-" + tag + ".out");
    const auto err_path = scratch / ("child-" + tag + ".err");
    std::fflush(nullptr);  // nothing of the parent's buffers may be written twice
    pid_t pid = ::fork();
    if (pid == 0) {
        int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0) ::_exit(121);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::close(out);
        ::close(err);
        rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        ::prctl(PR_SET_DUMPABLE, 0);
        body();
        std::fflush(nullptr);
        ::_exit(0);
    }
    ChildOutcome outcome;
    if (pid < 0) {
        outcome.err = "fork failed";
        return outcome;
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            outcome.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!outcome.timed_out) {
        if (WIFEXITED(status)) {
            outcome.exited = true;
            outcome.exit_code = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            outcome.signal = WTERMSIG(status);
        }
    }
    outcome.out = testing_support::read_file(out_path);
    outcome.err = testing_support::read_file(err_path);
    return outcome;
}

}  // namespace child_testing
