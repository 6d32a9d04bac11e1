#pragma once
// Whole-file reads, bounded: a file is read only when it is a regular file (a link to one is
// followed) of at most the size its kind allows. Nothing blocks: a FIFO, a device, a socket or a
// folder in the file's place is refused at once.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace base {

// Upper bounds of the files the program reads, by kind. A file over its bound counts as
// unreadable.
inline constexpr std::size_t kSettingsMaxBytes = std::size_t{1} << 20;    // settings.json, settings.txt
inline constexpr std::size_t kSidecarMaxBytes = std::size_t{4} << 20;     // an XMP sidecar
inline constexpr std::size_t kCatalogMaxBytes = std::size_t{128} << 20;   // .vistrelo.json
inline constexpr std::size_t kJournalMaxBytes = std::size_t{128} << 20;   // a file job's journal or list
inline constexpr std::size_t kCacheEntryMaxBytes = std::size_t{16} << 20; // a thumbnail cache entry

// The file's bytes, or nothing when it is missing, is not a regular file, holds more than
// `max_bytes` or cannot be read. When `why` is given it receives the reason of a failure.
std::optional<std::string> read_whole_file(const std::filesystem::path& p, std::size_t max_bytes,
                                           std::string* why = nullptr);

}  // namespace base
