// On Linux the test binary defines the C library's file-system functions itself, counts each
// call, and passes it on to the library's own (found with dlsym). Windows has no such
// replacement: there FsCallCount throws, and the tests that count skip first.
#ifdef _WIN32

#include "support/fs_calls.hpp"

#include <stdexcept>

namespace testing_support {
namespace {

[[noreturn]] void not_counted() {
    throw std::logic_error("file-system calls are not counted on Windows (FS_CALLS_COUNTED_OR_SKIP)");
}

}  // namespace

FsCallCount::FsCallCount() { not_counted(); }
FsCallCount::~FsCallCount() = default;
std::size_t FsCallCount::on_this_thread() const { not_counted(); }
std::vector<std::string> FsCallCount::paths_on_this_thread() const { not_counted(); }
std::size_t FsCallCount::elsewhere_for(const std::filesystem::path&) const { not_counted(); }
std::size_t FsCallCount::flushes() const { not_counted(); }

}  // namespace testing_support

#else

#undef _FORTIFY_SOURCE
#include "support/fs_calls.hpp"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <link.h>
#define FS_CALLS_SANITIZED 1
#endif

// The thread sanitizer reports a race while it holds its own locks, and symbolises the report
// with code that stats and opens files through the functions below: an access it watched in
// them would start a second report inside the first, which then waits for ever for those
// locks. Nothing here is watched by it.
#if defined(__SANITIZE_THREAD__)
#define FS_CALLS_UNWATCHED __attribute__((no_sanitize("thread")))
#else
#define FS_CALLS_UNWATCHED
#endif

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>


namespace testing_support {
namespace {

struct Counts {
    std::mutex mutex;
    std::thread::id counting_thread;
    std::vector<std::string> own;
    std::map<std::string, std::size_t> elsewhere;
};

std::atomic<bool> g_counting{false};
std::atomic<std::size_t> g_flushes{0};

Counts& counts() {
    static Counts* c = new Counts;  // never destroyed: calls may come while the process ends
    return *c;
}

// A sanitizer's runtime symbolises its reports with code of its own that opens and stats files
// through these same names, while it holds its locks: its calls pass straight through,
// uncounted, since counting takes a lock and allocates and so could wait for a thread that
// waits for the runtime.
#if defined(FS_CALLS_SANITIZED)
std::uintptr_t g_runtime_begin = 0;  // the runtime's loaded segments, found before main
std::uintptr_t g_runtime_end = 0;

int note_runtime_segments(dl_phdr_info* info, std::size_t, void* base) {
    if (reinterpret_cast<void*>(info->dlpi_addr) != base) return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD) continue;
        const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
        const std::uintptr_t end = begin + segment.p_memsz;
        if (g_runtime_begin == 0 || begin < g_runtime_begin) g_runtime_begin = begin;
        if (end > g_runtime_end) g_runtime_end = end;
    }
    return 1;
}

__attribute__((constructor)) void locate_runtime() {
    Dl_info where{};
    void* runtime_function = ::dlsym(RTLD_DEFAULT, "__sanitizer_print_stack_trace");
    if (runtime_function && ::dladdr(runtime_function, &where) && where.dli_fbase)
        ::dl_iterate_phdr(note_runtime_segments, where.dli_fbase);
}

FS_CALLS_UNWATCHED bool from_runtime(const void* caller) {
    const auto at = reinterpret_cast<std::uintptr_t>(caller);
    return at >= g_runtime_begin && at < g_runtime_end;
}
#else
bool from_runtime(const void*) { return false; }
#endif

// `caller` is the address the replaced function returns to.
FS_CALLS_UNWATCHED void note(const char* path, const void* caller) {
    if (!g_counting.load(std::memory_order_acquire) || from_runtime(caller)) return;
    Counts& c = counts();
    const std::string p = path ? path : "";
    std::lock_guard lock(c.mutex);
    if (std::this_thread::get_id() == c.counting_thread) c.own.push_back(p);
    else ++c.elsewhere[p];
}

// The mode argument of open and openat, there only when the flags create a file.
mode_t mode_of(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

template <class F>
FS_CALLS_UNWATCHED F next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

FsCallCount::FsCallCount() {
    Counts& c = counts();
    {
        std::lock_guard lock(c.mutex);
        c.counting_thread = std::this_thread::get_id();
        c.own.clear();
        c.elsewhere.clear();
    }
    g_flushes.store(0);
    g_counting.store(true, std::memory_order_release);
}

FsCallCount::~FsCallCount() { g_counting.store(false, std::memory_order_release); }

std::size_t FsCallCount::on_this_thread() const {
    std::lock_guard lock(counts().mutex);
    return counts().own.size();
}

std::vector<std::string> FsCallCount::paths_on_this_thread() const {
    std::lock_guard lock(counts().mutex);
    return counts().own;
}

std::size_t FsCallCount::elsewhere_for(const std::filesystem::path& path) const {
    std::lock_guard lock(counts().mutex);
    auto it = counts().elsewhere.find(path.string());
    return it == counts().elsewhere.end() ? 0 : it->second;
}

std::size_t FsCallCount::flushes() const { return g_flushes.load(); }

FS_CALLS_UNWATCHED void note_flush() {
    if (g_counting.load(std::memory_order_acquire)) g_flushes.fetch_add(1);
}

}  // namespace testing_support

using testing_support::next;
using testing_support::note;

// The C library's functions, counted and passed on.
extern "C" {

FS_CALLS_UNWATCHED int stat(const char* path, struct stat* buf) noexcept {
    note(path, __builtin_return_address(0));
    static auto real = next<int (*)(const char*, struct stat*)>("stat");
    return real(path, buf);
}

FS_CALLS_UNWATCHED int lstat(const char* path, struct stat* buf) noexcept {
    note(path, __builtin_return_address(0));
    static auto real = next<int (*)(const char*, struct stat*)>("lstat");
    return real(path, buf);
}

FS_CALLS_UNWATCHED int fstatat(int dir, const char* path, struct stat* buf, int flags) noexcept {
    note(path, __builtin_return_address(0));
    static auto real = next<int (*)(int, const char*, struct stat*, int)>("fstatat");
    return real(dir, path, buf, flags);
}

FS_CALLS_UNWATCHED int statx(int dir, const char* path, int flags, unsigned int mask, struct statx* buf) noexcept {
    note(path, __builtin_return_address(0));
    static auto real = next<int (*)(int, const char*, int, unsigned int, struct statx*)>("statx");
    return real(dir, path, flags, mask, buf);
}

FS_CALLS_UNWATCHED int access(const char* path, int mode) noexcept {
    note(path, __builtin_return_address(0));
    static auto real = next<int (*)(const char*, int)>("access");
    return real(path, mode);
}

FS_CALLS_UNWATCHED int open(const char* path, int flags, ...) {
    note(path, __builtin_return_address(0));
    va_list args;
    va_start(args, flags);
    const mode_t mode = testing_support::mode_of(flags, args);
    va_end(args);
    static auto real = next<int (*)(const char*, int, ...)>("open");
    return real(path, flags, mode);
}

FS_CALLS_UNWATCHED int openat(int dir, const char* path, int flags, ...) {
    note(path, __builtin_return_address(0));
    va_list args;
    va_start(args, flags);
    const mode_t mode = testing_support::mode_of(flags, args);
    va_end(args);
    static auto real = next<int (*)(int, const char*, int, ...)>("openat");
    return real(dir, path, flags, mode);
}

FS_CALLS_UNWATCHED FILE* fopen(const char* path, const char* mode) {
    note(path, __builtin_return_address(0));
    static auto real = next<FILE* (*)(const char*, const char*)>("fopen");
    return real(path, mode);
}

FS_CALLS_UNWATCHED FILE* fopen64(const char* path, const char* mode) {
    note(path, __builtin_return_address(0));
    static auto real = next<FILE* (*)(const char*, const char*)>("fopen64");
    return real(path, mode);
}

FS_CALLS_UNWATCHED int fsync(int fd) {
    testing_support::note_flush();
    static auto real = next<int (*)(int)>("fsync");
    return real(fd);
}

FS_CALLS_UNWATCHED int fdatasync(int fd) {
    testing_support::note_flush();
    static auto real = next<int (*)(int)>("fdatasync");
    return real(fd);
}

FS_CALLS_UNWATCHED DIR* opendir(const char* path) {
    note(path, __builtin_return_address(0));
    static auto real = next<DIR* (*)(const char*)>("opendir");
    return real(path);
}

}  // extern "C"

#endif
