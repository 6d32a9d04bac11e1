#pragma once
// Inside the batch rename: bringing its photos to rest, for the worker (a step that failed, a
// cancel) and for the recovery of a journal left by a run cut short.
#include <filesystem>
#include <string>
#include <vector>

#include "base/path_map.hpp"
#include "transfer/file_ops.hpp"
#include "transfer/placement.hpp"
#include "transfer/rename_journal.hpp"

namespace transfer::renaming {

// Brings the journalled photos and sidecars of `folder` to rest, from whatever point a run (or a
// recovery) reached: in the first phase every photo goes back to its old name, in the second
// every photo still under its hidden name goes on to its new name, or back when that fails. A
// name is taken only with its sidecar's name free, so that no photo reads another's sidecar;
// a photo that cannot go back goes to a free numbered name (journalled before the rename). Sets
// each step's `at` and tells in its `error` what went otherwise; false when some photo could not
// be brought out of its hidden name.
class Settler {
public:
    Settler(const std::filesystem::path& folder, Journal& journal, const PlaceOptions& place);

    bool settle_all();

    // One step: the photo first, then its sidecar after it. False when the photo is still under
    // its hidden name.
    bool settle(Step& s);

    // What went wrong with a step, or where it went instead (for the user), after what was
    // noted before.
    static void note(Step& s, const std::string& text);

private:
    // A photo renamed with another (its keeper, settled first) goes where that one ended: under
    // the same stem (their new one, their old one, or the numbered one the keeper took) with its
    // own extension, so that they go on sharing their sidecar. Anywhere else in the second phase
    // is journalled as a way back first. False while the keeper is still hidden (it waits too).
    bool follow(Step& s);

    // Whether one of the photos renamed with the keeper of `s` (the keeper included) stands
    // under `reader` now.
    bool beside_its_own(const Step& s, const std::filesystem::path& reader) const;

    // Whether the photo of `s` may stand under `name` without reading another photo's sidecar:
    // nothing under the sidecar's name, and no other photo of that stem there; or, back under
    // its old name, the sidecar there holds the very bytes it carries (the one it shared, or
    // the copy of it another photo brought back) and the photos of that stem are the ones that
    // were there before (none came by the batch). In the first phase nothing has a new name
    // yet, so a photo's old name is its own.
    bool place_ok(const Step& s, const std::filesystem::path& name) const;

    // A numbered form of the old name under which the photo stands with a sidecar of its own, as
    // every new photo is named: nothing of its stem in the folder (no photo, no sidecar), and
    // none of the batch's own names. Empty when the folder lets none be told.
    std::filesystem::path free_numbered(const Step& s) const;

    // From the hidden name to the old name or, when that fails for whatever reason, to a free
    // numbered one (journalled before the rename). False when every try failed: the photo is
    // still under its hidden name, and the journal says where it is.
    bool send_back(Step& s);

    // The sidecar left under its hidden name goes beside the photo; one whose bytes are already
    // there (the shared original, or another photo's copy of it) is dropped.
    void settle_sidecar(Step& s);

    // The thumbnails of the photo's old name and of the name it went to are forgotten.
    void moved(const Step& s);

    const std::filesystem::path& folder_;
    Journal& j_;
    const PlaceOptions& place_;
    const FileOps& ops_;
    base::PathMap<std::vector<std::filesystem::path>> readers_;  // photo file names by sidecar path
    base::PathSet arrivals_;                                      // paths the batch gives photos
};

}  // namespace transfer::renaming
