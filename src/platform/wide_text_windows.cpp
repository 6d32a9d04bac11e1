/*
 * Both conversions call the system function twice, first for the length and then to fill a string
 * of exactly that size. Empty, oversized and failing input all give an empty string.
 */
#include "platform/wide_text_windows.hpp"

#include "platform/win32_windows.hpp"

#include <climits>

namespace platform::wide {

std::wstring from_utf8(std::string_view text) {
    // The system functions take the length as an int and reject zero.
    if (text.empty() || text.size() > INT_MAX) return {};
    const int size = static_cast<int>(text.size());
    // With an explicit length, n counts no terminating null.
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), n);
    return out;
}

std::string to_utf8(std::wstring_view text) {
    if (text.empty() || text.size() > INT_MAX) return {};
    const int size = static_cast<int>(text.size());
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace platform::wide
