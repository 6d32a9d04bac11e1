#pragma once
// A path as the bytes of a narrow string, and back: what a log line, a record of our own or
// a crash hook keeps of it. On POSIX the path's own bytes (which may not be valid UTF-8: kept
// as they are); on Windows the UTF-8 of its UTF-16, a lone surrogate coming out as U+FFFD.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/utf8.hpp"

namespace work {

inline std::string path_bytes(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::wstring& w = path.native();
    std::string out;
    out.reserve(w.size());
    for (std::size_t i = 0; i < w.size(); ++i) {
        const char32_t c = static_cast<char16_t>(w[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < w.size()) {
            const char32_t low = static_cast<char16_t>(w[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                base::append_utf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        base::append_utf8(out, (c >= 0xD800 && c <= 0xDFFF) ? U'\uFFFD' : c);
    }
    return out;
#else
    return path.native();
#endif
}

// The path whose text `path_bytes` gave; on Windows ill-formed UTF-8 reads as U+FFFD.
inline std::filesystem::path path_of_bytes(std::string_view text) {
#ifdef _WIN32
    const std::string valid = base::to_valid_utf8(text);
    return std::filesystem::path(std::u8string(valid.begin(), valid.end()));
#else
    return std::filesystem::path(std::string(text));
#endif
}

}  // namespace work
