#pragma once
// The per-folder catalogue file ".vistrelo.json": the culling state of the folder's photos
// (ratings, labels, flags, IPTC fields, AI answers), and the merge of a photo's sidecar
// values into the in-memory maps when a folder is opened.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <span>
#include <utility>
#include <vector>

#include "base/path_map.hpp"
#include "base/shared_path_map.hpp"
#include "decoder/image_types.hpp"
#include "model/image_meta.hpp"
#include "model/view_types.hpp"

namespace xmp {
struct XmpValues;
}

namespace work {

inline constexpr std::string_view kCatalogFileName = ".vistrelo.json";

// The root of the file. Keys are the photo paths relative to the folder, as UTF-8 text
// (the file name for the folder's own photos); a path that is not valid UTF-8 has its stray
// bytes escaped (`base::escape_ill_formed_utf8`).
struct CatalogFile {
    std::map<std::string, model::ImageMeta> entries;
    bool operator==(const CatalogFile&) const = default;
};

// The file's text: pretty JSON, two-space indent, LF line ends, no line end after the last
// brace; entries in key order.
std::string catalog_text(const CatalogFile& file);

// The content of a catalogue text, or nothing when any part of it is invalid (one bad value
// discards the whole file). Star ratings above 5 read as 5.
std::optional<CatalogFile> parse_catalog(std::string_view text);

// A copy of an entry that shares nothing with it, for a job that outlives the folder's maps.
// Entries are plain values, so the copy is the deep copy.
inline model::ImageMeta clone_catalog_entry(const model::ImageMeta& entry) { return entry; }

// The folder's entries keyed by full photo path; empty when the file is missing or unusable.
base::PathMap<model::ImageMeta> load_catalog(const std::filesystem::path& folder);
// The same, cut into the parts a save shares (for an opening: made off the UI thread).
base::SharedPathMap<model::ImageMeta> load_shared_catalog(const std::filesystem::path& folder);

// Writes the folder's catalogue file from the non-empty entries lying under the folder, or
// deletes it when there is none. The file is replaced through a temporary file and a rename.
// An existing file that reads but is not a valid catalogue is first kept aside as
// ".vistrelo.json.bak" (or ".bak1", ".bak2", … when that name is taken), so its content is never
// lost to a save; one that cannot be read at all (not a regular file, over the reading bound)
// is left as it is and the save fails.
// Returns an empty string on success, else what failed (the file is then left as it was).
std::string save_catalog(const std::filesystem::path& folder, const base::PathMap<model::ImageMeta>& entries);
std::string save_catalog(const std::filesystem::path& folder, const base::SharedPathMap<model::ImageMeta>& entries);

// The folder's entries read afresh for a change, unless the folder is not there or its catalogue
// file exists and cannot be read or parsed: then none, and nothing may be written to it.
std::optional<base::PathMap<model::ImageMeta>> readable_catalog(const std::filesystem::path& folder);

// One change of a folder's catalogue: the entry put under a photo path, or removed when none.
using CatalogChange = std::pair<std::filesystem::path, std::optional<model::ImageMeta>>;

// Reads the folder's catalogue afresh, applies `changes` in order and writes it back whole
// (through a temporary file), so that what others wrote meanwhile stays. Empty on success,
// else what failed (the file is then left as it was).
std::string change_catalog(const std::filesystem::path& folder, std::span<const CatalogChange> changes);

// Takes a sidecar's rating, label, tag and IPTC block into a photo's entry: the entry's own
// rating, label and reject win, a sidecar can only set the tag, and its IPTC block is taken
// only by an entry without one. A description equal to the entry's AI description is not
// taken as a caption.
// A description equal to the photo's AI description, or to that of another photo sharing the
// sidecar (a RAW and its JPEG), is the writer's stand-in for a missing caption, not a caption.
void merge_sidecar(model::ImageMeta& entry, const xmp::XmpValues& values,
                   std::span<const std::string> shared_ai_descriptions = {});

// The whole merge of one photo's sidecar at folder opening: the entry as above (created when
// absent), and the develop values and crop, which come from the sidecar alone.
// (`Entries` is a base::PathMap or base::SharedPathMap of model::ImageMeta, here and below.)
template <class Entries>
void merge_sidecar(const std::filesystem::path& photo, const xmp::XmpValues& values,
                   Entries& entries, base::PathMap<model::AdjustParams>& develop,
                   base::PathMap<model::CropRect>& crops, std::span<const std::string> shared_ai_descriptions = {});

// Step 7 of an opening: the sidecar of each of `photos` (a folder's photos, in that order)
// merged into the maps, each sidecar read once. A sidecar that this program wrote names the
// photo whose values it holds (rdf:about; found by its name, else by its extension, which a
// rename or a numbered copy keeps). That photo takes it as above; any other photo reading it (the
// other photo of a RAW + JPEG pair, or one left behind by a photo that moved away) takes only
// its develop values and crop, which a pair shares, and none of its rating, label, reject, tag
// or IPTC fields: those of its catalogue entry are its own, even when that entry is empty and so
// not in the file. A shared sidecar that does not say whose it is (another program's) gives a
// photo with a catalogue entry no rating, label or reject.
template <class Entries>
void merge_folder_sidecars(std::span<const std::filesystem::path> photos, Entries& entries,
                           base::PathMap<model::AdjustParams>& develop, base::PathMap<model::CropRect>& crops);

// The sidecar file `sidecar`, found away from its photo's sidecar path (a rename cut short left it
// under a hidden name), merged into the maps as `photo`'s own sidecar. Nothing when it cannot be
// read.
template <class Entries>
void merge_sidecar_file(const std::filesystem::path& photo, const std::filesystem::path& sidecar,
                        Entries& entries, base::PathMap<model::AdjustParams>& develop,
                        base::PathMap<model::CropRect>& crops);

// For each sidecar that several of `photos` share, the AI descriptions of their entries.
template <class Entries>
base::PathMap<std::vector<std::string>> shared_sidecar_ai_descriptions(std::span<const std::filesystem::path> photos,
                                                                       const Entries& entries);

}  // namespace work
