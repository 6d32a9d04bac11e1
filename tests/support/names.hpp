#pragma once
// Paths from the tests' text, made alike on every system: a path made from narrow text takes
// the code page on Windows, and names there are UTF-16 rather than bytes.
#include <filesystem>
#include <string_view>

namespace testing_support {

// A path from UTF-8 text.
std::filesystem::path utf8_path(std::string_view utf8);

// A path from text in which bytes that are not well-formed UTF-8 stand for what a name may hold
// that is not text: those very bytes on POSIX, and on Windows a lone surrogate each (U+DC00 plus
// the byte). Either way the program shows each one as U+FFFD.
std::filesystem::path not_text_path(std::string_view bytes);

// Whether the bytes are well-formed UTF-8.
bool is_utf8(std::string_view bytes);

// Whether a name here can hold these very bytes: any on POSIX, UTF-8 text on Windows. A case of
// a table whose name cannot be made is left out there.
bool name_can_hold(std::string_view bytes);

// Whether names are bytes here (POSIX), so that a name's bytes themselves can be other than
// UTF-8; on Windows they are UTF-16 units.
#ifdef _WIN32
inline constexpr bool kNamesAreBytes = false;
#else
inline constexpr bool kNamesAreBytes = true;
#endif

}  // namespace testing_support

// The first line of a test of names whose bytes are not UTF-8, which only POSIX has.
#define NAMES_ARE_BYTES_OR_SKIP()                \
    if (!::testing_support::kNamesAreBytes)      \
    GTEST_SKIP() << "names are UTF-16 on Windows: no name holds bytes that are not UTF-8"
