#pragma once
// UTF-8 checks and white-space trimming for text read from files.
#include <string>
#include <string_view>

namespace base {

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

}  // namespace base
