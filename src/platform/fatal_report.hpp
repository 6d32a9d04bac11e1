#pragma once
// The parts of the crash hooks that do not depend on the system (used by crash_hook_*.cpp).
// Everything here but report_terminate is usable inside a fault handler: nothing allocates.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/crash_hook.hpp"

namespace platform::fatal_report {

// Longer mangled names are written as they are: the demangler's stack use grows with the length.
inline constexpr std::size_t kMaxDemangledInput = 512;
// A runaway recursion can leave far more frames than anyone reads.
inline constexpr int kMaxFrames = 200;

// Fixed-size text assembled without allocating; silently cut when full.
template <std::size_t N>
struct StackText {
    char data[N];
    std::size_t size = 0;
    StackText() { data[0] = '\0'; }
    void add(std::string_view s) {
        std::size_t n = std::min(s.size(), N - 1 - size);
        std::memcpy(data + size, s.data(), n);
        size += n;
        data[size] = '\0';
    }
    void add_hex(std::uintptr_t v) {
        char digits[2 + 2 * sizeof v];
        std::size_t n = sizeof digits;
        do {
            digits[--n] = "0123456789abcdef"[v & 0xf];
            v >>= 4;
        } while (v != 0);
        digits[--n] = 'x';
        digits[--n] = '0';
        add(std::string_view(digits + n, sizeof digits - n));
    }
};

// A C++ symbol name ("_Z...").
bool is_mangled(const char* name);

// Writes a symbol's name, demangled when it is a C++ name of at most kMaxDemangledInput bytes.
void put_function(FatalOutput& out, const char* name);

// Runs the callback for std::terminate (the exception, if any, is still the current one),
// with the trace starting at whoever called the terminate handler that calls this.
void report_terminate(FatalCallback callback);

}  // namespace platform::fatal_report
