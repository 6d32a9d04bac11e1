#pragma once
// The journal of a move: before each photo is placed in another folder, a small file in its
// source folder names the photo, its sidecar, where they go and the photo's catalogue entry. The
// next opening of the source folder finishes a move cut short once the destination holds a
// whole copy under its final name, and otherwise keeps the source and takes back what the move
// had put in the destination (its sidecar copy, its catalogue entry). So after a kill every
// photo is in exactly one folder, with its sidecar and its entry.
//
// The stale hidden copies of placement (".vs_place_*.part") are removed at an opening too.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/image_meta.hpp"
#include "transfer/file_ops.hpp"
#include "transfer/placement.hpp"

namespace transfer {

// An entry a move has put into the destination catalogue ahead of its photo, and what tells
// that photo when it arrives: its source's name and the identity, size and modification time it
// had (a rename keeps all of them; a copy onto another disk keeps size and time).
struct AheadEntry {
    std::filesystem::path dest;    // file name in the destination folder
    std::filesystem::path source;  // file name in the source folder; empty when not known
    // Known for the photos of the batch being moved; the others' sources are still in place when
    // the journal is written, and are compared by content.
    bool identity = false;
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::uint64_t device = 0, inode = 0;
};

// One photo a journal names: where it goes, with its sidecar and its catalogue entry.
struct JournalledPhoto {
    std::filesystem::path photo;     // file name in the source folder
    std::filesystem::path sidecar;   // file name of its sidecar there; empty when none goes along
    // Read by a photo that stays and that the journal does not name: copied, its source stays.
    bool sidecar_shared = false;
    bool sidecar_copied = false;     // this move copies it (not when it joins a copy already there)
    std::filesystem::path dest;      // the photo's final file name in the destination
    bool merge = false;              // the entry goes into the destination's catalogue file
    model::ImageMeta entry;
};

// The first photo of the batch is the journal's own; `more` holds the others.
struct MoveJournal : JournalledPhoto {
    std::filesystem::path dest_dir;  // the destination folder (full path)
    // The other photos the job moves before it writes the journal again: a batch is named whole
    // before its first photo leaves, and the folders are flushed once it is through. Empty in
    // journals of earlier versions, which named one photo at a time.
    std::vector<JournalledPhoto> more;
    // The entries the job has put into the catalogue of `dest_dir` ahead of their photos (merged
    // a batch at a time): each stays only once the photo it was written for is there.
    std::vector<AheadEntry> ahead;
    // The destination lists this journal's folder among those whose moves into it are not settled
    // on its side (`note_moved_in`) for as long as that side is open: once the folder is gone from
    // that list, the destination's catalogue is its own again. False in journals of earlier
    // versions, which wrote no such list.
    bool dest_lists = false;
};

// The journal's file in `folder` (a hidden name no listing takes for a photo).
std::filesystem::path move_journal_path(const std::filesystem::path& folder);

// Writes the journal of `folder` whole (temporary file, flushed, renamed, folder flushed).
std::optional<std::string> write_move_journal(const std::filesystem::path& folder, const MoveJournal& journal,
                                              const FileOps& ops);

// Removes the journal of `folder` (and a temporary one cut short).
void finish_move_journal(const std::filesystem::path& folder, const FileOps& ops);

struct RecoveredMove {
    bool found = false;     // a journal was there
    bool finished = false;  // a journalled photo was found complete in the destination: it is there now
    std::vector<std::string> messages;  // for the user: an unreadable journal or catalogue
};

// Settles the journalled move of `folder`, if any, for each photo it names. When the destination
// holds the photo under its final name, byte-identical to the source (or the source is gone already), the move is finished:
// the entry is put into the destination catalogue when missing, the sidecar copied when missing
// there, the source sidecar removed (unless shared by a photo that stays), the source photo
// removed and its entry dropped from this folder's catalogue file. Otherwise the source stays;
// the destination loses the entry merged under the photo's name (when no such photo is there)
// and the sidecar copy this move made (when identical to the source's and read by no photo that
// arrived). A source sidecar still read by a named photo that stays is kept. Every entry written ahead
// stays only when the photo it was written for is there (the same content as its source still
// there, or, the source gone, the size and time or the identity the source had); the others are
// taken back. Then the journal goes.
// A journal that cannot be read is left, and nothing is touched; a catalogue that cannot be read
// keeps the journal for the next opening. Stopped at any moment and run again, it ends the same.
RecoveredMove recover_move_journal(const std::filesystem::path& folder, const PlaceOptions& place = {});

// The list of the photos a move took out of `folder`: their entries stay in the folder's
// catalogue file until the application saves the folder again, so a cut before that save would
// leave entries whose photos are gone (and would pass to a later file of the same name). A name
// goes on the list, on disk, before its photo leaves; the folder's next opening drops the entries
// of the listed photos no longer there, and the first save after the move removes the list.
std::filesystem::path moved_out_path(const std::filesystem::path& folder);

// Adds the file names `names` to the list of `folder` in one write, flushed (with the folder's
// entry for a new list) before it returns. An error text, or nothing.
std::optional<std::string> note_moved_out(const std::filesystem::path& folder,
                                          const std::vector<std::filesystem::path>& names);
inline std::optional<std::string> note_moved_out(const std::filesystem::path& folder, const std::filesystem::path& name) {
    return note_moved_out(folder, std::vector<std::filesystem::path>{name});
}

// Drops from the folder's catalogue file the entries of the listed photos that are no longer
// there, then removes the list. Messages for the user: a catalogue that cannot be read or written
// keeps the list for the next opening. A line cut short by a stop is no name.
std::vector<std::string> settle_moved_out(const std::filesystem::path& folder);

// The photos the list of `folder` names that are no longer there (none without a readable list):
// after an opening that could not settle the list (a read-only folder), their entries are not
// the folder's, and its memory leaves them out so that no later save writes them back.
std::vector<std::filesystem::path> moved_out_and_gone(const std::filesystem::path& folder);

// Removes the list of `folder`: its catalogue file has been written without those entries.
void finish_moved_out(const std::filesystem::path& folder);

// The list of the folders a move takes photos from into `folder`, kept in that destination: a
// move cut short leaves its journal in the source folder, and the destination may be opened
// first (after a kill, or once a full disk has space again). A source goes on the list, on disk,
// before its journal names this folder; the destination's opening settles the journals of the
// listed sources (`settle_moved_in`), so that it shows neither a photo that is still in its source
// nor an entry written ahead of a photo that never came.
std::filesystem::path moved_in_path(const std::filesystem::path& folder);

// Adds the source folder `source` to the list of `dest_dir` (nothing when it is listed already),
// written whole and flushed before it returns. An error text, or nothing.
std::optional<std::string> note_moved_in(const std::filesystem::path& dest_dir, const std::filesystem::path& source);

// Takes `source` off the list of `dest_dir` (the list goes with its last name). Errors are
// ignored: a source listed without a journal naming `dest_dir` is dropped at its next opening.
void finish_moved_in(const std::filesystem::path& dest_dir, const std::filesystem::path& source);

// Settles the move journal of each listed source that names `dest_dir` as its destination
// (`recover_move_journal`), except in the sources `busy` says a running job works in; a source
// whose journal is settled, or that holds none for this folder, leaves the list, and the list
// goes once it is empty. Messages for the user, as recover_move_journal gives them.
std::vector<std::string> settle_moved_in(const std::filesystem::path& dest_dir,
                                         const std::function<bool(const std::filesystem::path&)>& busy,
                                         const PlaceOptions& place = {});

// The entry written ahead for `dest` (in the destination) of the photo `source` as it is now.
AheadEntry ahead_entry(const std::filesystem::path& source, const std::filesystem::path& dest);

// Whether the photo an entry was written ahead for is in `dest_dir` (its source in `folder`).
bool ahead_arrived(const AheadEntry& a, const std::filesystem::path& folder, const std::filesystem::path& dest_dir);

// Whether two regular files hold the same bytes (by size and content hash).
bool same_content(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace transfer
