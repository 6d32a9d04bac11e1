#pragma once
// The displayed list: the photos of the open folder that pass the filter, the search text and
// burst grouping, in the order of the sort key. Plain inputs in, a list of paths out.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/path_map.hpp"
#include "base/shared_path_map.hpp"
#include "info/photo_info.hpp"
#include "model/image_meta.hpp"
#include "model/view_types.hpp"

namespace work {

using Path = std::filesystem::path;

struct DisplayInputs {
    std::span<const Path> folder_photos;  // path order
    const base::SharedPathMap<model::ImageMeta>& entries;
    const base::PathMap<info::PhotoInfo>& infos;
    const model::PhotoFilter& filter;
    std::string_view search_text;  // as typed
    model::SortKey sort_key = model::SortKey::FileName;
    bool group_bursts = false;
    std::span<const std::vector<Path>> bursts;
    const base::PathMap<std::size_t>& burst_index;
};

// Full Unicode lower-casing (locale-independent) of UTF-8 text; ill-formed bytes become U+FFFD.
std::string lower_full(std::string_view utf8);

// The search query of a search text: Unicode white space trimmed at both ends, lower-cased.
std::string search_query(std::string_view text);

// `query` (already lower-cased, not empty) is a substring of `field` lower-cased.
bool contains_lowered(std::string_view field, std::string_view query);

// The tests one photo must pass to be displayed, prepared once per rebuild.
class PhotoTests {
public:
    explicit PhotoTests(const DisplayInputs& in);

    // Every test in order: minimum rating, reject mode, label, tagged, search, bursts.
    bool passes(const Path& photo) const;
    // The same, giving the entry the photo was tested with (a default one when it has none),
    // or nullptr when a test fails.
    const model::ImageMeta* evaluate(const Path& photo) const;
    // The search test alone (true for an empty query).
    bool matches_search(const Path& photo, const model::ImageMeta& entry) const;

    const DisplayInputs& inputs() const { return in_; }
    const std::string& query() const { return query_; }

private:
    const DisplayInputs& in_;
    std::string query_;
    std::optional<base::PathSet> leaders_;  // first photo of every burst, when grouping applies
};

// The lazy walk over the folder's photos in order that yields those passing every test.
inline auto visible_photo_filter(const PhotoTests& tests) {
    return tests.inputs().folder_photos | std::views::filter([&tests](const Path& p) { return tests.passes(p); });
}

// Stable sort by stars descending (no entry counts as 0), equal stars in path order
// (component by component, each by its bytes; `sort_paths` of the listing module sorts by
// path alone).
void sort_by_rating(std::vector<Path>& list, const base::SharedPathMap<model::ImageMeta>& entries);

// The displayed list for these inputs: what `visible_photo_filter` yields, sorted by the sort
// key (lists of fewer than two photos as they are).
std::vector<Path> displayed_photos(const DisplayInputs& in);
// The same into `out`, replacing what it held; its paths' storage is reused where it can be.
// `out` must not be one of the inputs.
void displayed_photos(const DisplayInputs& in, std::vector<Path>& out);

}  // namespace work
