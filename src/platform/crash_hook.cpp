// What the crash hooks of both systems share: the output buffer's text, the names of a trace
// and the report of std::terminate.
#include "platform/crash_hook.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <string>
#include <typeinfo>

#include "platform/fatal_report.hpp"

// The callback form of the C++ runtime's demangler (libsupc++). Unlike __cxa_demangle it does
// not allocate: its working storage lives on the stack.
extern "C" int __gcclibcxx_demangle_callback(const char* mangled,
                                             void (*callback)(const char*, std::size_t, void*),
                                             void* opaque);

namespace platform {

namespace fatal_report {

namespace {

void put_demangled(const char* text, std::size_t size, void* data) {
    static_cast<FatalOutput*>(data)->put(std::string_view(text, size));
}

std::string type_name(const std::type_info* type) {
    if (!type) return "unknown type";
    int status = 0;
    char* plain = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    std::string name = (status == 0 && plain) ? plain : type->name();
    std::free(plain);
    return name;
}

}  // namespace

bool is_mangled(const char* name) { return name[0] == '_' && name[1] == 'Z'; }

void put_function(FatalOutput& out, const char* name) {
    std::size_t length = std::strlen(name);
    if (is_mangled(name) && length <= kMaxDemangledInput &&
        __gcclibcxx_demangle_callback(name, put_demangled, &out) == 0) {
        return;
    }
    out.put(std::string_view(name, length));
}

[[gnu::noinline]] void report_terminate(FatalCallback callback) {
    FatalInfo fatal;
    // Start the trace at whoever called the terminate handler (the runtime's terminate path,
    // above the throw or the std::terminate call).
    fatal.trace_from = trace_anchor(2);
    try {
        std::exception_ptr current = std::current_exception();
        if (!current) {
            fatal.file = "<terminate>";
            fatal.message = "std::terminate called without an active exception";
            fatal.kind = FatalKind::terminate;
            callback(fatal);
            return;
        }
        fatal.file = "<uncaught exception>";
        fatal.kind = FatalKind::uncaught_exception;
        std::string message = "uncaught exception of type " + type_name(abi::__cxa_current_exception_type());
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            message += ": ";
            message += e.what();
            fatal.message = message.c_str();
            fatal.exception = &e;
            callback(fatal);
        } catch (...) {
            fatal.message = message.c_str();
            callback(fatal);
        }
    } catch (...) {
        // Out of memory while describing the exception: report without the details.
        fatal.file = "<uncaught exception>";
        fatal.message = "uncaught exception";
        fatal.kind = FatalKind::uncaught_exception;
        fatal.exception = nullptr;
        callback(fatal);
    }
}

}  // namespace fatal_report

void FatalOutput::put(std::string_view text) {
    if (text.size() > sizeof buffer_ - used_) {
        flush();
        if (text.size() > sizeof buffer_) {
            // Too long for the buffer: written through it in pieces.
            while (!text.empty()) {
                const std::size_t n = std::min(text.size(), sizeof buffer_);
                std::memcpy(buffer_, text.data(), n);
                used_ = n;
                flush();
                text.remove_prefix(n);
            }
            return;
        }
    }
    std::memcpy(buffer_ + used_, text.data(), text.size());
    used_ += text.size();
}

void FatalOutput::put_number(std::uint64_t value) {
    char digits[20];
    std::size_t n = sizeof digits;
    do {
        digits[--n] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    put(std::string_view(digits + n, sizeof digits - n));
}

void FatalOutput::put_hex(std::uintptr_t value) {
    fatal_report::StackText<24> text;
    text.add_hex(value);
    put(std::string_view(text.data, text.size));
}

}  // namespace platform
