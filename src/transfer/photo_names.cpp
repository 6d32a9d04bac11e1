#include "transfer/photo_names.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "base/os_file.hpp"
#include "transfer/job_files.hpp"
#include "transfer/move_journal.hpp"
#include "transfer/rename.hpp"
#include "transfer/rename_journal.hpp"
#include "work/listing.hpp"
#include "xmp/sidecar.hpp"

namespace transfer {

namespace fs = std::filesystem;

namespace {

// The position of the dot before the extension of a file name, or npos (no dot, or only a
// leading one).
std::size_t extension_dot(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? std::string_view::npos : dot;
}

bool is_sidecar_name(std::string_view name) {
    const std::size_t dot = extension_dot(name);
    if (dot == std::string_view::npos || name.size() - dot != 4) return false;
    std::string ext(name.substr(dot + 1));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext == "xmp";
}

// Photos of one pair are those whose paths differ only in their extension.
fs::path pair_key(const fs::path& source) { return source.empty() ? fs::path() : fs::path(source).replace_extension(); }

}  // namespace

PhotoNames::PhotoNames(fs::path folder) : folder_(std::move(folder)) {
    std::error_code ec;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (work::is_supported_photo(p)) stems_[key_of(p)].photos.push_back(p);
        else if (is_sidecar_name(base::os::name_bytes(p.filename()))) stems_[key_of(p)].sidecar = true;
    }
    // A rename cut short here (its folder turned read-only or full) brings its photos, with their
    // sidecars, to one of the names its journal gives them at the folder's next opening.
    if (taken(rename_journal_path(folder_)))
        if (const std::optional<renaming::Journal> journal = renaming::read_journal(folder_))
            for (const renaming::Step& s : journal->steps)
                for (const fs::path* name : {&s.old_name, &s.new_name, &s.fallback})
                    if (!name->empty()) stems_[key_of(folder_ / *name)].journalled = true;
    // A photo a move took out of here keeps its entry in the catalogue file until the folder's
    // next save; the list of the photos moved out names it meanwhile, and an opening before that
    // save (after a kill, or while the folder cannot be written) keeps the entry of a listed
    // name for whatever photo then stands under it.
    for (const fs::path& gone : moved_out_and_gone(folder_)) moved_out_.insert(name_key(gone));
}

std::string PhotoNames::name_key(const fs::path& file) {
    std::string name = base::os::name_bytes(file.filename());
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
}

std::string PhotoNames::key_of(const fs::path& file) {
    std::string name = name_key(file);
    if (const std::size_t dot = extension_dot(name); dot != std::string::npos) name.resize(dot);
    return name;
}

bool PhotoNames::fits(const fs::path& photo, const fs::path& pair) const {
    if (taken(photo) || moved_out_.contains(name_key(photo))) return false;
    const auto it = stems_.find(key_of(photo));
    if (it == stems_.end() || (it->second.photos.empty() && !it->second.sidecar && !it->second.journalled &&
                               it->second.placed.empty()))
        return !taken(xmp::sidecar_path(photo));
    const Stem& stem = it->second;
    if (stem.journalled) return false;
    // Only a photo of the pair whose photos alone stand under this stem joins them.
    if (stem.placed.empty() || pair.empty()) return false;
    const fs::path key = pair_key(pair);
    const auto ours = [&](const fs::path& p) {
        return std::any_of(stem.placed.begin(), stem.placed.end(), [&](const Placed& q) { return q.photo == p; });
    };
    return std::all_of(stem.placed.begin(), stem.placed.end(), [&](const Placed& q) { return q.pair == key; }) &&
           std::all_of(stem.photos.begin(), stem.photos.end(), ours);
}

std::optional<fs::path> PhotoNames::choose(std::string_view name, const fs::path& pair, std::uint64_t first) const {
    constexpr std::uint64_t kMostNumbers = 100000;
    for (std::uint64_t n = first; n < first + kMostNumbers; ++n) {
        fs::path candidate = folder_ / numbered(name, n);
        if (fits(candidate, pair)) return candidate;
    }
    return std::nullopt;
}

void PhotoNames::add(const fs::path& photo, const fs::path& pair) {
    stems_[key_of(photo)].placed.push_back({photo, pair_key(pair)});
}

void PhotoNames::remove(const fs::path& photo) {
    const auto it = stems_.find(key_of(photo));
    if (it == stems_.end()) return;
    std::erase_if(it->second.placed, [&](const Placed& p) { return p.photo == photo; });
}

std::vector<fs::path> PhotoNames::same_stem(const fs::path& photo) const {
    std::vector<fs::path> out;
    const auto it = stems_.find(key_of(photo));
    if (it == stems_.end()) return out;
    out = it->second.photos;
    for (const Placed& p : it->second.placed)
        if (std::find(out.begin(), out.end(), p.photo) == out.end()) out.push_back(p.photo);
    return out;
}

std::string PhotoNames::numbered(std::string_view name, std::uint64_t n) {
    if (n == 0) return std::string(name);
    const std::size_t dot = extension_dot(name);
    std::string out(name.substr(0, dot));
    out += " (" + std::to_string(n) + ")";
    if (dot != std::string_view::npos && dot + 1 < name.size()) out += name.substr(dot);
    return out;
}

}  // namespace transfer
