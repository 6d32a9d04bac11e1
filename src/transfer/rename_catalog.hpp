#pragma once
// The catalogue a rename's recovery could not write (its disk full, its folder read-only): the
// entries keyed by the names the photos ended with, kept for the folder's opening, which shows
// them in place of the file's (still keyed by the old names) and saves them when it can; and the
// sidecars it left under hidden names beside photos that are not.
#include <filesystem>
#include <optional>

#include "base/path_map.hpp"
#include "model/image_meta.hpp"

namespace transfer {

// The entries the last recovery of `folder` meant to write and could not, taken once.
std::optional<base::PathMap<model::ImageMeta>> take_unwritten_rename_catalog(const std::filesystem::path& folder);

// The photos the last recovery of `folder` left out of their hidden names with their sidecars
// still under theirs (the folder turned read-only between the two), each with that hidden
// sidecar, which the opening reads as the photo's own; taken once.
base::PathMap<std::filesystem::path> take_hidden_rename_sidecars(const std::filesystem::path& folder);

}  // namespace transfer
