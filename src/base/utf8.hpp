#pragma once
// UTF-8 checks and white-space trimming for text read from files.
#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// One UTF-8 sequence read at a position.
struct Utf8Char {
    char32_t cp;      // U+FFFD when the sequence is ill formed
    std::size_t len;  // bytes taken: for an ill-formed sequence its longest well-formed prefix, at least 1
    bool valid;
};

// The sequence starting at `i` (below `s.size()`).
Utf8Char decode_utf8_at(std::string_view s, std::size_t i);

// Appends the UTF-8 form of a code point (at most U+10FFFF).
void append_utf8(std::string& out, char32_t cp);

// Well-formed UTF-8: no stray continuation bytes, no over-long forms, no surrogates, nothing
// above U+10FFFF, no sequence cut short.
bool valid_utf8(std::string_view s);

// White space as Unicode defines it (the White_Space property).
bool is_unicode_space(char32_t c);

// `s` without the Unicode white space at both ends. Bytes that do not form valid UTF-8 are
// never taken for white space.
std::string_view trim_unicode_space(std::string_view s);

// `s` with every ill-formed byte sequence replaced by U+FFFD, so that the result is valid UTF-8.
std::string to_valid_utf8(std::string_view s);

// The same with one U+FFFD for each maximal ill-formed part (a cut-off sequence gives one
// replacement, not one per byte).
std::string to_valid_utf8_by_parts(std::string_view s);

// A text that may not be valid UTF-8 (a file name) in a valid UTF-8 form it can be read back
// from: each byte outside a well-formed sequence becomes U+0000 and its two lower-case hex
// digits. Valid UTF-8 comes out unchanged, byte for byte; no file name holds U+0000, so no
// other name has the escaped form.
std::string escape_ill_formed_utf8(std::string_view s);

// The bytes `escape_ill_formed_utf8` was given. A U+0000 not followed by two lower-case hex
// digits stays as it is.
std::string unescape_ill_formed_utf8(std::string_view s);

}  // namespace base
