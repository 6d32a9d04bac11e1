#pragma once
// The thumbnail disk cache: every thumbnail made is kept as a small JPEG under a cache folder
// that the caller hands in (the per-user cache folder: "vistrelo"/"v3" below it), keyed by the
// photo's path, and read back while the path names the very file it was made from, unchanged:
// each entry records that file's device, inode, size and modification time, and a lookup that
// does not match all four is a miss. Entries are never pruned.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "decoder/decode.hpp"

namespace decoder {

inline constexpr std::uint32_t kThumbnailEdge = 384;
inline constexpr int kThumbnailQuality = 85;

// SipHash with `c` compression and `d` finalisation rounds over `data`, keys k0 and k1.
std::uint64_t siphash(std::span<const std::uint8_t> data, std::uint64_t k0, std::uint64_t k1, int c, int d);
// SipHash-1-3 with both keys zero.
std::uint64_t siphash13(std::span<const std::uint8_t> data);

// How a path becomes the text its key is hashed from.
struct CacheKeyRules {
    bool fold_case = false;               // file names ignore case: full Unicode lower-casing
    bool backslash_is_separator = false;  // backslashes become forward slashes
};
// The rules of this platform: on Linux names are case-sensitive and a backslash is a character of
// a name, so the path's bytes are taken as they are.
CacheKeyRules native_cache_key_rules();

// The bytes the key of `photo` is hashed from (before the closing 0xFF byte). Without case
// folding, the path's own bytes; with it, its text (U+FFFD for what is not valid UTF-8) in lower
// case.
std::string cache_key_text(const std::filesystem::path& photo, const CacheKeyRules& rules);
// SipHash-1-3 (keys zero) of the key text followed by one byte 0xFF, as 16 lower-case hex digits.
std::string cache_key(const std::filesystem::path& photo, const CacheKeyRules& rules = native_cache_key_rules());

// <cache base>/vistrelo/v3/<first two key digits>/<key>_<file name>.jpg ("img" for a path without
// a file name or whose name is not valid UTF-8); none when there is no cache base folder.
// Touches no file.
std::optional<std::filesystem::path> thumbnail_cache_path(const std::filesystem::path& photo,
                                                          const std::optional<std::filesystem::path>& cache_base);

// The photo's thumbnail (RGBA, at most 384 pixels on its long edge): the cache file when it was
// made from the file the path names now and decodes without even a warning; otherwise
// decode_photo in its small mode fitted into 384 × 384 with the tent filter, then stored in the
// cache (through a temporary file renamed into place) unless the file changed while it was
// decoded. Cache problems only ever fall back to decoding; the error returned is decode_photo's.
// Without a cache base folder, always decodes.
ImageResult load_thumbnail(const std::filesystem::path& photo, const std::optional<std::filesystem::path>& cache_base);

}  // namespace decoder
