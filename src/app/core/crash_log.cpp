/*
 * Turns fatal errors and warnings into entries of one file, with their text echoed to standard
 * error. install_crash_log publishes the path through an atomic pointer, then registers the crash
 * hook and the warning sink; before that, entries are dropped and only the echo remains.
 * fatal_error logs first and throws afterwards, which is why the hook passes over an uncaught
 * FatalError. Both kinds of entry go through append_entry, which opens and closes the file each
 * time.
 */
#include "app/core/crash_log.hpp"

#include <atomic>
#include <cstring>

#include "base/log.hpp"
#include "base/os_file.hpp"
#include "platform/folders.hpp"

namespace app {

namespace {

// Owned by the handler for the rest of the run; never freed, since a failing thread may be
// reading it at any moment.
std::atomic<const char*> g_log_path{nullptr};

void crash_log_hook_shim(const platform::FatalInfo& info) { crash_log_hook(info); }

void put_description(platform::FatalOutput& out, const platform::FatalInfo& info) {
    out.put("panicked at ");
    out.put(info.file ? info.file : "<unknown>");
    out.put(":");
    out.put_number(info.line);
    out.put(":");
    out.put_number(info.column);
    out.put(":");
    if (info.message && *info.message) {
        out.put("\n");
        out.put(info.message);
    }
}

// Appends one entry to the installed log: "=== {kind} at SystemTime { intervals: N } ===", then
// what `body` writes. Allocates nothing, so it may run inside a signal handler.
template <class Body>
void append_entry(const char* kind, const Body& body) noexcept {
    // Null until install_crash_log has run. The entry is then dropped without a report, as it is
    // when the file cannot be opened.
    const char* path = g_log_path.load();
    if (!path) return;
    platform::create_parent_folders(path);
    int file = platform::open_for_append(path);
    if (file < 0) return;
    {
        platform::FatalOutput out(file);
        out.put("=== ");
        out.put(kind);
        out.put(" at SystemTime { intervals: ");
        out.put_number(platform::file_time_now());
        out.put(" } ===\n");
        body(out);
    }
    platform::close_file(file);
}

}  // namespace

std::filesystem::path crash_log_path() {
    std::filesystem::path base = platform::state_base_dir().value_or(".");
    return base / "vistrelo" / "crash.log";
}

void install_crash_log(const std::filesystem::path& path) {
    const std::string text = base::os::name_bytes(path);
    char* owned = new char[text.size() + 1];
    std::memcpy(owned, text.c_str(), text.size() + 1);
    // Stored before the hooks are installed, so that the first failure they report already finds
    // its path.
    g_log_path.store(owned);
    platform::install_crash_hook(crash_log_hook_shim);
    base::set_warning_sink(crash_log_warning);

    // Comes last, so that a failure here is logged through the path stored above.
    if (!platform::prepare_stack_traces()) fatal_error("call-stack capture could not be switched on");
}

void crash_log_hook(const platform::FatalInfo& info) noexcept {
    // fatal_error logged this one before throwing it.
    if (info.kind == platform::FatalKind::uncaught_exception &&
        dynamic_cast<const FatalError*>(info.exception) != nullptr) {
        return;
    }

    append_entry("panic", [&](platform::FatalOutput& out) {
        put_description(out, info);
        out.put("\n");
        platform::write_stack_trace(out, info.trace_from);
        out.put("\n");
    });

    // Reached even when no log could be written; the stack trace goes to the file alone.
    platform::FatalOutput err(platform::stderr_handle);
    put_description(err, info);
    err.put("\n");
}

void crash_log_warning(std::string_view message) noexcept {
    append_entry("warning", [&](platform::FatalOutput& out) {
        out.put(message);
        out.put("\n\n");
    });
    platform::FatalOutput err(platform::stderr_handle);
    err.put("warning: ");
    err.put(message);
    err.put("\n");
}

// Not inlined, so that it keeps a stack frame of its own and the count given to trace_anchor leads
// to the raising function.
[[gnu::noinline]] void fatal_error(const char* message, std::source_location where) {
    if (!message) message = "";
    {
        // The inner scope ends the guard before the throw. When it is not entered, the report is
        // skipped but the exception is still thrown.
        platform::FatalReportGuard guard;
        if (guard.entered()) {
            platform::FatalInfo info;
            info.file = where.file_name();
            info.line = where.line();
            info.column = where.column();
            info.message = message;
            info.kind = platform::FatalKind::fatal_error;
            info.trace_from = platform::trace_anchor(1);  // starts at the raising function
            crash_log_hook(info);
        }
    }
    throw FatalError(message);
}

}  // namespace app
