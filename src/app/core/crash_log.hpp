#pragma once
// The crash log: every fatal error of the program, on any thread, appends one entry to
// "crash.log" (time, description, symbolised call stack) and echoes its description to the
// standard error stream.
//
// Entry layout:
//   === panic at SystemTime { intervals: N } ===      N: 100-ns intervals since 1601-01-01 UTC
//   panicked at FILE:LINE:COLUMN:
//   MESSAGE
//     0: function
//                at file:line
//     ...
//   (empty line)
#include <exception>
#include <filesystem>
#include <source_location>
#include <string>
#include <string_view>

#include "platform/crash_hook.hpp"

namespace app {

// What `fatal_error` throws once the error is logged. A worker that catches it reports its job
// as failed and carries on; anywhere else it ends the program (uncaught, it is not logged again).
class FatalError : public std::exception {
public:
    explicit FatalError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// "<state folder>/vistrelo/crash.log"; "./vistrelo/crash.log" when there is no state folder.
std::filesystem::path crash_log_path();

// Makes `crash_log_hook` the process-wide handler of fatal errors, logging to `path`, and
// switches on symbolised call-stack capture for every fatal error. Call first thing in main,
// on the main thread. A failure to prepare stack capture is itself a fatal error.
void install_crash_log(const std::filesystem::path& path);

// Appends the entry for one fatal error to the installed log (when one is installed) and
// echoes the description to standard error. Never fails; safe inside a signal handler.
void crash_log_hook(const platform::FatalInfo& info) noexcept;

// Appends a warning entry ("=== warning at SystemTime { intervals: N } ===", the message, an
// empty line) to the installed log and echoes it to standard error: what workers that carry on
// after an exception report (installed as base's warning sink by install_crash_log).
void crash_log_warning(std::string_view message) noexcept;

// Raises a fatal error: an internal invariant failed. Logs it, then throws `FatalError`.
[[noreturn]] void fatal_error(const char* message,
                              std::source_location where = std::source_location::current());

}  // namespace app
