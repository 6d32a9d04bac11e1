#pragma once
// Inside the batch rename: its journal. Every photo's names (before, hidden, after), its
// sidecar's fate and its catalogue entry, and how far the rename got. It is rewritten (whole,
// atomically) only before a step that the names on disk would not tell afterwards: the start of
// the second phase, a photo sent back to its old name, a photo sent to a numbered name. So at any
// moment the journal and the names that exist together say where every photo is.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/image_meta.hpp"
#include "transfer/file_ops.hpp"
#include "transfer/rename_plan.hpp"

namespace transfer::renaming {

// Phases: 1 photos going to their hidden names (nothing has its new name yet), 2 photos going to
// their new names, 3 every photo settled (only the catalogue is left to do).
struct Step {
    std::filesystem::path old_name, temp_name, new_name, sidecar_temp;  // file names in the folder
    SidecarMode sidecar = SidecarMode::None;
    model::ImageMeta entry;
    bool moved = false;  // under its hidden name at the end of the first phase
    bool back = false;   // its new name failed: it goes back to its old one
    std::filesystem::path fallback;  // the numbered name it went to when its old one was taken
    std::filesystem::path at;        // where it ended (third phase)
    // The photo's size and modification time when the rename began (a rename keeps both): what
    // tells it among the names of its step while the rename is not settled. Absent in journals
    // of earlier versions.
    bool identity = false;
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    // The step of the photo it is renamed with (an earlier one, which carries their sidecar):
    // it takes the stem that photo ends with.
    std::optional<std::size_t> with;
    // Not journalled: the worker's own bookkeeping.
    std::size_t item = 0;
    std::optional<std::string> error;
};

struct Journal {
    int phase = 1;
    std::vector<Step> steps;
    // The catalogue file as it was when the rename began (see catalog_hash); none in a journal
    // that does not say.
    std::optional<std::string> catalog_hash;
};

// The folder's catalogue file by its content: a hash of its bytes, "none" when there is none,
// "unreadable" when it cannot be read. Every save writes its entries in key order, so a hash that
// differs from the one journalled says that the catalogue was written after the rename began:
// under the new names. The file's identity (device, inode, time) would not do: a card plugged in
// again, or a folder copied away and back, renumbers it although nothing was written.
std::string catalog_hash(const std::filesystem::path& folder);

// The journal's text: its phase and steps, then the steps' catalogue entries keyed by step
// number, written exactly as the catalogue file writes its entries (parse_catalog reads them
// back from the whole text).
std::string journal_text(const Journal& j);

// The journal of a text, or nothing when any part of it is malformed.
std::optional<Journal> parse_journal(std::string_view text);

// The journal of `folder` as its file holds it; nothing when it cannot be read or parsed.
std::optional<Journal> read_journal(const std::filesystem::path& folder);

// Writes the journal whole and flushes the folder's entries: on disk before anything it
// describes is done. An error text, or nothing.
std::optional<std::string> write_journal(const FileOps& ops, const std::filesystem::path& folder, const Journal& j);

}  // namespace transfer::renaming
