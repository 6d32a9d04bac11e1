#pragma once
// Inside the batch rename: what the plan finds of a batch and the worker checks again before it
// begins (the folder may have changed since): one listing of the batch's folders, the photos
// renamed together, the photos that change name with their sidecars' fate, and the items that
// block the rename.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/path_map.hpp"
#include "transfer/rename.hpp"

namespace transfer::renaming {

// `s` with its ASCII letters lowered.
std::string lower_ascii(std::string s);

// One listing of each folder of a batch, so that its name tests cost no system call each (a
// network folder answers every one in a round trip): what exists there, and its photos keyed by
// the sidecar they read (IMG_1.CR3 and IMG_1.JPG both under IMG_1.xmp).
class Listing {
public:
    explicit Listing(const std::vector<RenamePlanItem>& items);

    // Something exists under the name (a dangling link too). A name the listing lacks but holds
    // in another letter case, or with letters beyond ASCII, is asked of the file system, which
    // may ignore case; so is every name of a folder that could not be listed whole.
    bool taken(const std::filesystem::path& p) const;

    // The photos that read this sidecar.
    const std::vector<std::filesystem::path>* readers(const std::filesystem::path& sidecar) const;

private:
    struct Folder {
        std::unordered_set<std::string> names, lower;
        base::PathMap<std::vector<std::filesystem::path>> by_sidecar;
        bool whole = false;
    };

    static Folder list(const std::filesystem::path& folder);

    base::PathMap<Folder> folders_;
};

// For each item of a batch, the item it is renamed with: the first of the batch's photos that
// read the same sidecar now (a RAW and its JPEG) and are given one new stem, so that they go on
// sharing it; an item renamed alone is its own.
std::vector<std::size_t> pair_keepers(const std::vector<RenamePlanItem>& items);

// What becomes of one renamed photo's sidecar.
enum class SidecarMode : std::uint8_t { None, Move, Copy };

// The photos of a batch that change name (source, final path), in batch order, and their
// sidecars' fate: a sidecar still read by a photo that keeps its name (outside the batch, or in
// it under the same name) is copied; of the renamed photos sharing one, the last moves it and
// the others copy it first. Photos renamed together (pair_keepers) carry their one sidecar once:
// the first of them (its keeper) takes it, the others follow their keeper.
struct Moving {
    std::filesystem::path source;
    std::filesystem::path final_path;
    std::size_t item = 0;  // index in the batch
    SidecarMode sidecar = SidecarMode::None;
    std::optional<std::size_t> with;  // the keeper's index in the list
};

std::vector<Moving> moving_photos(const std::vector<RenamePlanItem>& items, const std::vector<std::size_t>& keepers,
                                  const Listing& listing);

// For each item of a batch, why it blocks the rename (null when it does not): an empty name, a
// stem met before (ASCII case ignored; photos renamed with their pair share theirs), a photo
// target taken by a file that is not a photo of the batch, a sidecar target taken by a file that
// stays there (anything but a sidecar that moves away with its photo), or one that a photo
// staying under its name would read too (the same stem with another extension). A name the
// same as now is never taken by anything else.
std::vector<const char*> blocked_items(const std::vector<RenamePlanItem>& items, const std::vector<std::size_t>& keepers,
                                       const std::vector<Moving>& moving, const Listing& listing);

}  // namespace transfer::renaming
