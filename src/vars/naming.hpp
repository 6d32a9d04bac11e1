#pragma once
// The naming-pattern language: literal text with placeholders in braces ("{date}_{seq:4}"),
// expanded for one photo, and the cleaning that makes the result a file or folder name that
// every file system the program writes to accepts (cards and USB disks are FAT or exFAT, so
// the Windows rules apply everywhere).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "info/photo_info.hpp"

namespace vars {

// The input of one expansion; everything is borrowed for the call.
struct NamingContext {
    const std::filesystem::path& path;      // the photo's file as it lies on disk now
    const info::PhotoInfo* info = nullptr;  // its EXIF summary; null when the caller has none
    std::uint32_t seq = 0;                  // the sequence number the caller assigns
    std::uint8_t stars = 0;                 // 0 (unrated) to 5
};

// The pattern with every placeholder whose value is available replaced by that value (passed
// through sanitize_component). Unknown names, missing values, unmatched braces and malformed
// widths stay exactly as written; the literal text is copied unchanged. Never fails, reads no
// file and allocates only the result and the values of placeholders.
std::string expand_pattern(std::string_view pattern, const NamingContext& ctx);

// The text with every character a Windows file-name component may not hold (" * / : < > ? \ |,
// U+0000-U+001F, U+007F-U+009F) turned into "-", and the bidirectional embedding, override and
// isolate controls (U+202A-U+202E, U+2066-U+2069) removed, so that outside text cannot show a
// name in another order than its bytes. A byte sequence that is not UTF-8 also becomes "-", so
// the result is always valid UTF-8.
std::string sanitize_component(std::string_view text);

// The longest a component made by clean_name gets, in bytes: below the 255 of the file systems
// with room for an extension and a " (n)" number added by the callers.
inline constexpr std::size_t kMaxComponentBytes = 200;

// The text made usable as a file or folder name: sanitised, trimmed of white space and of every
// leading and trailing dot (then of white space again), cut to kMaxComponentBytes on a character
// boundary (trimmed once more), and, when its stem (the text before the first dot, without
// trailing blanks) is a Windows device name in any case (CON, PRN, AUX, NUL, COM0-COM9,
// LPT0-LPT9, COM and LPT with a superscript 1-3), given "_" after that stem ("con.x" → "con_.x").
// May be empty; the callers decide what an empty name becomes.
std::string clean_name(std::string_view text);

// True when the name, compared as Windows does, names a device rather than a file.
bool is_reserved_name(std::string_view name);

// The stem of the path's file name as the naming language reads it: the name without its last
// dot and the text after it; a name without a dot, or whose only dot is its first character,
// is its own stem. None when the path has no file name or the stem is not valid UTF-8.
std::optional<std::string> file_stem(const std::filesystem::path& path);

// The extension of the path's file name as written (case kept): the text after its last dot.
// None when there is no file name, no dot, only a leading one, nothing after the dot, or the
// text is not valid UTF-8.
std::optional<std::string> file_extension(const std::filesystem::path& path);

// The name a photo gets from a pattern, never empty: clean_name of the expansion; when that is
// empty, the photo's own stem (file_stem) cleaned the same way; when that is empty too, "photo".
// Never empty, ".", "..", a device name, longer than kMaxComponentBytes, nor holding a
// separator or a control character.
std::string name_for(std::string_view pattern, const NamingContext& ctx);

}  // namespace vars
