#pragma once
// Windows only: text between the program's UTF-8 and the UTF-16 of the Win32 wide functions.
#include <string>
#include <string_view>

namespace platform::wide {

// Ill-formed UTF-8 comes out with U+FFFD in place of each bad sequence.
std::wstring from_utf8(std::string_view text);

// A lone surrogate comes out as U+FFFD.
std::string to_utf8(std::wstring_view text);

}  // namespace platform::wide
