/*
 * Decodes, checks, trims and repairs UTF-8 held in byte strings. The byte ranges are known only to
 * decode_utf8_at; checking, trimming, replacing and escaping all go through it, directly or by way
 * of decode_at, and move on by the length it gives. They differ in what an ill-formed sequence
 * leads to: a refusal, an end to trimming, a replacement character or hex digits. No state is kept
 * between calls.
 */
#include "base/utf8.hpp"

#include <cstddef>

namespace base {

Utf8Char decode_utf8_at(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    char32_t v;
    // C0 and C1 could only start over-long forms, and F5 upwards only values past U+10FFFF, so
    // they end in the one-byte error together with stray continuation bytes.
    if (b0 >= 0xC2 && b0 <= 0xDF) len = 2, v = b0 & 0x1F;
    else if (b0 >= 0xE0 && b0 <= 0xEF) len = 3, v = b0 & 0x0F;
    else if (b0 >= 0xF0 && b0 <= 0xF4) len = 4, v = b0 & 0x07;
    else return {0xFFFD, 1, false};
    // Only the second byte's range depends on the lead: E0 80 and F0 80 would begin over-long
    // forms, ED A0 a surrogate, F4 90 a value above U+10FFFF.
    if (b0 == 0xE0) lo = 0xA0;
    else if (b0 == 0xED) hi = 0x9F;
    else if (b0 == 0xF0) lo = 0x90;
    else if (b0 == 0xF4) hi = 0x8F;
    for (std::size_t k = 1; k < len; ++k) {
        if (i + k >= s.size()) return {0xFFFD, k, false};
        const auto b = static_cast<unsigned char>(s[i + k]);
        // The offending byte is not counted, so the caller meets it next: E2 41 gives length 1,
        // and 41 is then read as the letter A.
        if (b < lo || b > hi) return {0xFFFD, k, false};
        lo = 0x80;
        hi = 0xBF;
        // For E2 82 AC, v goes from 2 to 0x82 to 0x20AC.
        v = (v << 6) | (b & 0x3F);
    }
    return {v, len, true};
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // U+00E9 becomes C3 A9: 0xC0 | 3, then 0x80 | 0x29.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {

// Length of the well-formed sequence starting at `i` and its code point, or 0 when the bytes
// there do not form one.
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& cp) {
    const Utf8Char c = decode_utf8_at(s, i);
    if (!c.valid) return 0;
    cp = c.cp;
    return c.len;
}

}  // namespace

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    char32_t cp;
    while (i < s.size()) {
        std::size_t n = decode_at(s, i, cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim_unicode_space(std::string_view s) {
    char32_t cp;
    while (!s.empty()) {
        std::size_t n = decode_at(s, 0, cp);
        if (n == 0 || !is_unicode_space(cp)) break;
        s.remove_prefix(n);
    }
    while (!s.empty()) {
        // The last code point starts at most three bytes before the end.
        std::size_t start = s.size() - 1;
        while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        std::size_t n = decode_at(s, start, cp);
        // A sequence that stops short of the end has stray bytes after it, as in 20 80, where the
        // space covers one byte of two; nothing is trimmed then.
        if (n == 0 || start + n != s.size() || !is_unicode_space(cp)) break;
        s.remove_suffix(n);
    }
    return s;
}

std::string to_valid_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    char32_t cp;
    while (i < s.size()) {
        std::size_t n = decode_at(s, i, cp);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Moves one byte only, so E2 82 before a letter gives two replacements here and one in
            // to_valid_utf8_by_parts.
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string to_valid_utf8_by_parts(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const Utf8Char c = decode_utf8_at(s, i);
        if (c.valid) out.append(s.substr(i, c.len));
        else out += "\xEF\xBF\xBD";
        // The length is at least 1 for ill-formed input too, so the loop always advances.
        i += c.len;
    }
    return out;
}

std::string escape_ill_formed_utf8(std::string_view s) {
    constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(s.size());
    char32_t cp;
    for (std::size_t i = 0; i < s.size();) {
        if (const std::size_t n = decode_at(s, i, cp); n != 0) {
            out.append(s.substr(i, n));
            i += n;
            continue;
        }
        const auto b = static_cast<unsigned char>(s[i++]);
        // A stray FF comes out as U+0000 followed by "ff".
        out += '\0';
        out += hex[b >> 4];
        out += hex[b & 0xF];
    }
    return out;
}

std::string unescape_ill_formed_utf8(std::string_view s) {
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\0' && i + 2 < s.size() && digit(s[i + 1]) >= 0 && digit(s[i + 2]) >= 0) {
            out += static_cast<char>(digit(s[i + 1]) * 16 + digit(s[i + 2]));
            // Skips the two digits; the loop's own step passes the U+0000.
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace base
