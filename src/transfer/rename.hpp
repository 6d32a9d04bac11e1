#pragma once
// Batch rename within one folder: the plan (new names and conflicts), its execution as a file
// job, and the journal that lets the next opening of the folder finish or undo a rename that
// was cut short.
//
// The renames go in two phases through hidden temporary names so that photos of the batch can
// exchange names. Before the first rename a journal of every planned step (with each photo's
// catalogue entry) is written beside the photos; it is removed only once the catalogue holds
// the entries under the new names. Nothing that exists is ever replaced.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/channel.hpp"
#include "info/photo_info.hpp"
#include "model/image_meta.hpp"
#include "transfer/job.hpp"
#include "transfer/placement.hpp"

namespace transfer {

// One photo of a batch as the plan sees it.
struct RenameInput {
    std::filesystem::path source;                // full path of the photo now
    std::optional<info::PhotoInfo> info;         // none while its EXIF data is being read
    std::uint8_t stars = 0;
};

struct RenamePlanItem {
    std::filesystem::path source;
    std::string new_name;  // name and extension; empty when the pattern gave an empty name
};

struct RenamePlan {
    std::vector<RenamePlanItem> items;  // one per input, in input order
    std::size_t conflicts = 0;          // items that block the rename
};

// The plan of a batch: new names from the pattern (sequence numbers from `seq_start`), and the
// conflicts. Photos of the batch that read one sidecar now (a RAW and its JPEG) are named as one:
// one stem, one sequence number, and they keep sharing their sidecar. Conflicts: an empty name, a
// stem met twice (ASCII case ignored) but for such a pair's, a photo target taken by a file
// that is not a photo of the batch, a sidecar target (new stem + ".xmp") taken by anything but a
// sidecar that leaves with its photo (one still read by a photo that stays is copied, so it
// stays), a sidecar target that a photo staying under its name would read as well (its stem
// with another extension). Reads the file system (one listing of the folder, a few name tests per photo), changes
// nothing; `ops` is not used (the plan only looks).
RenamePlan plan_rename(const std::vector<RenameInput>& inputs, std::string_view pattern, std::uint32_t seq_start,
                       const FileOps* ops = nullptr);

struct RenameJob {
    base::Sender<JobProgress> progress;
    std::vector<RenamePlanItem> items;          // a plan without conflicts
    std::vector<model::ImageMeta> entries;      // the catalogue entry of each item (journalled)
    std::shared_ptr<std::atomic<bool>> cancel;  // read before each photo (or pair) of either phase
    PlaceOptions place;
};

// Runs a rename job: in the first phase a progress record per photo (or pair) moved aside (no
// `dest`); then one record per item (`dest` the old path; `created` the path
// the photo has when it is not the old one: its new name, or a free numbered name when neither
// its new name nor its old one could be used; `error` "{name} : {message}" when anything of the
// item failed, its sidecar included), then the final record (its `error` when the job could not
// start: a final name taken since the plan, the journal not written, and nothing is renamed; or
// naming the photos that did not reach their new names, and those still under hidden names).
// A photo goes under a name only when its sidecar's name is free too, so a cancel or a failure
// never leaves one reading another's sidecar. A cancel in the first phase sends every photo moved
// aside back; in the second, the photos still hidden go back but for those whose old name a
// renamed photo holds, which go on. The journal is written first and left in place:
// the caller removes it (finish_rename_journal) once the catalogue is saved.
void rename_worker(RenameJob job);

// The journal's file in `folder` (a hidden name no listing takes for a photo).
std::filesystem::path rename_journal_path(const std::filesystem::path& folder);

// Removes the journal of `folder` once the renames it describes are in the catalogue, unless a
// photo it tells of is still under its hidden name (or the journal cannot be read): then it
// stays for the folder's next opening (so it does for a sidecar left under its hidden name).
// True when no journal is left.
bool finish_rename_journal(const std::filesystem::path& folder);

// What the opening of a folder found of a rename cut short.
struct RecoveredRename {
    bool found = false;
    // Each journalled photo's path before and after (equal when it stayed or went back), with
    // its journalled catalogue entry, for the catalogue to be keyed anew.
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> moves;
    std::vector<model::ImageMeta> entries;
    std::vector<std::string> messages;  // for the user: photos that went to another name, failures
};

// Finishes or undoes the journalled rename of `folder`, if any: a run cut short in its first phase
// is undone, one cut short in its second is finished (a photo whose new name is taken goes back);
// every photo ends under its new name, its old name, or a free numbered name (told in
// `messages`), with its sidecar. The folder's catalogue file is then written with the journalled
// entries under the final names (all taken out before any is put back) and the journal removed;
// when the catalogue was written after the rename began (it holds the new names, and maybe the
// user's later changes), only the photos brought out of hidden names get their journalled
// entries, under names that have none.
// A catalogue file that cannot be read is not written: `messages` says so and the journal stays
// for the next opening (`moves` and `entries` are filled all the same). A journal that cannot be
// read is left as it is and nothing is touched. Stopped at any moment and run again, it ends the
// same way.
RecoveredRename recover_rename_journal(const std::filesystem::path& folder, const PlaceOptions& place = {});

}  // namespace transfer
