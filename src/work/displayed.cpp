#include "work/displayed.hpp"
#include "work/listing.hpp"
#include "base/os_file.hpp"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/utf8.hpp"

namespace work {

namespace {

const model::ImageMeta kNoEntry{};

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The last component of the path's text, as `filename()` gives it; empty when the path ends
// in a separator. Here without a copy; on Windows its UTF-8 (a copy).
#ifdef _WIN32
std::string file_name(const Path& p) { return base::os::name_bytes(p.filename()); }
#else
std::string_view file_name(const Path& p) {
    const std::string_view text = p.native();
    const std::size_t slash = text.rfind(Path::preferred_separator);
    return slash == std::string_view::npos ? text : text.substr(slash + 1);
}
#endif

}  // namespace

std::string lower_full(std::string_view utf8) {
    std::string out;
    if (is_ascii(utf8)) {
        // Full lower-casing maps ASCII to ASCII one to one.
        out.resize(utf8.size());
        std::transform(utf8.begin(), utf8.end(), out.begin(), ascii_lower);
        return out;
    }
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    u.toLower(icu::Locale::getRoot());
    u.toUTF8String(out);
    return out;
}

std::string search_query(std::string_view text) { return lower_full(base::trim_unicode_space(text)); }

bool contains_lowered(std::string_view field, std::string_view query) {
    if (is_ascii(field)) {
        // No allocation for the common case; an ASCII field lower-cases to ASCII only.
        auto it = std::search(field.begin(), field.end(), query.begin(), query.end(),
                              [](char f, char q) { return ascii_lower(f) == q; });
        return it != field.end() || query.empty();
    }
    // Non-ASCII text may lower-case to a different length (and even to ASCII, as the Kelvin
    // sign does), so it goes through the full mapping.
    return lower_full(field).find(query) != std::string::npos;
}

PhotoTests::PhotoTests(const DisplayInputs& in) : in_(in), query_(search_query(in.search_text)) {
    if (in.group_bursts && !in.bursts.empty()) {
        leaders_.emplace();
        leaders_->reserve(in.bursts.size());
        for (const auto& burst : in.bursts)
            if (!burst.empty()) leaders_->insert(burst.front());
    }
}

bool PhotoTests::matches_search(const Path& photo, const model::ImageMeta& entry) const {
    if (query_.empty()) return true;
    const auto name = file_name(photo);
    if (!name.empty() && base::valid_utf8(name) && contains_lowered(name, query_)) return true;
    if (entry.iptc) {
        const model::IptcData& i = *entry.iptc;
        for (const std::string* field : {&i.creator, &i.caption, &i.headline, &i.city, &i.country})
            if (contains_lowered(*field, query_)) return true;
        for (const std::string& k : i.keywords)
            if (contains_lowered(k, query_)) return true;
    }
    if (auto it = in_.infos.find(photo); it != in_.infos.end()) {
        const info::PhotoInfo& info = it->second;
        if (info.camera && contains_lowered(*info.camera, query_)) return true;
        if (info.lens && contains_lowered(*info.lens, query_)) return true;
    }
    return false;
}

const model::ImageMeta* PhotoTests::evaluate(const Path& photo) const {
    auto found = in_.entries.find(photo);
    const model::ImageMeta& e = found != in_.entries.end() ? found->second : kNoEntry;
    const model::PhotoFilter& f = in_.filter;
    if (f.min_rating && e.stars < *f.min_rating) return nullptr;
    switch (f.reject_mode) {
        case model::RejectMode::ShowAll: break;
        case model::RejectMode::HideRejects:
            if (e.reject) return nullptr;
            break;
        case model::RejectMode::RejectsOnly:
            if (!e.reject) return nullptr;
            break;
        default: break;
    }
    if (f.label && e.color != f.label) return nullptr;
    if (f.tagged_only && !e.tagged) return nullptr;
    if (!matches_search(photo, e)) return nullptr;
    // With grouping, a burst shows only its first photo; a photo outside every burst (no
    // capture time, or not grouped yet) stands for itself.
    if (leaders_ && !leaders_->contains(photo) && in_.burst_index.contains(photo)) return nullptr;
    return &e;
}

bool PhotoTests::passes(const Path& photo) const { return evaluate(photo) != nullptr; }

namespace {

struct Kept {
    const Path* path;
    std::uint8_t stars;
};

void sort_kept(std::vector<Kept>& kept, model::SortKey key) {
    if (kept.size() < 2) return;
    if (key == model::SortKey::Rating) {
        std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
            if (a.stars != b.stars) return a.stars > b.stars;
            return path_less(*a.path, *b.path);
        });
    } else {
        auto less = [](const Kept& a, const Kept& b) { return path_less(*a.path, *b.path); };
        // The folder list is normally in path order already.
        if (!std::is_sorted(kept.begin(), kept.end(), less)) std::stable_sort(kept.begin(), kept.end(), less);
    }
}

// Sorts and copies into `out`, assigning over the paths it already holds so that their
// storage is reused (a rebuild mostly writes the same paths again).
void sorted_copy(std::vector<Kept>& kept, model::SortKey key, std::vector<Path>& out) {
    sort_kept(kept, key);
    out.resize(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i)
        if (out[i] != *kept[i].path) out[i] = *kept[i].path;
}

}  // namespace

void sort_by_rating(std::vector<Path>& list, const base::SharedPathMap<model::ImageMeta>& entries) {
    std::vector<Kept> kept;
    kept.reserve(list.size());
    for (const Path& p : list) {
        auto it = entries.find(p);
        kept.push_back({&p, it != entries.end() ? it->second.stars : std::uint8_t{0}});
    }
    std::vector<Path> sorted;
    sorted_copy(kept, model::SortKey::Rating, sorted);
    list = std::move(sorted);
}

void displayed_photos(const DisplayInputs& in, std::vector<Path>& out) {
    PhotoTests tests(in);
    std::vector<Kept> kept;
    for (const Path& p : in.folder_photos)
        if (const model::ImageMeta* e = tests.evaluate(p)) kept.push_back({&p, e->stars});
    sorted_copy(kept, in.sort_key, out);
}

std::vector<Path> displayed_photos(const DisplayInputs& in) {
    std::vector<Path> out;
    displayed_photos(in, out);
    return out;
}

}  // namespace work
