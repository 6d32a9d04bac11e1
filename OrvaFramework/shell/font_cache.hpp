#pragma once
// Built font atlases kept on disk: a later start with the same fonts, sizes and scale reads
// the atlas back instead of rasterising it again. One file per atlas, named by a digest of
// everything the atlas is made from (the font data included); a file that is damaged, cut
// short or made from other input is never used, only replaced.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct ImFontAtlas;

namespace orva::shell {

// The folder the font builder keeps its atlases in; empty: none kept (the default).
void set_font_cache_folder(std::filesystem::path folder);
std::filesystem::path font_cache_folder();

namespace font_cache {

// The digest of everything `atlas` (its fonts added, not built yet) is made from, as text fit
// for a file name; none when it cannot be kept (rectangles of the application's own).
std::optional<std::string> key_of(const ImFontAtlas& atlas);

// The file of that key in `folder`.
std::filesystem::path file_of(const std::filesystem::path& folder, const std::string& key);

// Fills `atlas` (fonts added, not built) from the file of its key; false, with the atlas
// untouched, when the file is missing or is not a whole atlas of that key.
bool load(ImFontAtlas& atlas, const std::filesystem::path& file, const std::string& key);

// Writes the built `atlas` under its key (through a temporary file and a rename) and removes
// the folder's least recently used atlases beyond the few kept. Failures are silent: the
// atlas is then built again next time.
void store(const ImFontAtlas& atlas, const std::filesystem::path& folder, const std::string& key);

// How many atlases a folder keeps (one per scale and base size recently used).
inline constexpr int kAtlasesKept = 4;

// The file's header (its layout, its key, the payload's size and digest) comes first.
inline constexpr std::size_t kHeaderBytes = 60;

// The step of `load` that reads the payload: false, with the atlas untouched, unless the
// payload is a whole atlas for `atlas`'s fonts, every value within bounds.
bool load_payload(ImFontAtlas& atlas, std::string_view payload);

}  // namespace font_cache

}  // namespace orva::shell
