// The crash hook on Windows, exercised in child processes: each child installs the hook with a
// callback that writes a log entry (description and trace) and echoes the description on
// standard error, fails in one way, and the parent reads the log and checks how it ended.
#include "platform/crash_hook.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process_windows.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace platform_crash_hook_windows_test {

namespace {

using windows_child::describe;
using windows_child::run_child_case;
using windows_child::TempDir;

// Carries the log path from parent to child: ScopedEnv sets it in the parent, and the child
// inherits the parent's environment because run_child_case passes CreateProcessW no block of its
// own.
constexpr const wchar_t* kLogVariable = L"VISTRELO_TEST_CRASH_LOG";

// ---- The child's side ----

std::string g_log_path;  // UTF-8, set before the hook is installed

// Writes two lines, "file:line: code 0x..." and the message. The log and the echo on standard
// error both go through here, so the parent can look for the logged text unchanged in the echo.
// The cast keeps a code with its top bit set, such as 0xc0000005, an unsigned 32-bit number.
void put_description(platform::FatalOutput& out, const platform::FatalInfo& info) {
    out.put(info.file);
    out.put(":");
    out.put_number(info.line);
    out.put(": code ");
    out.put_hex(static_cast<std::uint32_t>(info.signal_number));
    out.put("\n");
    out.put(info.message);
    out.put("\n");
}

// Runs inside the failing process. The log is opened for appending, so a second report would add a
// second entry and fail the parent's check for exactly one. If the log cannot be opened, the echo
// is still written and shows up in the parent's failure message.
void log_fault(const platform::FatalInfo& info) {
    platform::create_parent_folders(g_log_path.c_str());
    const int file = platform::open_for_append(g_log_path.c_str());
    if (file >= 0) {
        platform::FatalOutput out(file);
        out.put("=== ");
        out.put_number(platform::file_time_now());
        out.put("\n");
        put_description(out, info);
        platform::write_stack_trace(out, info.trace_from);
    }
    platform::close_file(file);
    platform::FatalOutput err(platform::stderr_handle);
    put_description(err, info);
}

// Volatile, so the compiler has to assume recurse_forever may stop and cannot treat the recursion
// as endless.
volatile bool g_never = false;

// A page that may be neither read nor written; its address goes to standard output.
volatile int* forbidden_page() {
    // Static, so there is one page per process: the address run_fault_in_child prints before the
    // fault is the one the fault then writes to.
    static void* const page = ::VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
    return static_cast<volatile int*>(page);
}

// Not inlined, because the trace must show this function as a frame of its own. The volatile
// pointer hides the target from the compiler, which then has to keep the store.
[[gnu::noinline]] void write_to_forbidden_page() {
    volatile int* volatile target = forbidden_page();
    *target = 1;
}

// Each call takes at least the 512 bytes of `pad`, so a stack of 1 MiB, for example, is used up in
// fewer than 2048 calls.
[[gnu::noinline]] int recurse_forever(int depth) {
    volatile char pad[512];
    pad[0] = static_cast<char>(depth);
    if (g_never) return pad[0];
    // Reading `pad` after the call returns keeps every frame alive; as a plain tail call this
    // could become a loop that never overflows.
    return recurse_forever(depth + 1) + pad[0];
}

void overflow_main_stack() { recurse_forever(0); }

void overflow_prepared_worker_stack() {
    std::thread worker([] {
        // Has to run on the worker itself, since a stack guarantee belongs to the thread that asks
        // for it.
        platform::prepare_thread_for_crash_log();
        recurse_forever(0);
    });
    worker.join();
}

// Both operands are volatile, so the division happens at run time and is not folded or dropped at
// compile time.
volatile int g_seven = 7;
volatile int g_zero = 0;

[[gnu::noinline]] void divide_by_zero() {
    volatile int result = g_seven / g_zero;
    (void)result;
}

[[gnu::noinline]] void execute_illegal_instruction() {
    asm volatile("ud2");
}

[[gnu::noinline]] void throw_in_worker() { throw std::runtime_error("worker lost its footing"); }

// An exception that leaves a thread's function ends in std::terminate, so the join does not
// return. The throw sits in a named function because the trace must show where it came from.
void throw_from_worker_thread() {
    std::thread worker([] { throw_in_worker(); });
    worker.join();
}

[[gnu::noinline]] void call_terminate() { std::terminate(); }

[[gnu::noinline]] void call_abort() {
    std::abort();
    asm volatile("" ::: "memory");  // keeps this frame on the stack (no tail call)
}

// Writes straight to the standard error handle, leaving out the closing null character. Each entry
// into the callback adds one line, so the parent can count entries from the text.
void announce_callback() {
    static const char text[] = "callback entered\n";
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), text, sizeof text - 1, &written, nullptr);
}

void callback_that_faults(const platform::FatalInfo&) {
    announce_callback();
    write_to_forbidden_page();
}

// One row serves both processes: the child finds it by name and runs `fault`, the parent compares
// the outcome with the other fields. A hardware fault must still end the process with its own
// exception code.
struct FaultCase {
    const char* name;
    void (*fault)();
    DWORD exit_code;
    std::string where;     // the description's first line, up to " code"
    std::string message;   // the start of the description's second line
    std::string function;  // a function of this file the trace must name
    bool fault_first;      // the trace starts at `function`
    platform::FatalCallback callback = log_fault;
};

// The C runtime's abort() ends the process with exit code 3.
constexpr DWORD kAbortExit = 3;

// Kept apart from fault_cases() because the test that uses these rows is skipped under Wine.
const std::vector<FaultCase>& stack_overflow_cases() {
    static const std::vector<FaultCase> cases = {
        {"stack overflow on the main thread", overflow_main_stack, EXCEPTION_STACK_OVERFLOW, "<exception>:0",
         "fatal exception EXCEPTION_STACK_OVERFLOW (stack overflow)", "recurse_forever", true},
        {"stack overflow on a prepared worker", overflow_prepared_worker_stack, EXCEPTION_STACK_OVERFLOW,
         "<exception>:0", "fatal exception EXCEPTION_STACK_OVERFLOW (stack overflow)", "recurse_forever", true},
    };
    return cases;
}

// The access violation's message stops before the address, which differs from run to run;
// check_fault_case appends the address the child printed.
const std::vector<FaultCase>& fault_cases() {
    static const std::vector<FaultCase> cases = {
        {"access violation", write_to_forbidden_page, EXCEPTION_ACCESS_VIOLATION, "<exception>:0",
         "fatal exception EXCEPTION_ACCESS_VIOLATION (access violation) writing address ",
         "write_to_forbidden_page", true},
        {"integer division by zero", divide_by_zero, EXCEPTION_INT_DIVIDE_BY_ZERO, "<exception>:0",
         "fatal exception EXCEPTION_INT_DIVIDE_BY_ZERO (integer division by zero)", "divide_by_zero", true},
        {"illegal instruction", execute_illegal_instruction, EXCEPTION_ILLEGAL_INSTRUCTION, "<exception>:0",
         "fatal exception EXCEPTION_ILLEGAL_INSTRUCTION (illegal instruction)", "execute_illegal_instruction", true},
        {"uncaught exception in a thread", throw_from_worker_thread, kAbortExit, "<uncaught exception>:0",
         "uncaught exception of type std::runtime_error: worker lost its footing", "throw_in_worker", false},
        {"std::terminate", call_terminate, kAbortExit, "<terminate>:0",
         "std::terminate called without an active exception", "call_terminate", false},
        {"abort", call_abort, kAbortExit, "<signal>:0", "fatal signal SIGABRT (abort)", "call_abort", false},
    };
    return cases;
}

// Never returns, so the child cannot run on into the parent's half of the test and start children
// of its own. Its own exit codes match no expected one: 0 means the fault came back, 120 that
// stack traces could not be prepared, 121 that no case had the name or the fault in the callback
// came back.
[[noreturn]] void run_fault_in_child(const std::string& name) {
    // No error dialog and no debugger for the fault: the process just ends.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    wchar_t path[4096];
    const DWORD n = ::GetEnvironmentVariableW(kLogVariable, path, 4096);
    g_log_path = reinterpret_cast<const char*>(std::filesystem::path(std::wstring(path, n)).u8string().c_str());
    // Both tables are searched whichever test started the child, and the first match runs, so
    // names must be unique across the two.
    std::vector<FaultCase> all = fault_cases();
    all.insert(all.end(), stack_overflow_cases().begin(), stack_overflow_cases().end());
    for (const FaultCase& c : all) {
        if (name != c.name) continue;
        platform::install_crash_hook(c.callback);
        if (!platform::prepare_stack_traces()) std::_Exit(120);
        // The page's address, for the description of an access violation.
        std::printf("forbidden page at 0x%jx\n", static_cast<std::uintmax_t>(reinterpret_cast<std::uintptr_t>(forbidden_page())));
        // A fault ends the process without flushing stdio, and the parent needs this line to check
        // the reported address.
        std::fflush(stdout);
        c.fault();
        std::_Exit(0);
    }
    if (name == "fault in the callback") {
        platform::install_crash_hook(callback_that_faults);
        platform::prepare_stack_traces();
        write_to_forbidden_page();
    }
    std::_Exit(121);
}

// ---- The parent's side ----

struct Entry {
    std::uint64_t intervals = 0;
    std::string where, message;
    std::vector<std::string> frames;  // "N: name"
};

// Reads entries made of a header, two description lines, numbered frames and an optional "  ..."
// line. On a malformed entry it records a failure and returns those read so far.
std::vector<Entry> parse_log(const std::string& text) {
    static const std::regex header(R"(=== ([0-9]+))");
    static const std::regex frame(R"(  ([0-9]+): (.+))");
    std::vector<Entry> entries;
    std::size_t start = 0;
    std::vector<std::string> lines;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    // `start` stands just past the last line feed, so it equals the size only if nothing follows.
    // An empty log passes here and gives no entries, which the caller's count catches.
    EXPECT_EQ(start, text.size()) << "log does not end with a line feed";
    for (std::size_t i = 0; i < lines.size();) {
        std::smatch m;
        // A header needs two more lines: with 3 lines in all, an entry at 0 passes (2 < 3); with 2
        // lines it is refused.
        if (!std::regex_match(lines[i], m, header) || i + 2 >= lines.size()) {
            ADD_FAILURE() << "expected an entry at line " << i + 1 << ": " << lines[i];
            return entries;
        }
        Entry e;
        e.intervals = std::stoull(m[1].str());
        e.where = lines[i + 1];
        e.message = lines[i + 2];
        for (i += 3; i < lines.size() && std::regex_match(lines[i], m, frame); ++i) {
            // Frames must be numbered from 0 without gaps.
            EXPECT_EQ(std::stoul(m[1].str()), e.frames.size()) << lines[i];
            e.frames.push_back(m[1].str() + ": " + m[2].str());
        }
        if (i < lines.size() && lines[i] == "  ...") ++i;
        entries.push_back(std::move(e));
    }
    return entries;
}

// Computes the time apart from platform::file_time_now(), so that function is not checked against
// itself. A Windows file time counts steps of 100 ns from 1601; the constant is the 134774 days up
// to 1970 in those steps. One second after 1970 gives 10000000 + 116444736000000000.
std::uint64_t file_time_in_parent() {
    using namespace std::chrono;
    const auto since_1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    return static_cast<std::uint64_t>(since_1970 / 100) + 116444736000000000ULL;
}

std::string frames_text(const Entry& e) {
    std::string text;
    for (const auto& f : e.frames) text += f + "\n";
    return text;
}

// An ASSERT here leaves only this function, so the calling loop still goes on to the next case.
void check_fault_case(const FaultCase& c) {
    TempDir dir;
    // A folder name outside ASCII, in folders that do not exist yet.
    const auto log = dir / std::filesystem::path(u8"caf\u00e9 \u65e5\u672c/state/crash.log");
    windows_child::ScopedEnv variable(kLogVariable, log.c_str());
    // Taken on both sides of the child's run, so the logged time has to fall between the two.
    const std::uint64_t before = file_time_in_parent();
    const auto outcome = run_child_case(dir.path(), c.name);
    const std::uint64_t after = file_time_in_parent();

    EXPECT_EQ(outcome.exit_code, c.exit_code) << describe(outcome);
    const std::string text = windows_child::read_file(log);
    const auto entries = parse_log(text);
    ASSERT_EQ(entries.size(), 1u) << text << describe(outcome);
    const Entry& e = entries[0];
    EXPECT_GE(e.intervals, before);
    EXPECT_LE(e.intervals, after);
    // rfind with position 0 can only match at the start, which makes this a prefix test.
    EXPECT_EQ(e.where.rfind(c.where + ": code ", 0), 0u) << e.where;
    EXPECT_EQ(e.message.rfind(c.message, 0), 0u) << e.message;
    if (c.fault == write_to_forbidden_page) {
        std::smatch page;
        // The optional "\r" is for the child's text-mode output, which read_file returns
        // untranslated.
        ASSERT_TRUE(std::regex_search(outcome.out, page, std::regex("forbidden page at (0x[0-9a-f]+)\r?\n")))
            << describe(outcome);
        EXPECT_EQ(e.message, c.message + page[1].str());
    }
    // For an access violation this wants "<exception>:0: code 0xc0000005". The rows that end in
    // abort() are left out, as their exit code 3 is not the reported code.
    if (c.exit_code != kAbortExit) {
        // The exception code travels in signal_number.
        char code[16];
        std::snprintf(code, sizeof code, "0x%lx", static_cast<unsigned long>(c.exit_code));
        EXPECT_EQ(e.where, c.where + ": code " + code);
    }
    // Names come demangled, with their namespaces and parameters.
    const std::string full = "platform_crash_hook_windows_test::(anonymous namespace)::" + c.function + "(";
    ASSERT_FALSE(e.frames.empty());
    if (c.fault_first) {
        EXPECT_EQ(e.frames[0].rfind("0: " + full, 0), 0u) << frames_text(e);
    } else {
        // Frames of the runtime may come before the function here, so it may stand anywhere in the
        // trace.
        bool named = false;
        for (const auto& f : e.frames) named = named || f.find(full) != std::string::npos;
        EXPECT_TRUE(named) << frames_text(e);
    }
    // The echo on standard error is the description.
    EXPECT_NE(outcome.err.find(e.where + "\n" + e.message + "\n"), std::string::npos) << outcome.err;
}

TEST(CrashHookWindows, EachFaultIsReportedOnceWithASymbolisedTraceAndKeepsItsCourse) {
    // The same test body runs in both processes; the child turns off here, before it could start a
    // child itself.
    if (auto name = windows_child::child_case()) run_fault_in_child(*name);
    for (const FaultCase& c : fault_cases()) {
        SCOPED_TRACE(c.name);
        check_fault_case(c);
    }
}

// The filter of a stack overflow runs in the room the thread's stack guarantee keeps.
TEST(CrashHookWindows, StackOverflowIsReportedOnPreparedThreads) {
    if (auto name = windows_child::child_case()) run_fault_in_child(*name);
    // Wine's ntdll exports this name and that of Windows does not.
    if (::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
        GTEST_SKIP() << "Wine ends a process whose stack overflowed without running its exception filter "
                        "(it keeps no room for one: SetThreadStackGuarantee is not honoured)";
    for (const FaultCase& c : stack_overflow_cases()) {
        SCOPED_TRACE(c.name);
        check_fault_case(c);
    }
}

TEST(CrashHookWindows, AFaultInsideTheCallbackEndsTheProcessWithoutASecondReport) {
    if (auto name = windows_child::child_case()) run_fault_in_child(*name);
    TempDir dir;
    windows_child::ScopedEnv variable(kLogVariable, (dir / "crash.log").c_str());
    const auto outcome = run_child_case(dir.path(), "fault in the callback");
    EXPECT_EQ(outcome.exit_code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION)) << describe(outcome);
    // Compared whole: a second entry into the callback would repeat the line.
    EXPECT_EQ(outcome.err, "callback entered\n");
}

// The anchor of depth 1 is the frame of this function's caller.
[[gnu::noinline]] void write_trace_from_caller(int file) {
    // If this function were inlined, depth 1 would no longer mean the test body.
    platform::FatalOutput out(file);
    platform::write_stack_trace(out, platform::trace_anchor(1));
}

// Needs no child, as a trace can be written without a fault. The line feed in the expected text
// pins the whole first line.
TEST(CrashHookWindows, TraceAnchorStartsTheTraceAtTheChosenFrame) {
    TempDir dir;
    ASSERT_TRUE(platform::prepare_stack_traces());
    const auto path = dir / "trace.txt";
    const std::string utf8 = reinterpret_cast<const char*>(path.u8string().c_str());
    const int file = platform::open_for_append(utf8.c_str());
    ASSERT_GE(file, 0);
    write_trace_from_caller(file);
    platform::close_file(file);
    const std::string text = windows_child::read_file(path);
    EXPECT_EQ(text.rfind("  0: platform_crash_hook_windows_test::(anonymous namespace)::"
                         "CrashHookWindows_TraceAnchorStartsTheTraceAtTheChosenFrame_Test::TestBody()\n", 0),
              0u)
        << text;
}

}  // namespace

}  // namespace platform_crash_hook_windows_test
