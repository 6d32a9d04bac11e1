#pragma once
// Pieces shared by the journals of the file jobs (rename, move): file names and paths written as
// JSON text (or as their bytes in hex when they are not valid UTF-8) and read back strictly, and
// the journal written whole with the folder's entries flushed.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/strict_json.hpp"
#include "transfer/file_ops.hpp"

namespace transfer::journal {

// A file name or path as JSON: its text (base::json::put_string), or {"hex": …} with its bytes
// when it is not valid UTF-8.
void put_name(std::string& out, const std::filesystem::path& name);

// The member `key` of an object node, or nullptr.
const base::json::Node* member(const base::json::Node& n, std::string_view key);

// What put_name wrote, back as bytes; false when `n` is missing or malformed.
bool read_bytes(const base::json::Node* n, std::string& out);

// One file name of a folder: no separator, not empty, "." or "..".
bool read_name(const base::json::Node* n, std::filesystem::path& out);

// A boolean member: false when `n` is there but not a boolean; a missing one leaves `out`.
bool read_flag(const base::json::Node* n, bool& out);

// Writes `text` whole to `file` (through a temporary file, flushed, renamed) and flushes the
// folder's entries: on disk before anything it describes is done. An error text, or nothing.
// The temporary file of a write cut short describes nothing that was done; it goes with the
// folder's stale temporary files (`remove_stale_parts`).
std::optional<std::string> write(const FileOps& ops, const std::filesystem::path& file, std::string_view text);

// Removes the journal, then flushes the folder's entries.
void remove(const FileOps& ops, const std::filesystem::path& file);

}  // namespace transfer::journal
