// Fatal-error hook on Linux: std::set_terminate plus sigaction handlers for the fatal signals,
// run on an alternate signal stack; symbolised traces through libbacktrace.
//
// Everything reachable from the signal handler avoids malloc, stdio and locks: output goes
// through write(2) from stack buffers, libbacktrace allocates with mmap and tolerates signal
// handlers, and names are demangled by the runtime's callback demangler, which works on the
// stack only.
#include "platform/crash_hook.hpp"

#include <backtrace.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/fatal_report.hpp"

namespace platform {

namespace {

using fatal_report::is_mangled;
using fatal_report::kMaxDemangledInput;
using fatal_report::kMaxFrames;
using fatal_report::put_function;
using fatal_report::StackText;

std::atomic<FatalCallback> g_callback{nullptr};
std::atomic<backtrace_state*> g_trace_state{nullptr};
// Set once the symbol and line tables of the program are loaded.
std::atomic<bool> g_trace_tables_loaded{false};
std::atomic<bool> g_trace_tables_wanted{false};

// Set while this thread reports a fatal error. Plain TLS of the executable: reading it from a
// signal handler neither allocates nor locks.
thread_local volatile sig_atomic_t t_reporting = 0;

constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGILL, SIGFPE};

// Alternate stack size: room for libbacktrace's DWARF lookups and the demangler's work arrays.
constexpr std::size_t kAltStackSize = 256 * 1024;
const char* signal_name(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV (segmentation fault)";
        case SIGABRT: return "SIGABRT (abort)";
        case SIGBUS: return "SIGBUS (bus error)";
        case SIGILL: return "SIGILL (illegal instruction)";
        case SIGFPE: return "SIGFPE (arithmetic exception)";
        default: return "(unknown signal)";
    }
}

void write_all(int handle, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(handle, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Gives up the handler for `sig` and lets the signal take its default action on this thread.
[[noreturn]] void die_by_default(int sig) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    // The signal is blocked while its handler runs: send it again and let it through.
    ::raise(sig);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::_exit(128 + sig);  // not reached: the default action of every fatal signal ends the process
}

std::uintptr_t interrupted_pc(void* context) {
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.pc);
#else
    (void)context;
    return 0;
#endif
}

void on_fatal_signal(int sig, siginfo_t* info, void* context) {
    if (t_reporting) die_by_default(sig);  // a fault while reporting: no second report
    t_reporting = 1;
    if (FatalCallback callback = g_callback.load()) {
        int saved_errno = errno;
        StackText<160> message;
        message.add("fatal signal ");
        message.add(signal_name(sig));
        // Faults found by the processor carry the address; signals sent by a process do not.
        if (info && info->si_code > 0 && info->si_code != SI_KERNEL && sig != SIGABRT) {
            message.add(" at address ");
            message.add_hex(reinterpret_cast<std::uintptr_t>(info->si_addr));
        }
        FatalInfo fatal;
        fatal.file = "<signal>";
        fatal.message = message.data;
        fatal.kind = FatalKind::signal;
        fatal.signal_number = sig;
        fatal.trace_from = interrupted_pc(context);
        callback(fatal);
        errno = saved_errno;
    }
    die_by_default(sig);
}

[[noreturn]] void on_terminate() {
    if (!t_reporting) {
        t_reporting = 1;
        if (FatalCallback callback = g_callback.load()) fatal_report::report_terminate(callback);
    }
    // Already reported: the abort that follows must not be reported as a signal again.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGABRT, &dfl, nullptr);
    std::abort();
}

// Released when its thread ends.
struct AltStack {
    void* mapping = nullptr;
    std::size_t mapping_size = 0;
    ~AltStack() {
        if (!mapping) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        ::munmap(mapping, mapping_size);
    }
};

thread_local AltStack t_alt_stack;

// ---- libbacktrace callbacks ----

void ignore_trace_error(void*, const char*, int) {}

int stop_at_first_frame(void*, std::uintptr_t, const char*, int, const char*) { return 1; }

struct AnchorSearch {
    int wanted;
    std::uintptr_t pc = 0;
};

int take_anchor(void* data, std::uintptr_t pc) {
    auto* search = static_cast<AnchorSearch*>(data);
    if (search->wanted-- > 0) return 0;
    search->pc = pc;
    return 1;
}

struct FrameSearch {
    std::uintptr_t pc;
    int index = 0;
    int found = -1;
};

int find_frame(void* data, std::uintptr_t pc) {
    auto* search = static_cast<FrameSearch*>(data);
    if (pc == search->pc) {
        search->found = search->index;
        return 1;
    }
    return ++search->index >= 4 * kMaxFrames ? 1 : 0;
}

template <std::size_t N>
void copy_text(char (&to)[N], const char* from) {
    std::size_t n = std::min(std::strlen(from), N - 1);
    std::memcpy(to, from, n);
    to[n] = '\0';
}

// One frame as libbacktrace reported it. Its strings are copied: they need not outlive the
// callback.
struct PendingFrame {
    bool present = false;
    std::uintptr_t pc = 0;
    int lineno = 0;
    bool has_file = false;
    bool has_function = false;
    char file[512];
    char function[kMaxDemangledInput + 1];
};

struct TraceWriter {
    FatalOutput* out = nullptr;
    backtrace_state* state = nullptr;
    int frames = 0;
    bool cut = false;
    bool named = false;  // set by put_symbol
    PendingFrame pending;
};

void put_symbol(void* data, std::uintptr_t, const char* symname, std::uintptr_t, std::uintptr_t) {
    auto* writer = static_cast<TraceWriter*>(data);
    // A plain C name adds nothing to the name from the debug information.
    if (!symname || (writer->pending.has_function && !is_mangled(symname))) return;
    put_function(*writer->out, symname);
    writer->named = true;
}

// `outermost`: no inlined frame follows at the same program counter, so this frame is the
// real function whose symbol covers the pc. The symbol table then gives its full C++ name,
// where the debug information may hold only the short one ("operator()", "TestBody").
void emit_frame(TraceWriter& writer, bool outermost) {
    PendingFrame& frame = writer.pending;
    FatalOutput& out = *writer.out;
    out.put("  ");
    out.put_number(static_cast<std::uint64_t>(writer.frames++));
    out.put(": ");
    writer.named = false;
    if (outermost && !(frame.has_function && is_mangled(frame.function))) {
        backtrace_syminfo(writer.state, frame.pc, put_symbol, ignore_trace_error, &writer);
    }
    if (!writer.named) {
        if (frame.has_function) {
            put_function(out, frame.function);
        } else {
            out.put("<unknown> ");
            out.put_hex(frame.pc);
        }
    }
    out.put("\n");
    if (frame.has_file) {
        out.put("             at ");
        out.put(frame.file);
        out.put(":");
        out.put_number(static_cast<std::uint64_t>(frame.lineno > 0 ? frame.lineno : 0));
        out.put("\n");
    }
    frame.present = false;
}

// libbacktrace reports the inlined frames of a pc first, then the function holding them; a
// frame is written once the next one shows which of the two it was.
int write_frame(void* data, std::uintptr_t pc, const char* filename, int lineno, const char* function) {
    auto* writer = static_cast<TraceWriter*>(data);
    if (writer->pending.present) emit_frame(*writer, false);
    PendingFrame& frame = writer->pending;
    frame.present = true;
    frame.pc = pc;
    frame.lineno = lineno;
    frame.has_file = filename != nullptr;
    if (filename) copy_text(frame.file, filename);
    frame.has_function = function != nullptr && *function != '\0';
    if (frame.has_function) copy_text(frame.function, function);
    return 0;
}

void ignore_frame_error(void* data, const char*, int) {
    // No line information for this pc: it is written with what the symbol table knows.
    static_cast<TraceWriter*>(data)->pending.present = false;
}

// One physical frame of the stack, with the frames inlined into it.
int write_pc(void* data, std::uintptr_t pc) {
    auto* writer = static_cast<TraceWriter*>(data);
    if (pc == UINTPTR_MAX) return 0;  // the unwinder's end-of-stack marker (pc 0, less one)
    if (writer->frames >= kMaxFrames) {
        writer->cut = true;
        return 1;
    }
    writer->pending.present = false;
    const int before = writer->frames;
    backtrace_pcinfo(writer->state, pc, write_frame, ignore_frame_error, writer);
    if (writer->pending.present) {
        emit_frame(*writer, true);
    } else if (writer->frames == before) {
        PendingFrame& frame = writer->pending;
        frame.pc = pc;
        frame.has_file = false;
        frame.has_function = false;
        emit_frame(*writer, true);
    }
    return 0;
}

void write_trace_error(void* data, const char* msg, int) {
    auto* writer = static_cast<TraceWriter*>(data);
    writer->out->put("  <trace incomplete: ");
    writer->out->put(msg ? msg : "unknown error");
    writer->out->put(">\n");
}

}  // namespace

// ---- Hook ------------------------------------------------------------------------------------

void install_crash_hook(FatalCallback callback) {
    g_callback.store(callback);
    prepare_thread_for_crash_log();
    std::set_terminate(on_terminate);

    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // A second fatal signal on the same thread during the report is held back, so a fault
    // inside the handler ends the process with its default action.
    sigemptyset(&action.sa_mask);
    for (int sig : kFatalSignals) sigaddset(&action.sa_mask, sig);
    for (int sig : kFatalSignals) ::sigaction(sig, &action, nullptr);
}

void prepare_thread_for_crash_log() {
    if (t_alt_stack.mapping) return;
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;  // has one

    const std::size_t guard = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t size = kAltStackSize + guard;
    void* mapping = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) return;
    // A guard page below the stack: an overflow of the handler faults instead of corrupting memory.
    ::mprotect(mapping, guard, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(mapping) + guard;
    stack.ss_size = kAltStackSize;
    if (::sigaltstack(&stack, nullptr) != 0) {
        ::munmap(mapping, size);
        return;
    }
    t_alt_stack.mapping = mapping;
    t_alt_stack.mapping_size = size;
}

FatalReportGuard::FatalReportGuard() : entered_(t_reporting == 0) { t_reporting = 1; }

FatalReportGuard::~FatalReportGuard() {
    if (entered_) t_reporting = 0;
}

// ---- Traces ----------------------------------------------------------------------------------

bool prepare_stack_traces() {
    static backtrace_state* const state = [] {
        backtrace_state* s = backtrace_create_state(nullptr, /*threaded=*/1, ignore_trace_error, nullptr);
        g_trace_state.store(s);
        if (!s) {
            g_trace_tables_loaded.store(true);
            return s;
        }
        // Symbolise one frame: this loads the symbol and line tables of the program and its
        // libraries, so a trace taken later does not open or map any file. With the debug
        // information that is a good part of a second, which the start would wait for: a
        // thread does it two seconds later, when the window stands (while it reads them it
        // holds the loader's lock, so it must not run while the window system loads its
        // libraries), or at once when a trace is wanted first.
        std::thread([s] {
            prepare_thread_for_crash_log();
            for (int i = 0; i < 200 && !g_trace_tables_wanted.load(); ++i) {
                struct timespec pause {0, 10000000};
                ::nanosleep(&pause, nullptr);
            }
            backtrace_full(s, 0, stop_at_first_frame, ignore_trace_error, nullptr);
            g_trace_tables_loaded.store(true);
        }).detach();
        return s;
    }();
    return state != nullptr;
}

namespace {

// Waits (a few seconds at most, with sleeps a signal handler may make) until the symbol
// tables are loaded, so that a trace of the first moments is symbolised too.
void wait_for_trace_tables() {
    g_trace_tables_wanted.store(true);
    for (int i = 0; i < 3000 && !g_trace_tables_loaded.load(); ++i) {
        struct timespec pause {0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
}

}  // namespace

[[gnu::noinline]] std::uintptr_t trace_anchor(int depth) {
    backtrace_state* state = g_trace_state.load();
    if (!state) return 0;
    AnchorSearch search{depth + 1};  // frame 0 is this function
    backtrace_simple(state, 0, take_anchor, ignore_trace_error, &search);
    return search.pc;
}

[[gnu::noinline]] void write_stack_trace(FatalOutput& out, std::uintptr_t from) {
    backtrace_state* state = g_trace_state.load();
    if (!state) {
        out.put("  <call stack unavailable>\n");
        return;
    }
    wait_for_trace_tables();
    // Both walks start in this function, so a frame's index in the first is its skip count
    // in the second. When the frame is not found the whole stack is shown.
    int skip = 0;
    if (from != 0) {
        FrameSearch search{from};
        backtrace_simple(state, 0, find_frame, ignore_trace_error, &search);
        if (search.found >= 0) skip = search.found;
    }
    TraceWriter writer;
    writer.out = &out;
    writer.state = state;
    backtrace_simple(state, skip, write_pc, write_trace_error, &writer);
    if (writer.cut) out.put("  ...\n");
}

// ---- Output ----------------------------------------------------------------------------------

void FatalOutput::flush() {
    if (used_ > 0 && handle_ >= 0) write_all(handle_, buffer_, used_);
    used_ = 0;
}

void create_parent_folders(const char* file_path) {
    char path[4096];
    std::size_t length = std::strlen(file_path);
    if (length >= sizeof path) return;  // the file could not be opened anyway
    std::memcpy(path, file_path, length + 1);
    char* last = std::strrchr(path, '/');
    if (!last || last == path) return;
    *last = '\0';
    for (char* p = path + 1; *p; ++p) {
        if (*p != '/' || p[-1] == '/') continue;
        *p = '\0';
        ::mkdir(path, 0777);
        *p = '/';
    }
    ::mkdir(path, 0777);
}

int open_for_append(const char* path) {
    int handle;
    do {
        handle = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    } while (handle < 0 && errno == EINTR);
    return handle;
}

void close_file(int handle) {
    if (handle >= 0) ::close(handle);
}

std::uint64_t file_time_now() {
    constexpr std::uint64_t kSecondsFrom1601To1970 = 11644473600ULL;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec < 0) return 0;
    return (static_cast<std::uint64_t>(now.tv_sec) + kSecondsFrom1601To1970) * 10000000ULL +
           static_cast<std::uint64_t>(now.tv_nsec) / 100;
}

}  // namespace platform
