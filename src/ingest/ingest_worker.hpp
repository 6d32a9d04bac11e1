#pragma once
// The ingest: every photo of a source (a memory card's DCIM folder or a folder the user chose)
// copied into a tree of dated folders under the destination, named by the naming patterns, with
// an optional second copy under a backup root. The sources are only ever read.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.hpp"
#include "transfer/job.hpp"
#include "transfer/placement.hpp"
#include "vars/naming.hpp"

namespace ingest {

// One ingest, moved into its thread, which owns it.
struct IngestJob {
    base::Sender<transfer::JobProgress> progress;  // one record per file, then the final one
    std::vector<std::filesystem::path> files;      // in the source scan's order
    std::filesystem::path dest_root;
    std::string subfolder_pattern;                 // trimmed; "/" and "\" separate the levels
    std::string name_pattern;                      // trimmed
    std::optional<std::filesystem::path> backup_root;  // none: no backup copy
    std::uint32_t seq_start = 1;                   // the first file's sequence number
    std::shared_ptr<std::atomic<bool>> cancel;     // read before each file; may be null
    transfer::PlaceOptions place;                  // the file operations and thumbnail cache
};

// "copie principale OK, backup échoué : {error}".
std::string backup_failed_text(std::string_view error);

// The folder levels under the root for one photo: the pattern split at every "/" and "\", each
// piece expanded and cleaned, the empty ones dropped; outermost first.
std::vector<std::string> subfolder_levels(std::string_view pattern, const vars::NamingContext& ctx);

// The file name of the copy: the name the pattern gives (never empty), followed by the source's
// extension as written when it has one.
std::string ingest_file_name(std::string_view pattern, const vars::NamingContext& ctx);

// The sequence number of the file at `index`: seq_start + index, held at the largest 32-bit
// value instead of wrapping.
std::uint32_t sequence_number(std::uint32_t seq_start, std::size_t index);

// Thread body: copies each file in turn (verified, never replacing anything; a byte-identical
// copy already under the name or one of its numbered variants is taken as this file's copy, so
// an ingest run again after an interruption adds no duplicates), sends its record, and after
// the last file or a cancel the final record. A failure ends only its own file.
void ingest_worker(IngestJob job);

// Starts ingest_worker on a detached thread of its own. Throws std::system_error when the thread
// cannot be created.
void start(IngestJob job);

}  // namespace ingest
