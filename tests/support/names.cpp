/*
 * Decodes UTF-8 by hand to tell text from other bytes and to build paths from either. One strict
 * decoder serves both the check and the Windows conversion, so they agree on what is well-formed.
 * Its callers step by the length it returns and must handle 0 themselves, or their loops would not
 * advance.
 */
#include "support/names.hpp"

#include <cstdint>
#include <string>

namespace testing_support {

namespace {

// The length of the well-formed UTF-8 sequence at `i` (its code point in `code`), or 0.
std::size_t sequence_at(std::string_view bytes, std::size_t i, std::uint32_t& code) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
    const std::uint8_t b = byte(i);
    const std::size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    // Checked before the loop below, which reads up to length - 1 bytes further on.
    if (length == 0 || i + length > bytes.size()) return 0;
    code = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms, values past U+10FFFF and surrogates: C0 80 decodes to 0, below the
    // 0x80 that two bytes need.
    if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

bool is_utf8(std::string_view bytes) {
    std::uint32_t code = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = sequence_at(bytes, i, code);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::filesystem::path utf8_path(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::filesystem::path not_text_path(std::string_view bytes) {
#ifdef _WIN32
    std::wstring out;
    std::uint32_t code = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = sequence_at(bytes, i, code);
        if (length == 0) {
            // Only bytes from 0x80 up come here: 0xFF gives U+DCFF. Stepping one byte lets the
            // next start a sequence.
            out += static_cast<wchar_t>(0xDC00 + static_cast<std::uint8_t>(bytes[i]));
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            // Above U+FFFF a surrogate pair is needed: U+1F600 leaves 0xF600, giving D83D then
            // DE00.
            out += static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
            out += static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            out += static_cast<wchar_t>(code);
        }
        i += length;
    }
    return std::filesystem::path(out);
#else
    return std::filesystem::path(std::string(bytes));
#endif
}

bool name_can_hold(std::string_view bytes) { return kNamesAreBytes || is_utf8(bytes); }

}  // namespace testing_support
