#pragma once
// Process-wide hook for fatal errors: an uncaught C++ exception on any thread, std::terminate,
// and the fatal signals (segmentation fault, abort, bus error, illegal instruction, arithmetic
// fault). The hook calls one callback with a description of the fault on the thread that
// failed; when the callback returns, the fault takes its ordinary course (the signal is raised
// again with its default action, or the process aborts after std::terminate).
//
// Windows: the processor's faults (access violation, stack overflow, illegal instruction,
// division by zero, ...) reach an unhandled-exception filter and are reported as
// FatalKind::signal with the exception code; abort() is the C runtime's SIGABRT. After the
// callback the system's error reporting ends the process with the exception's code (abort:
// exit code 3).
//
// The callback may run inside a signal handler (or exception filter). Everything else declared
// here is usable from there: the output helpers neither allocate nor take locks.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

namespace platform {

enum class FatalKind : unsigned char {
    fatal_error,         // raised by the program itself (an internal invariant failed)
    uncaught_exception,  // an exception left a thread or a noexcept boundary
    terminate,           // std::terminate without an active exception
    signal,              // a fatal signal
};

struct FatalInfo {
    // Where the fault was raised; a label such as "<signal>" when the source is unknown.
    const char* file = "";
    unsigned line = 0;
    unsigned column = 0;
    const char* message = "";
    FatalKind kind = FatalKind::fatal_error;
    int signal_number = 0;  // for FatalKind::signal (Windows: the exception code, or SIGABRT)
    // The escaping exception, valid during the callback (uncaught_exception only, and only
    // for exceptions derived from std::exception).
    const std::exception* exception = nullptr;
    // Program counter of the innermost frame worth showing; write_stack_trace starts there.
    // 0 shows every frame.
    std::uintptr_t trace_from = 0;
};

using FatalCallback = void (*)(const FatalInfo&);

// Installs the terminate handler and the fatal-signal handlers (Windows: the unhandled-exception
// filter and the SIGABRT handler), replacing earlier ones, and prepares the calling thread as
// prepare_thread_for_crash_log does. Call once, early, on the main thread.
void install_crash_hook(FatalCallback callback);

// Gives the calling thread its own alternate signal stack (Windows: a stack guarantee, room kept
// for the exception filter), so that a stack overflow on it is still reported. Idempotent; the
// stack is released when the thread ends.
void prepare_thread_for_crash_log();

// Marks the calling thread as reporting a fatal error for the guard's lifetime. A fault raised
// on a thread while it is marked is not reported again: a signal takes its default action at
// once, std::terminate aborts at once.
class FatalReportGuard {
public:
    FatalReportGuard();
    ~FatalReportGuard();
    FatalReportGuard(const FatalReportGuard&) = delete;
    FatalReportGuard& operator=(const FatalReportGuard&) = delete;
    // False when the thread was already reporting when the guard was made.
    bool entered() const { return entered_; }

private:
    bool entered_;
};

// ---- Stack traces -----------------------------------------------------------------------------

// Prepares symbolised stack traces (reads the program's symbol and line tables once, so that
// a later trace does not have to; Windows: the executable's COFF symbol table, without lines).
// False when traces cannot be had at all. Safe to call again.
bool prepare_stack_traces();

// Program counter of the frame `depth` levels above the caller (1: the caller's caller), for
// FatalInfo::trace_from: a trace taken later from deeper down starts at that frame. (The
// caller's own frame has no stable program counter, so `depth` is at least 1.) 0 when traces
// are not prepared.
std::uintptr_t trace_anchor(int depth);

// ---- Output usable inside a signal handler ------------------------------------------------------

// A small write buffer over an OS file handle: a file descriptor (Linux) or a Win32 handle's
// value (Windows, where stderr_handle stands for the standard error handle). Errors are
// ignored; every write is attempted.
class FatalOutput {
public:
    explicit FatalOutput(int handle) : handle_(handle) {}
    ~FatalOutput() { flush(); }
    FatalOutput(const FatalOutput&) = delete;
    FatalOutput& operator=(const FatalOutput&) = delete;

    void put(std::string_view text);
    void put_number(std::uint64_t value);
    void put_hex(std::uintptr_t value);  // "0x..." form
    void flush();
    int handle() const { return handle_; }

private:
    int handle_;
    std::size_t used_ = 0;
    char buffer_[512];
};

inline constexpr int stderr_handle = 2;

// Creates the folders above `file_path` (UTF-8) with all missing parents; errors are ignored.
void create_parent_folders(const char* file_path);
// Opens a file (UTF-8 path) for appending, creating it when missing; -1 when it cannot be opened.
int open_for_append(const char* path);
void close_file(int handle);

// The current system time as 100-nanosecond intervals since 1601-01-01 00:00 UTC.
std::uint64_t file_time_now();

// Writes the calling thread's symbolised call stack, one frame as
//   "  N: function\n             at file:line\n",
// starting at the frame of `from` (see FatalInfo::trace_from). Writes a one-line note instead
// when traces are not prepared. Names are demangled without allocating. The "at file:line"
// line is left out where no line is known, which on Windows is always: names come from the
// symbol table only, and a frame outside the executable is "<unknown> 0x...".
void write_stack_trace(FatalOutput& out, std::uintptr_t from);

}  // namespace platform
