// The crash log, exercised in forked children: each child installs the handler, fails in one
// way, and the parent reads the log and the child's standard error and checks how it ended.
#include "app/core/crash_log.hpp"
#include "work/decode_threads.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/child_process.hpp"
#include "platform/crash_hook.hpp"
#include "support/temp_dir.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_crash_log_test {

namespace {

using child_testing::describe;
using child_testing::run_child;
using testing_support::read_file;
using testing_support::TempDir;

// ---- Ways to fail ----------------------------------------------------------------------------

volatile bool g_never = false;

// A page that may be neither read nor written, mapped once in the parent so that every child
// has it at the same address. A store to it is a plain aligned store to a non-null pointer, so
// the processor faults on it in every build; a store through a null pointer would be stopped
// by the undefined-behaviour sanitizer first, before any signal.
volatile int* forbidden_page() {
    // The static local makes the mapping happen on the first call alone, so later calls give the
    // same page. A child forked after that call inherits the mapping at the same address, which
    // lets the parent predict the address the child will log.
    static void* const page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return page == MAP_FAILED ? nullptr : static_cast<volatile int*>(page);
}

// Writes the address as 0x and lower-case hexadecimal without leading zeros, since the expected
// message is compared as text with what the child logged. The buffer is ample: 2 characters, at
// most 16 digits for a 64-bit address and the final null make 19 of 32.
std::string forbidden_page_text() {
    char text[32];
    std::snprintf(text, sizeof text, "0x%jx", static_cast<std::uintmax_t>(reinterpret_cast<std::uintptr_t>(forbidden_page())));
    return text;
}

// Kept out of line so that it has a stack frame of its own; several tests look for this name in
// the trace.
[[gnu::noinline]] void write_to_forbidden_page() {
    // Both volatiles matter: the outer one hides the pointer's value from the optimizer, the inner
    // one forbids dropping the store although nothing reads it back.
    volatile int* volatile target = forbidden_page();
    *target = 1;
}

// Uses up the stack for certain in optimized builds too. The volatile pad costs at least 512 bytes
// a call, so an 8 MiB stack would last at most 16384 calls. Reading the volatile g_never keeps the
// compiler from proving that the recursion has no end, and adding pad[0] after the inner call
// prevents a tail call that would turn it into a loop.
[[gnu::noinline]] int recurse_forever(int depth) {
    volatile char pad[512];
    pad[0] = static_cast<char>(depth);
    if (g_never) return pad[0];
    return recurse_forever(depth + 1) + pad[0];
}

void overflow_main_stack() { recurse_forever(0); }

// A handler cannot run on a stack that is already full, and an alternate signal stack belongs to a
// single thread. The worker therefore has to prepare itself before it recurses; preparing the main
// thread would not help it.
void overflow_prepared_worker_stack() {
    std::thread worker([] {
        platform::prepare_thread_for_crash_log();
        recurse_forever(0);
    });
    worker.join();
}

// Throws from a named function outside the lambda, so that the trace has a recognizable frame to
// check.
[[gnu::noinline]] void throw_in_worker() { throw std::runtime_error("worker lost its footing"); }

void throw_from_worker_thread() {
    // An exception that leaves a thread's function ends in std::terminate, so the join is not
    // expected to return. It keeps the main thread waiting meanwhile; destroying a joinable thread
    // would call std::terminate by itself and blur which failure was tested.
    std::thread worker([] { throw_in_worker(); });
    worker.join();
}

[[gnu::noinline]] void call_terminate() { std::terminate(); }

[[gnu::noinline]] void call_abort() { std::abort(); }

// The signal is a template parameter rather than an argument so that each instance is a plain
// function without parameters, as the fault pointers of the case tables require.
template <int Signal>
[[gnu::noinline]] void raise_signal() {
    std::raise(Signal);
    asm volatile("" ::: "memory");  // keeps this frame on the stack (no tail call)
}

// The constant just below finds the fatal_error call by counting two lines back from itself.
// Adding or removing a line between the call and the constant makes the expected log position
// wrong; lines added above the call do no harm.
[[gnu::noinline]] void raise_fatal_on_main() {
    app::fatal_error("catalogue index out of range");
}
constexpr unsigned kMainFatalLine = __LINE__ - 2;

// A FatalError that nobody catches ends the program through std::terminate.
void fatal_error_escapes() noexcept { raise_fatal_on_main(); }

// Plays a worker that survives its error: fatal_error throws, and the handler turns the exception
// into text. The constant after the function counts five lines back to the call, so the number of
// lines from the call to that constant must stay as it is.
[[gnu::noinline]] std::string decode_worker_body() {
    try {
        app::fatal_error("decode invariant broken");
    } catch (const app::FatalError& e) {
        return std::string("caught: ") + e.what();
    }
}
constexpr unsigned kWorkerFatalLine = __LINE__ - 5;

// ---- Reading the log -------------------------------------------------------------------------

struct Frame {
    std::string function;  // "  N: name"
    std::string location;  // "             at file:line", or empty
};

// One parsed "panic" entry. The intervals are in the unit of file_time_in_parent, and the
// description runs from "panicked at" to the last message line, joined by line feeds with none at
// the end.
struct Entry {
    std::uint64_t intervals = 0;
    std::string description;
    std::vector<Frame> frames;
};

// Splits at line feeds and keeps empty lines, which parse_log needs to see where an entry ends.
// "a\n\nb\n" gives "a", "" and "b": a final line feed adds no empty line, while a last line
// without one is still returned.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines.push_back(text.substr(start, nl - start));
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Parses the whole log; any line out of place fails the test.
std::vector<Entry> parse_log(const std::string& text) {
    static const std::regex header(R"(=== panic at SystemTime \{ intervals: ([0-9]+) \} ===)");
    static const std::regex frame_line(R"(  [0-9]+: .+)");
    std::vector<Entry> entries;
    const auto lines = split_lines(text);
    // The fatal ASSERT macros need a function returning void, so this parser records failures
    // without stopping and returns the entries read so far.
    EXPECT_TRUE(text.empty() || text.back() == '\n') << "log does not end with a line feed";
    std::size_t i = 0;
    while (i < lines.size()) {
        std::smatch m;
        if (!std::regex_match(lines[i], m, header)) {
            ADD_FAILURE() << "expected an entry header at line " << i + 1 << ": " << lines[i];
            return entries;
        }
        Entry entry;
        entry.intervals = std::stoull(m[1].str());
        ++i;
        // Searching backwards from position 0 can match at the very start alone, which makes this
        // a "starts with" test.
        if (i >= lines.size() || lines[i].rfind("panicked at ", 0) != 0) {
            ADD_FAILURE() << "expected \"panicked at\" at line " << i + 1;
            return entries;
        }
        entry.description = lines[i++];
        // A message may span several lines; it goes on until a numbered frame or an empty line.
        while (i < lines.size() && !std::regex_match(lines[i], frame_line) && !lines[i].empty()) {
            entry.description += "\n" + lines[i++];
        }
        // The location line is optional, as a frame without known source has none. When present,
        // it belongs to the frame just read.
        while (i < lines.size() && std::regex_match(lines[i], frame_line)) {
            Frame frame{lines[i++], ""};
            if (i < lines.size() && lines[i].rfind("             at ", 0) == 0) frame.location = lines[i++];
            entry.frames.push_back(frame);
        }
        if (i < lines.size() && lines[i] == "  ...") ++i;  // a cut trace
        if (i >= lines.size() || !lines[i].empty()) {
            ADD_FAILURE() << "expected the empty line that ends an entry at line " << i + 1;
            return entries;
        }
        ++i;
        entries.push_back(entry);
    }
    return entries;
}

std::uint64_t file_time_in_parent() {
    using namespace std::chrono;
    auto since_1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    // Converts to 100-nanosecond units counted from 1601, the Windows file time. The constant is
    // the distance from 1601 to 1970, 11644473600 seconds times 10000000, so one second after the
    // 1970 epoch gives 116444736010000000.
    return static_cast<std::uint64_t>(since_1970 / 100) + 116444736000000000ULL;
}

// A frame naming `function` that is placed in this file.
bool has_frame_in_this_file(const Entry& entry, const std::string& function) {
    // Name and file must match in the same frame. The name is searched as a part, because the
    // trace prints it with its namespaces and parameters.
    for (const Frame& f : entry.frames) {
        if (f.function.find(function) != std::string::npos &&
            f.location.find("crash_log_linux_test.cpp:") != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::string trace_text(const Entry& entry) {
    std::string text;
    for (const Frame& f : entry.frames) text += f.function + "\n" + (f.location.empty() ? "" : f.location + "\n");
    return text;
}

std::string this_file_at(unsigned line) { return std::string(__FILE__) + ":" + std::to_string(line) + ":"; }

// ---- Cases -----------------------------------------------------------------------------------

struct FaultCase {
    const char* name;
    void (*fault)();
    int signal;                // the signal that must end the child
    std::string where;         // the description's start after "panicked at "
    std::string message;       // the description's message line
    std::string function;      // a function of this file the trace must name
};

const std::vector<FaultCase>& fault_cases() {
    // Built once, in the parent, before the first case forks. Calling forbidden_page_text here
    // maps the page in time for the children to inherit it. The overflow cases stop at "address
    // 0x", as the address where a stack runs out is not known beforehand.
    static const std::vector<FaultCase> cases = {
        {"segmentation fault", write_to_forbidden_page, SIGSEGV, "<signal>:0:0:",
         "fatal signal SIGSEGV (segmentation fault) at address " + forbidden_page_text(), "write_to_forbidden_page"},
        {"stack overflow on the main thread", overflow_main_stack, SIGSEGV, "<signal>:0:0:",
         "fatal signal SIGSEGV (segmentation fault) at address 0x", "recurse_forever"},
        {"stack overflow on a prepared worker", overflow_prepared_worker_stack, SIGSEGV, "<signal>:0:0:",
         "fatal signal SIGSEGV (segmentation fault) at address 0x", "recurse_forever"},
        {"uncaught exception in a thread", throw_from_worker_thread, SIGABRT, "<uncaught exception>:0:0:",
         "uncaught exception of type std::runtime_error: worker lost its footing", "throw_in_worker"},
        {"std::terminate", call_terminate, SIGABRT, "<terminate>:0:0:",
         "std::terminate called without an active exception", "call_terminate"},
        {"abort", call_abort, SIGABRT, "<signal>:0:0:", "fatal signal SIGABRT (abort)", "call_abort"},
        {"raised SIGFPE", raise_signal<SIGFPE>, SIGFPE, "<signal>:0:0:",
         "fatal signal SIGFPE (arithmetic exception)", "raise_signal"},
        {"raised SIGBUS", raise_signal<SIGBUS>, SIGBUS, "<signal>:0:0:", "fatal signal SIGBUS (bus error)",
         "raise_signal"},
        {"raised SIGILL", raise_signal<SIGILL>, SIGILL, "<signal>:0:0:",
         "fatal signal SIGILL (illegal instruction)", "raise_signal"},
        // Logged once by fatal_error, not a second time when it escapes.
        {"uncaught fatal_error", fatal_error_escapes, SIGABRT, this_file_at(kMainFatalLine),
         "catalogue index out of range", "raise_fatal_on_main"},
    };
    return cases;
}

void check_fault_case(const FaultCase& c) {
    TempDir dir;
    const auto log = dir / "state/vistrelo/crash.log";
    // Neither folder level may exist yet; otherwise finding the log later would not prove that
    // both were created.
    ASSERT_FALSE(std::filesystem::exists(log.parent_path().parent_path()));

    // The two clock readings enclose the child's whole life, so the logged time must fall between
    // them, bounds included.
    const std::uint64_t before = file_time_in_parent();
    auto outcome = run_child(dir.path(), [&] {
        app::install_crash_log(log);
        c.fault();
    });
    const std::uint64_t after = file_time_in_parent();

    // Reporting must not change how the process ends: the child still dies of the expected signal.
    EXPECT_EQ(outcome.signal, c.signal) << describe(outcome);
    auto entries = parse_log(read_file(log));
    // Exactly one entry matters for the cases that pass through std::terminate: the abort that
    // follows raises SIGABRT, which must not be logged again.
    ASSERT_EQ(entries.size(), 1u) << read_file(log);
    const Entry& e = entries[0];
    EXPECT_GE(e.intervals, before);
    EXPECT_LE(e.intervals, after);
    EXPECT_EQ(e.description.rfind("panicked at " + c.where, 0), 0u) << e.description;
    // The message has to begin right after the position's last colon and line feed. Its end is
    // left open, which lets an unpredictable address follow.
    EXPECT_NE(e.description.find(":\n" + c.message), std::string::npos) << e.description;
    EXPECT_TRUE(has_frame_in_this_file(e, c.function)) << trace_text(e);
    // The echo on standard error is the description itself.
    EXPECT_NE(outcome.err.find(e.description + "\n"), std::string::npos) << outcome.err;
}

TEST(CrashLog, EachFatalFaultAppendsOneEntryAndCreatesTheFolder) {
    // A fatal assertion in the helper leaves the helper alone, so the remaining cases still run,
    // each in a fresh folder.
    for (const FaultCase& c : fault_cases()) {
        SCOPED_TRACE(c.name);
        check_fault_case(c);
    }
}

TEST(CrashLog, SignalTraceStartsAtTheFaultingFunction) {
    TempDir dir;
    const auto log = dir / "crash.log";
    auto outcome = run_child(dir.path(), [&] {
        app::install_crash_log(log);
        write_to_forbidden_page();
    });
    EXPECT_EQ(outcome.signal, SIGSEGV) << describe(outcome);
    auto entries = parse_log(read_file(log));
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_FALSE(entries[0].frames.empty());
    // Frame 0 must be the function that faulted, with no frame of the handler or of signal
    // delivery above it.
    EXPECT_NE(entries[0].frames[0].function.find("  0: app_crash_log_test::(anonymous namespace)::write_to_forbidden_page()"),
              std::string::npos)
        << trace_text(entries[0]);
}

TEST(CrashLog, TwoSuccessiveFaultsLeaveTwoEntriesOldestFirst) {
    TempDir dir;
    const auto log = dir / "vistrelo/crash.log";
    auto first = run_child(dir.path(), [&] {
        app::install_crash_log(log);
        write_to_forbidden_page();
    });
    // The second child gets the same path, so it meets an existing folder and log and must append
    // rather than replace.
    auto second = run_child(dir.path(), [&] {
        app::install_crash_log(log);
        call_abort();
    });
    EXPECT_EQ(first.signal, SIGSEGV) << describe(first);
    EXPECT_EQ(second.signal, SIGABRT) << describe(second);

    auto entries = parse_log(read_file(log));
    ASSERT_EQ(entries.size(), 2u) << read_file(log);
    EXPECT_NE(entries[0].description.find("SIGSEGV"), std::string::npos);
    EXPECT_NE(entries[1].description.find("SIGABRT"), std::string::npos);
    EXPECT_LE(entries[0].intervals, entries[1].intervals);
}

TEST(CrashLog, ReadOnlyLogStillEchoesAndTheFaultKeepsItsCourse) {
    TempDir dir;
    const auto log = dir.write("vistrelo/crash.log", "earlier entry\n");
    ASSERT_EQ(::chmod(log.c_str(), 0444), 0);

    auto outcome = run_child(dir.path(), [&] {
        // The handler is installed before any privileges are dropped. The order after that is
        // fixed: groups, then group, then user, because once the user has changed the process may
        // no longer change its groups. Should a step fail, the child exits with 120, and the
        // signal check below fails instead of testing as root.
        app::install_crash_log(log);
        // Root writes read-only files anyway: become an ordinary user first.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(120);
        }
        write_to_forbidden_page();
    });

    EXPECT_EQ(outcome.signal, SIGSEGV) << describe(outcome);
    EXPECT_NE(outcome.err.find("panicked at <signal>:0:0:\nfatal signal SIGSEGV (segmentation fault)"),
              std::string::npos)
        << outcome.err;
    // The earlier content must survive unchanged, neither truncated nor extended.
    EXPECT_EQ(read_file(log), "earlier entry\n");
}

TEST(CrashLog, FatalErrorsCaughtByAWorkerAreLoggedAndTheProcessGoesOn) {
    TempDir dir;
    const auto log = dir / "vistrelo/crash.log";
    auto outcome = run_child(dir.path(), [&] {
        app::install_crash_log(log);
        std::string results;
        // Two failing photos in a row: the second error is logged too.
        std::thread worker([&] { results = decode_worker_body() + ", " + decode_worker_body(); });
        // The join comes before the read of results, which the worker writes through a reference.
        worker.join();
        std::printf("%s; still running\n", results.c_str());
    });

    EXPECT_TRUE(outcome.exited && outcome.exit_code == 0) << describe(outcome);
    EXPECT_EQ(outcome.out, "caught: decode invariant broken, caught: decode invariant broken; still running\n");
    auto entries = parse_log(read_file(log));
    // Two entries although both errors were caught: the logging belongs to raising the error, not
    // to the end of the process.
    ASSERT_EQ(entries.size(), 2u) << read_file(log);
    // Both errors come from the same call, so file, line, column and message agree.
    EXPECT_EQ(entries[0].description, entries[1].description);
    const Entry& e = entries[0];
    // "panicked at FILE:LINE:COLUMN:\nMESSAGE", the column being that of the call.
    const std::string start = "panicked at " + this_file_at(kWorkerFatalLine);
    const std::string end = ":\ndecode invariant broken";
    // Guards the subtractions below, which are unsigned and would wrap around on a shorter
    // description; being strictly longer also leaves room for a column.
    ASSERT_GT(e.description.size(), start.size() + end.size()) << e.description;
    EXPECT_EQ(e.description.substr(0, start.size()), start);
    EXPECT_EQ(e.description.substr(e.description.size() - end.size()), end);
    // The column is what remains between the known start and end. With a start of "panicked at
    // F:40:", the description "panicked at F:40:9:\ndecode invariant broken" leaves "9".
    const std::string column = e.description.substr(start.size(), e.description.size() - start.size() - end.size());
    EXPECT_TRUE(std::regex_match(column, std::regex("[1-9][0-9]*"))) << e.description;
    ASSERT_FALSE(e.frames.empty());
    // The trace starts where the error was raised.
    EXPECT_NE(e.frames[0].function.find("decode_worker_body"), std::string::npos) << trace_text(e);
    // Drops the final colon of the expected position, so a frame location that stops at the line
    // number matches too.
    EXPECT_NE(e.frames[0].location.find(this_file_at(kWorkerFatalLine).substr(0, this_file_at(kWorkerFatalLine).size() - 1)),
              std::string::npos)
        << trace_text(e);
    EXPECT_NE(outcome.err.find(e.description + "\n"), std::string::npos) << outcome.err;
}

TEST(CrashLog, ExceptionsCaughtByWorkersAreWarningsInTheLog) {
    TempDir dir;
    const auto log = dir / "vistrelo/crash.log";
    auto outcome = run_child(dir.path(), [&] {
        app::install_crash_log(log);
        const work::ImageLoader throwing = [](const std::filesystem::path&) -> work::ImageLoader::result_type {
            throw std::runtime_error("reader lost its footing");
        };
        // The loader's exception must come back as the text alternative of the result; if it held
        // an image instead, std::get would throw and the child would not reach its message.
        const auto result = work::load_guarded(throwing, "/shoot/IMG_1.JPG");
        std::printf("%s; still running\n", std::get<std::string>(result).c_str());
    });

    EXPECT_TRUE(outcome.exited && outcome.exit_code == 0) << describe(outcome);
    // The caller gets the general text, while the exception's own message goes to the log and
    // standard error.
    EXPECT_EQ(outcome.out, std::string(work::decode_panic_text()) + "; still running\n");
    // Matched as raw text, since parse_log accepts "panic" headers and would reject this "warning"
    // one. A warning also has no "panicked at" line and no trace.
    const std::string text = read_file(log);
    EXPECT_TRUE(std::regex_search(text, std::regex("^=== warning at SystemTime \\{ intervals: [0-9]+ \\} ===\n"
                                                   "decoding /shoot/IMG_1\\.JPG: reader lost its footing\n\n$")))
        << text;
    EXPECT_NE(outcome.err.find("warning: decoding /shoot/IMG_1.JPG: reader lost its footing\n"), std::string::npos)
        << outcome.err;
}

// ---- A fault while reporting ------------------------------------------------------------------

void announce_callback() {
    // Uses write directly because this runs while a fatal signal is being handled, where buffered
    // output could deadlock or be lost when the process dies. Subtracting 1 leaves out the final
    // null, so 17 bytes are sent.
    static const char text[] = "callback entered\n";
    [[maybe_unused]] auto n = ::write(2, text, sizeof text - 1);
}

// Announces itself before faulting, so that the parent can count how many times the callback was
// entered.
void callback_that_segfaults(const platform::FatalInfo&) {
    announce_callback();
    write_to_forbidden_page();
}

void callback_that_aborts(const platform::FatalInfo&) {
    announce_callback();
    std::abort();
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    // Moves on by one character after a match, so overlapping matches count too: "aa" is found
    // twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(CrashHook, AFaultInsideTheReportEndsTheProcessWithoutRecursing) {
    struct Case {
        const char* name;
        void (*fault)();
        platform::FatalCallback callback;
        int signal;  // the second fault's
    };
    const Case cases[] = {
        {"SIGFPE, then a segmentation fault", raise_signal<SIGFPE>, callback_that_segfaults, SIGSEGV},
        {"segmentation fault, then abort", write_to_forbidden_page, callback_that_aborts, SIGABRT},
        {"uncaught exception, then a segmentation fault", throw_from_worker_thread, callback_that_segfaults,
         SIGSEGV},
        {"std::terminate, then abort", call_terminate, callback_that_aborts, SIGABRT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto outcome = run_child(dir.path(), [&] {
            // Installs the hook directly with the failing callback, leaving the crash log out of
            // this test.
            platform::install_crash_hook(c.callback);
            c.fault();
        });
        // The process ends by the fault raised inside the callback, not by the one that started
        // the report.
        EXPECT_EQ(outcome.signal, c.signal) << describe(outcome);
        // Exactly once: zero would mean that the report never began, two that the second fault
        // entered it again.
        EXPECT_EQ(count_of(outcome.err, "callback entered"), 1u) << outcome.err;
    }
}

// ---- Where the log lies ------------------------------------------------------------------------

TEST(CrashLogPath, LiesInTheStateFolderOrTheCurrentFolder) {
    {
        // The other variables are left as the environment has them, so LOCALAPPDATA must win over
        // them, on Linux too.
        testing_support::ScopedEnv local("LOCALAPPDATA", "/data/profile");
        EXPECT_EQ(app::crash_log_path(), std::filesystem::path("/data/profile/vistrelo/crash.log"));
    }
    {
        // With null for all three variables the path falls back to the current folder. Paths
        // compare by their elements, so the leading "./" is part of what is expected.
        testing_support::ScopedEnv local("LOCALAPPDATA", nullptr);
        testing_support::ScopedEnv state("XDG_STATE_HOME", nullptr);
        testing_support::ScopedEnv home("HOME", nullptr);
        EXPECT_EQ(app::crash_log_path(), std::filesystem::path("./vistrelo/crash.log"));
    }
}

}  // namespace

}  // namespace app_crash_log_test
