// Fatal-error hook on Windows: an unhandled-exception filter for the processor's faults, the C
// runtime's SIGABRT for abort(), and std::set_terminate. Traces are walked with the unwind
// tables of the x64 code (RtlVirtualUnwind) and named from the executable's own COFF symbol
// table, read once: GCC's debug information is DWARF, which the system's symbol libraries
// cannot read, so no file and line are shown.
//
// Everything reachable from the filter avoids the heap, the C runtime's streams and locks:
// output goes through WriteFile from stack buffers, the symbol table is looked up without
// allocating, and names are demangled by the runtime's callback demangler.
#include "platform/crash_hook.hpp"

#include "platform/win32_windows.hpp"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <thread>
#include <cstring>
#include <vector>

#include "platform/fatal_report.hpp"

namespace platform {

namespace {

using fatal_report::kMaxFrames;
using fatal_report::put_function;
using fatal_report::StackText;

std::atomic<FatalCallback> g_callback{nullptr};

// Per thread, in the system's thread-local slots (MinGW's thread_local may allocate on a
// thread's first use): whether the thread is reporting, and the context of the fault it
// reports.
const DWORD g_reporting_slot = ::TlsAlloc();
const DWORD g_fault_context_slot = ::TlsAlloc();

bool reporting() { return g_reporting_slot != TLS_OUT_OF_INDEXES && ::TlsGetValue(g_reporting_slot) != nullptr; }

void set_reporting(bool on) {
    if (g_reporting_slot != TLS_OUT_OF_INDEXES) ::TlsSetValue(g_reporting_slot, on ? reinterpret_cast<void*>(1) : nullptr);
}

const CONTEXT* fault_context() {
    return g_fault_context_slot == TLS_OUT_OF_INDEXES ? nullptr
                                                      : static_cast<const CONTEXT*>(::TlsGetValue(g_fault_context_slot));
}

// Stack kept for the filter after a stack overflow: room for the exception dispatch, the
// trace's walk and the demangler's work arrays.
constexpr ULONG kStackGuarantee = 128 * 1024;

// The exception codes of the processor's faults and the runtime's fatal errors.
const char* exception_name(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION: return "EXCEPTION_ACCESS_VIOLATION (access violation)";
        case EXCEPTION_STACK_OVERFLOW: return "EXCEPTION_STACK_OVERFLOW (stack overflow)";
        case EXCEPTION_ILLEGAL_INSTRUCTION: return "EXCEPTION_ILLEGAL_INSTRUCTION (illegal instruction)";
        case EXCEPTION_PRIV_INSTRUCTION: return "EXCEPTION_PRIV_INSTRUCTION (privileged instruction)";
        case EXCEPTION_INT_DIVIDE_BY_ZERO: return "EXCEPTION_INT_DIVIDE_BY_ZERO (integer division by zero)";
        case EXCEPTION_INT_OVERFLOW: return "EXCEPTION_INT_OVERFLOW (integer overflow)";
        case EXCEPTION_FLT_DIVIDE_BY_ZERO: return "EXCEPTION_FLT_DIVIDE_BY_ZERO (floating-point division by zero)";
        case EXCEPTION_FLT_INVALID_OPERATION: return "EXCEPTION_FLT_INVALID_OPERATION (invalid floating-point operation)";
        case EXCEPTION_FLT_OVERFLOW: return "EXCEPTION_FLT_OVERFLOW (floating-point overflow)";
        case EXCEPTION_FLT_UNDERFLOW: return "EXCEPTION_FLT_UNDERFLOW (floating-point underflow)";
        case EXCEPTION_FLT_INEXACT_RESULT: return "EXCEPTION_FLT_INEXACT_RESULT (inexact floating-point result)";
        case EXCEPTION_FLT_DENORMAL_OPERAND: return "EXCEPTION_FLT_DENORMAL_OPERAND (denormal floating-point operand)";
        case EXCEPTION_FLT_STACK_CHECK: return "EXCEPTION_FLT_STACK_CHECK (floating-point stack check)";
        case EXCEPTION_DATATYPE_MISALIGNMENT: return "EXCEPTION_DATATYPE_MISALIGNMENT (misaligned data)";
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED (array bounds exceeded)";
        case EXCEPTION_IN_PAGE_ERROR: return "EXCEPTION_IN_PAGE_ERROR (page could not be read in)";
        case EXCEPTION_BREAKPOINT: return "EXCEPTION_BREAKPOINT (breakpoint)";
        case EXCEPTION_NONCONTINUABLE_EXCEPTION: return "EXCEPTION_NONCONTINUABLE_EXCEPTION (non-continuable exception)";
        case EXCEPTION_INVALID_DISPOSITION: return "EXCEPTION_INVALID_DISPOSITION (invalid disposition)";
        case STATUS_HEAP_CORRUPTION: return "STATUS_HEAP_CORRUPTION (heap corruption)";
        default: return nullptr;
    }
}

void describe_exception(StackText<200>& message, const EXCEPTION_RECORD& record) {
    message.add("fatal exception ");
    if (const char* name = exception_name(record.ExceptionCode)) {
        message.add(name);
    } else {
        message.add("code ");
        message.add_hex(record.ExceptionCode);
    }
    // An access violation says what was tried where.
    if ((record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION || record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR) &&
        record.NumberParameters >= 2) {
        const ULONG_PTR what = record.ExceptionInformation[0];
        message.add(what == 0 ? " reading" : what == 1 ? " writing" : what == 8 ? " executing" : " at");
        message.add(" address ");
        message.add_hex(record.ExceptionInformation[1]);
    }
}

// GCC's C++ exceptions travel as these codes; the runtime deals with them (an uncaught one
// ends in std::terminate).
bool is_cxx_exception(DWORD code) {
    return code == 0x20474343 /* "GCC " throw */ || code == 0x21474343 /* unwind */ ||
           code == 0x22474343 /* cross-frame jump */;
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    // A fault while reporting, or a C++ exception: no report of ours; the system ends the process.
    if (reporting() || is_cxx_exception(record.ExceptionCode)) return EXCEPTION_CONTINUE_SEARCH;
    set_reporting(true);
    if (FatalCallback callback = g_callback.load()) {
        StackText<200> message;
        describe_exception(message, record);
        FatalInfo fatal;
        fatal.file = "<exception>";
        fatal.message = message.data;
        fatal.kind = FatalKind::signal;
        fatal.signal_number = static_cast<int>(record.ExceptionCode);
        fatal.trace_from = reinterpret_cast<std::uintptr_t>(record.ExceptionAddress);
        if (g_fault_context_slot != TLS_OUT_OF_INDEXES) ::TlsSetValue(g_fault_context_slot, pointers->ContextRecord);
        callback(fatal);
    }
    // The fault takes its ordinary course: the system's error reporting, then the end of the
    // process with the exception's code.
    return EXCEPTION_CONTINUE_SEARCH;
}

// abort() raises SIGABRT in the C runtime, which then ends the process with exit code 3.
void on_abort_signal(int sig) {
    if (reporting()) return;
    set_reporting(true);
    if (FatalCallback callback = g_callback.load()) {
        FatalInfo fatal;
        fatal.file = "<signal>";
        fatal.message = "fatal signal SIGABRT (abort)";
        fatal.kind = FatalKind::signal;
        fatal.signal_number = sig;
        fatal.trace_from = trace_anchor(1);  // the runtime's raise, called by abort
        callback(fatal);
    }
}

[[noreturn]] void on_terminate() {
    if (!reporting()) {
        set_reporting(true);
        if (FatalCallback callback = g_callback.load()) fatal_report::report_terminate(callback);
    }
    // The thread stays marked: the abort that follows is not reported again.
    std::abort();
}

// ---- Walking the stack ----

// One frame up from `context`; false at the end of the stack or on a frame that cannot be
// read. A function without unwind data is a leaf: its return address is at the stack pointer.
bool unwind_one(CONTEXT& context, ULONG_PTR stack_low, ULONG_PTR stack_high) {
    DWORD64 image_base = 0;
    PRUNTIME_FUNCTION function = ::RtlLookupFunctionEntry(context.Rip, &image_base, nullptr);
    if (function) {
        void* handler_data = nullptr;
        DWORD64 establisher = 0;
        ::RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, context.Rip, function, &context, &handler_data,
                           &establisher, nullptr);
    } else {
        if (context.Rsp < stack_low || context.Rsp + sizeof(DWORD64) > stack_high) return false;
        context.Rip = *reinterpret_cast<const DWORD64*>(context.Rsp);
        context.Rsp += sizeof(DWORD64);
    }
    return context.Rip != 0 && context.Rsp >= stack_low && context.Rsp <= stack_high;
}

// The program counters of the frames from `start` outwards (the first is start's own).
int walk(const CONTEXT& start, std::uintptr_t* pcs, int max) {
    ULONG_PTR low = 0, high = 0;
    ::GetCurrentThreadStackLimits(&low, &high);
    CONTEXT context = start;
    int n = 0;
    while (n < max) {
        pcs[n++] = static_cast<std::uintptr_t>(context.Rip);
        if (!unwind_one(context, low, high)) break;
    }
    return n;
}

// The frames of the caller of this function outwards.
[[gnu::noinline]] int walk_here(std::uintptr_t* pcs, int max) {
    CONTEXT context;
    ::RtlCaptureContext(&context);
    int n = walk(context, pcs, max);
    if (n == 0) return 0;
    // The first frame is this function's own.
    std::memmove(pcs, pcs + 1, static_cast<std::size_t>(n - 1) * sizeof *pcs);
    return n - 1;
}

// ---- The executable's symbol table ----

struct Symbol {
    std::uint32_t rva;
    std::uint32_t name;  // offset in SymbolTable::names
};

struct SymbolTable {
    std::uintptr_t image_base = 0;
    std::uintptr_t image_size = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> code;  // [begin, end) RVAs of code sections
    std::vector<Symbol> symbols;                                // by RVA
    std::vector<char> names;
};

std::atomic<const SymbolTable*> g_symbols{nullptr};
// Set by prepare_stack_traces: frames can be walked; names come once g_symbols is loaded.
std::atomic<bool> g_traces_prepared{false};

bool read_at(HANDLE file, std::uint64_t offset, void* data, std::size_t size) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) return false;
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        if (!::ReadFile(file, bytes, want, &got, nullptr) || got == 0) return false;
        bytes += got;
        size -= got;
    }
    return true;
}

// The function symbols of the running executable: its headers are mapped, its symbol table
// (which the loader does not map) is read from the file.
const SymbolTable* load_symbols() {
    auto* table = new SymbolTable;
    auto* base = reinterpret_cast<const unsigned char*>(::GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (!base || dos->e_magic != IMAGE_DOS_SIGNATURE) return table;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) return table;
    table->image_base = reinterpret_cast<std::uintptr_t>(base);
    table->image_size = nt->OptionalHeader.SizeOfImage;
    const IMAGE_FILE_HEADER& header = nt->FileHeader;
    const IMAGE_SECTION_HEADER* sections = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < header.NumberOfSections; ++i) {
        if (sections[i].Characteristics & (IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE))
            table->code.emplace_back(sections[i].VirtualAddress, sections[i].VirtualAddress + sections[i].Misc.VirtualSize);
    }
    if (header.PointerToSymbolTable == 0 || header.NumberOfSymbols == 0) return table;  // stripped

    std::vector<wchar_t> path(32768);
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) return table;
    HANDLE file = ::CreateFileW(path.data(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return table;

    // Records of 18 bytes, then the string table, which starts with its own size.
    constexpr std::size_t kRecord = 18;
    std::vector<unsigned char> records(static_cast<std::size_t>(header.NumberOfSymbols) * kRecord);
    std::uint32_t strings_size = 0;
    const std::uint64_t strings_at = header.PointerToSymbolTable + static_cast<std::uint64_t>(records.size());
    bool ok = read_at(file, header.PointerToSymbolTable, records.data(), records.size()) &&
              read_at(file, strings_at, &strings_size, sizeof strings_size);
    if (ok && strings_size >= 4) {
        table->names.resize(strings_size);
        ok = read_at(file, strings_at + 4, table->names.data() + 4, strings_size - 4);
    }
    ::CloseHandle(file);
    if (!ok) {
        table->names.clear();
        return table;
    }
    if (table->names.empty()) table->names.resize(4);
    table->names.push_back('\0');  // a string table cut short still ends its last name

    for (std::size_t i = 0; i < header.NumberOfSymbols; ++i) {
        const unsigned char* r = records.data() + i * kRecord;
        std::uint32_t value = 0;
        std::int16_t section = 0;
        std::memcpy(&value, r + 8, 4);
        std::memcpy(&section, r + 12, 2);
        const unsigned char storage_class = r[16];
        const unsigned char aux = r[17];
        i += aux;
        // Global and file-static symbols of a code section; section and file names start with '.'.
        if (section <= 0 || section > header.NumberOfSections ||
            (storage_class != IMAGE_SYM_CLASS_EXTERNAL && storage_class != IMAGE_SYM_CLASS_STATIC))
            continue;
        const IMAGE_SECTION_HEADER& s = sections[section - 1];
        if (!(s.Characteristics & (IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE))) continue;
        std::uint32_t name = 0;
        std::uint32_t zeros = 0;
        std::memcpy(&zeros, r, 4);
        if (zeros == 0) {
            std::memcpy(&name, r + 4, 4);
            if (name < 4 || name >= table->names.size()) continue;
        } else {
            // A short name, up to 8 bytes in the record itself.
            name = static_cast<std::uint32_t>(table->names.size());
            const auto* text = reinterpret_cast<const char*>(r);
            table->names.insert(table->names.end(), text, text + strnlen(text, 8));
            table->names.push_back('\0');
        }
        if (table->names[name] == '.' || table->names[name] == '\0') continue;
        table->symbols.push_back({s.VirtualAddress + value, name});
    }
    std::sort(table->symbols.begin(), table->symbols.end(),
              [](const Symbol& a, const Symbol& b) { return a.rva < b.rva; });
    return table;
}

// The name of the function holding `pc`, or nullptr outside the executable's code.
const char* function_at(std::uintptr_t pc) {
    const SymbolTable* table = g_symbols.load(std::memory_order_acquire);
    if (!table || pc < table->image_base || pc - table->image_base >= table->image_size) return nullptr;
    const auto rva = static_cast<std::uint32_t>(pc - table->image_base);
    const auto section = std::find_if(table->code.begin(), table->code.end(),
                                      [rva](const auto& range) { return rva >= range.first && rva < range.second; });
    if (section == table->code.end()) return nullptr;
    auto it = std::upper_bound(table->symbols.begin(), table->symbols.end(), rva,
                               [](std::uint32_t value, const Symbol& s) { return value < s.rva; });
    if (it == table->symbols.begin()) return nullptr;
    --it;
    if (it->rva < section->first) return nullptr;  // the nearest symbol is in another section
    return table->names.data() + it->name;
}

void write_frames(FatalOutput& out, const std::uintptr_t* pcs, int count, bool first_is_fault) {
    for (int i = 0; i < count; ++i) {
        out.put("  ");
        out.put_number(static_cast<std::uint64_t>(i));
        out.put(": ");
        // A return address is the instruction after the call: look up the call itself.
        const std::uintptr_t pc = (i == 0 && first_is_fault) ? pcs[i] : pcs[i] - 1;
        if (const char* name = function_at(pc)) {
            put_function(out, name);
        } else {
            out.put("<unknown> ");
            out.put_hex(pcs[i]);
        }
        out.put("\n");
    }
}

void write_all(int handle, const char* data, std::size_t size) {
    HANDLE os = handle == stderr_handle ? ::GetStdHandle(STD_ERROR_HANDLE)
                                        : reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle));
    if (!os || os == INVALID_HANDLE_VALUE) return;
    while (size > 0) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20));
        if (!::WriteFile(os, data, chunk, &written, nullptr) || written == 0) return;
        data += written;
        size -= written;
    }
}

// UTF-8 to UTF-16 into a fixed buffer; false when it does not fit or is not text.
template <std::size_t N>
bool to_wide(const char* text, wchar_t (&out)[N]) {
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text, -1, out, static_cast<int>(N));
    return n > 0;
}

}  // namespace

// ---- Hook ------------------------------------------------------------------------------------

void install_crash_hook(FatalCallback callback) {
    g_callback.store(callback);
    prepare_thread_for_crash_log();
    std::set_terminate(on_terminate);
    std::signal(SIGABRT, on_abort_signal);
    ::SetUnhandledExceptionFilter(on_unhandled_exception);
}

void prepare_thread_for_crash_log() {
    ULONG size = kStackGuarantee;
    ::SetThreadStackGuarantee(&size);  // only ever raises the guarantee
}

FatalReportGuard::FatalReportGuard() : entered_(!reporting()) { set_reporting(true); }

FatalReportGuard::~FatalReportGuard() {
    if (entered_) set_reporting(false);
}

// ---- Traces ----------------------------------------------------------------------------------

bool prepare_stack_traces() {
    static const bool started = [] {
        g_traces_prepared.store(true);
        // The symbol table of a large program is megabytes: read on a thread of its own, so
        // that the start does not wait for it.
        try {
            std::thread([] {
                prepare_thread_for_crash_log();
                g_symbols.store(load_symbols(), std::memory_order_release);
            }).detach();
        } catch (...) {
            g_symbols.store(load_symbols(), std::memory_order_release);
        }
        return true;
    }();
    return started;  // frames are walked even when the executable has no symbols
}

namespace {

// Waits (a few seconds at most) until the symbol table is loaded, so that a trace of the first
// moments is named too.
const SymbolTable* wait_for_symbols() {
    for (int i = 0; i < 3000; ++i) {
        if (const SymbolTable* table = g_symbols.load(std::memory_order_acquire)) return table;
        ::Sleep(1);
    }
    return nullptr;
}

}  // namespace

[[gnu::noinline]] std::uintptr_t trace_anchor(int depth) {
    if (!g_traces_prepared.load()) return 0;
    std::uintptr_t pcs[64];
    const int n = walk_here(pcs, 64);  // pcs[0] is this function
    return depth + 1 < n ? pcs[depth + 1] : 0;
}

[[gnu::noinline]] void write_stack_trace(FatalOutput& out, std::uintptr_t from) {
    if (!g_traces_prepared.load()) {
        out.put("  <call stack unavailable>\n");
        return;
    }
    wait_for_symbols();
    std::uintptr_t pcs[kMaxFrames + 1];
    int n = 0;
    bool first_is_fault = false;
    const CONTEXT* fault = fault_context();
    if (from != 0 && fault && static_cast<std::uintptr_t>(fault->Rip) == from) {
        // The fault's own stack, from the faulting instruction (the current one holds the
        // system's exception dispatch above it).
        n = walk(*fault, pcs, kMaxFrames + 1);
        first_is_fault = true;
    } else {
        std::uintptr_t all[4 * kMaxFrames];
        const int total = walk_here(all, 4 * kMaxFrames);
        int skip = 0;
        if (from != 0) {
            const std::uintptr_t* found = std::find(all, all + total, from);
            if (found != all + total) skip = static_cast<int>(found - all);
        }
        n = std::min(total - skip, kMaxFrames + 1);
        std::copy(all + skip, all + skip + n, pcs);
    }
    const bool cut = n > kMaxFrames;
    write_frames(out, pcs, std::min(n, kMaxFrames), first_is_fault);
    if (cut) out.put("  ...\n");
}

// ---- Output ----------------------------------------------------------------------------------

void FatalOutput::flush() {
    if (used_ > 0 && handle_ >= 0) write_all(handle_, buffer_, used_);
    used_ = 0;
}

void create_parent_folders(const char* file_path) {
    wchar_t path[4096];
    if (!to_wide(file_path, path)) return;  // the file could not be opened anyway
    wchar_t* last = nullptr;
    for (wchar_t* p = path; *p; ++p) {
        if (*p == L'\\' || *p == L'/') last = p;
    }
    if (!last || last == path) return;
    *last = L'\0';
    // Each folder from the top; those that exist (and a drive or share name) refuse quietly.
    for (wchar_t* p = path + 1; *p; ++p) {
        if ((*p != L'\\' && *p != L'/') || p[-1] == L'\\' || p[-1] == L'/') continue;
        const wchar_t separator = *p;
        *p = L'\0';
        ::CreateDirectoryW(path, nullptr);
        *p = separator;
    }
    ::CreateDirectoryW(path, nullptr);
}

int open_for_append(const char* path) {
    wchar_t wide[4096];
    if (!to_wide(path, wide)) return -1;
    // Append access only: every write lands at the end, even with another writer.
    HANDLE file = ::CreateFileW(wide, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    // Kernel handles fit in 32 bits (so that 32-bit processes can share them) and are
    // multiples of 4, so they never meet stderr_handle.
    return static_cast<int>(reinterpret_cast<std::intptr_t>(file));
}

void close_file(int handle) {
    if (handle >= 0 && handle != stderr_handle) ::CloseHandle(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle)));
}

std::uint64_t file_time_now() {
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    return (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

}  // namespace platform
