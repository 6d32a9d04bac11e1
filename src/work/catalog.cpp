#include "work/catalog.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "base/file_read.hpp"
#include "base/file_write.hpp"
#include "base/json_string.hpp"
#include "base/os_file.hpp"
#include "base/language.hpp"
#include "base/strict_json.hpp"
#include "base/utf8.hpp"
#include "xmp/sidecar.hpp"

namespace work {

namespace {

namespace fs = std::filesystem;
using base::json::Field;
using base::json::Node;
using base::json::put_string;
using base::json::read_record;

constexpr std::uint8_t kMaxStars = 5;
constexpr std::size_t kCatalogMaxValues = std::size_t{8} << 20;

// ---------------------------------------------------------------------------------------------
// Writing

void put_number(std::string& out, unsigned v) {
    char buf[16];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, end);
}

void indent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

// `"key": ` at the given level, after the separator of the previous member.
void member(std::string& out, bool& first, int level, std::string_view key) {
    out += first ? "\n" : ",\n";
    first = false;
    indent(out, level);
    put_string(out, key);
    out += ": ";
}

void put_iptc(std::string& out, const model::IptcData& iptc, int level) {
    bool first = true;
    out += '{';
    const auto text = [&](std::string_view key, const std::string& value) {
        member(out, first, level + 1, key);
        put_string(out, value);
    };
    text("creator", iptc.creator);
    text("copyright", iptc.copyright);
    text("headline", iptc.headline);
    text("caption", iptc.caption);
    member(out, first, level + 1, "keywords");
    if (iptc.keywords.empty()) {
        out += "[]";
    } else {
        out += '[';
        for (std::size_t i = 0; i < iptc.keywords.size(); ++i) {
            out += i == 0 ? "\n" : ",\n";
            indent(out, level + 2);
            put_string(out, iptc.keywords[i]);
        }
        out += '\n';
        indent(out, level + 1);
        out += ']';
    }
    text("city", iptc.city);
    text("country", iptc.country);
    out += '\n';
    indent(out, level);
    out += '}';
}

void put_entry(std::string& out, const model::ImageMeta& e, int level) {
    bool first = true;
    out += '{';
    member(out, first, level + 1, "stars");
    put_number(out, std::min(e.stars, kMaxStars));
    member(out, first, level + 1, "color");
    if (e.color) put_number(out, *e.color);
    else out += "null";
    member(out, first, level + 1, "reject");
    out += e.reject ? "true" : "false";
    member(out, first, level + 1, "tagged");
    out += e.tagged ? "true" : "false";
    if (e.iptc) {
        member(out, first, level + 1, "iptc");
        put_iptc(out, *e.iptc, level + 1);
    }
    if (e.ai_description) {
        member(out, first, level + 1, "ai_description");
        put_string(out, *e.ai_description);
    }
    const auto score = [&](std::string_view key, const std::optional<std::uint8_t>& v) {
        if (!v) return;
        member(out, first, level + 1, key);
        put_number(out, *v);
    };
    score("ai_rating_artistic", e.ai_rating_artistic);
    score("ai_rating_technical", e.ai_rating_technical);
    score("ai_rating_overall", e.ai_rating_overall);
    if (e.ai_rating_comment) {
        member(out, first, level + 1, "ai_rating_comment");
        put_string(out, *e.ai_rating_comment);
    }
    out += '\n';
    indent(out, level);
    out += '}';
}

// ---------------------------------------------------------------------------------------------
// Reading

bool read_u8(const Node& n, std::uint8_t& out) {
    if (n.kind != Node::Kind::Number || !n.integer) return false;  // a fraction or an exponent
    if (n.negative && n.magnitude != 0) return false;
    if (n.magnitude > 255) return false;
    out = static_cast<std::uint8_t>(n.magnitude);
    return true;
}

bool read_optional_u8(const Node& n, std::optional<std::uint8_t>& out) {
    if (n.kind == Node::Kind::Null) {
        out.reset();
        return true;
    }
    std::uint8_t v = 0;
    if (!read_u8(n, v)) return false;
    out = v;
    return true;
}

bool read_bool(const Node& n, bool& out) {
    if (n.kind != Node::Kind::Bool) return false;
    out = n.boolean;
    return true;
}

bool read_string(const Node& n, std::string& out) {
    if (n.kind != Node::Kind::String) return false;
    out = n.text;
    return true;
}

bool read_optional_string(const Node& n, std::optional<std::string>& out) {
    if (n.kind == Node::Kind::Null) {
        out.reset();
        return true;
    }
    if (n.kind != Node::Kind::String) return false;
    out = n.text;
    return true;
}

bool read_keywords(const Node& n, std::vector<std::string>& out) {
    if (n.kind != Node::Kind::Array) return false;
    out.clear();
    for (const Node& item : n.items) {
        if (item.kind != Node::Kind::String) return false;
        out.push_back(item.text);
    }
    return true;
}

const std::array<Field<model::IptcData>, 7> kIptcFields{{
    {"creator", [](const Node& n, model::IptcData& i) { return read_string(n, i.creator); }},
    {"copyright", [](const Node& n, model::IptcData& i) { return read_string(n, i.copyright); }},
    {"headline", [](const Node& n, model::IptcData& i) { return read_string(n, i.headline); }},
    {"caption", [](const Node& n, model::IptcData& i) { return read_string(n, i.caption); }},
    {"keywords", [](const Node& n, model::IptcData& i) { return read_keywords(n, i.keywords); }},
    {"city", [](const Node& n, model::IptcData& i) { return read_string(n, i.city); }},
    {"country", [](const Node& n, model::IptcData& i) { return read_string(n, i.country); }},
}};

bool read_iptc(const Node& n, std::optional<model::IptcData>& out) {
    if (n.kind == Node::Kind::Null) {
        out.reset();
        return true;
    }
    model::IptcData iptc;
    if (!read_record(n, kIptcFields, iptc)) return false;
    out = std::move(iptc);
    return true;
}

const std::array<Field<model::ImageMeta>, 10> kEntryFields{{
    {"stars", [](const Node& n, model::ImageMeta& e) { return read_u8(n, e.stars); }},
    {"color", [](const Node& n, model::ImageMeta& e) { return read_optional_u8(n, e.color); }},
    {"reject", [](const Node& n, model::ImageMeta& e) { return read_bool(n, e.reject); }},
    {"tagged", [](const Node& n, model::ImageMeta& e) { return read_bool(n, e.tagged); }},
    {"iptc", [](const Node& n, model::ImageMeta& e) { return read_iptc(n, e.iptc); }},
    {"ai_description", [](const Node& n, model::ImageMeta& e) { return read_optional_string(n, e.ai_description); }},
    {"ai_rating_artistic", [](const Node& n, model::ImageMeta& e) { return read_optional_u8(n, e.ai_rating_artistic); }},
    {"ai_rating_technical", [](const Node& n, model::ImageMeta& e) { return read_optional_u8(n, e.ai_rating_technical); }},
    {"ai_rating_overall", [](const Node& n, model::ImageMeta& e) { return read_optional_u8(n, e.ai_rating_overall); }},
    {"ai_rating_comment", [](const Node& n, model::ImageMeta& e) { return read_optional_string(n, e.ai_rating_comment); }},
}};

bool read_entries(const Node& n, CatalogFile& out) {
    if (n.kind != Node::Kind::Object) return false;
    for (std::size_t m = 0; m < n.keys.size(); ++m) {
        model::ImageMeta e;
        if (!read_record(n.items[m], kEntryFields, e)) return false;
        e.stars = std::min(e.stars, kMaxStars);
        out.entries[n.keys[m]] = std::move(e);  // a key given twice: the later one wins
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Files

// The path components, without the empty one a trailing separator leaves.
std::vector<fs::path> components(const fs::path& p) {
    std::vector<fs::path> out;
    for (const fs::path& c : p)
        if (!c.empty()) out.push_back(c);
    return out;
}

// The path of `photo` relative to `folder` as "/"-separated text, or nothing when it does not
// lie under the folder.
std::optional<std::string> relative_key(const std::vector<fs::path>& folder, const fs::path& photo) {
    std::vector<fs::path> parts = components(photo);
    if (parts.size() <= folder.size() || !std::equal(folder.begin(), folder.end(), parts.begin())) return std::nullopt;
    std::string key;
    for (std::size_t i = folder.size(); i < parts.size(); ++i) {
        if (!key.empty()) key += '/';
        key += base::os::name_bytes(parts[i]);
    }
    return key;
}

// Renames without ever replacing a file at `to`.
base::os::OsError rename_no_replace(const fs::path& from, const fs::path& to) {
    namespace os = base::os;
    const os::OsError err = os::rename_no_replace(from, to);
    if (err.code != os::Error::unsupported) return err;
    // A file system without the flag: look first (nothing else writes these names).
    os::OsError looked;
    if (os::file_info(to, looked, os::Links::refuse)) return os::OsError{os::Error::exists, EEXIST};
    if (looked.code != os::Error::not_found) return looked;
    return os::rename_replace(from, to);
}

// Saves run on the UI thread and on the file-job thread; one at a time, so two writers never
// share the temporary file. The same lock guards the stamps below.
std::mutex& save_mutex() {
    static std::mutex m;
    return m;
}

// Identity of one version of a file: a rewrite in place changes its size or time, a
// replacement its inode.
struct FileStamp {
    base::FileId id;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> stamp_of(const fs::path& file, base::os::OsError& error) {
    const std::optional<base::os::FileInfo> st = base::os::file_info(file, error, base::os::Links::refuse);
    if (!st) return std::nullopt;
    return FileStamp{st->id, st->size, st->modified_ns};
}

std::optional<FileStamp> stamp_of(const fs::path& file) {
    base::os::OsError error;
    return stamp_of(file, error);
}

// The catalogue files this process last read whole or wrote itself, as they were then: a file
// still in that state needs no new reading before it is replaced.
base::PathMap<FileStamp>& known_readable() {
    static base::PathMap<FileStamp> stamps;
    return stamps;
}

// When a catalogue file exists and reads but is not a catalogue, moves it to the first free
// backup name.
// Returns an empty string when the file may be replaced.
std::string keep_unreadable(const fs::path& file) {
    base::os::OsError error;
    const std::optional<FileStamp> stamp = stamp_of(file, error);
    if (!stamp) return error.code == base::os::Error::not_found ? std::string() : base::os::error_text(error);
    if (auto known = known_readable().find(file); known != known_readable().end() && known->second == *stamp) return {};
    std::string why;
    const std::optional<std::string> text = base::read_whole_file(file, base::kCatalogMaxBytes, &why);
    if (text && parse_catalog(*text)) {
        known_readable()[file] = *stamp;
        return {};
    }
    // Only a file that could be read whole and is not a valid catalogue is kept aside. What
    // cannot be read (a folder, a FIFO, a device, a file over the bound) is not this program's
    // to move: it stays as it is and the save fails.
    if (!text) return base::tr("illisible (", "cannot be read (") + why + base::tr("), laissé tel quel", "), left as it is");
    for (int n = 0; n < 1000; ++n) {
        fs::path backup = file;
        backup += ".bak";
        if (n > 0) {
            char digits[8];
            auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
            backup += std::string_view(digits, static_cast<std::size_t>(end - digits));
        }
        const base::os::OsError err = rename_no_replace(file, backup);
        if (!err) return {};
        if (err.code != base::os::Error::exists) return base::os::error_text(err);
    }
    return base::tr("aucun nom libre pour mettre de côté le catalogue illisible",
                    "no free backup name for the unreadable catalogue file");
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::string catalog_text(const CatalogFile& file) {
    std::string out = "{\n  \"entries\": ";
    if (file.entries.empty()) {
        out += "{}";
    } else {
        out += '{';
        bool first = true;
        for (const auto& [key, entry] : file.entries) {
            member(out, first, 2, key);
            put_entry(out, entry, 2);
        }
        out += "\n  }";
    }
    out += "\n}";
    return out;
}

std::optional<CatalogFile> parse_catalog(std::string_view text) {
    base::json::ParseOptions options;
    options.reject_duplicate_keys = false;  // decided per level below
    // A million entries of the usual form take about 5 values each; a file of tiny values
    // within the byte bound would build a tree of gigabytes.
    options.max_nodes = kCatalogMaxValues;
    std::optional<Node> root = base::json::parse_strict(text, options);
    if (!root) return std::nullopt;

    const Node* entries = nullptr;
    if (root->kind == Node::Kind::Object) {
        for (std::size_t m = 0; m < root->keys.size(); ++m) {
            if (root->keys[m] != "entries") continue;
            if (entries) return std::nullopt;  // a second "entries"
            entries = &root->items[m];
        }
    } else if (root->kind == Node::Kind::Array && root->items.size() == 1) {
        entries = &root->items[0];
    }
    if (!entries) return std::nullopt;
    CatalogFile file;
    if (!read_entries(*entries, file)) return std::nullopt;
    return file;
}

namespace {

template <class Entries>
Entries load_catalog_as(const fs::path& folder) {
    Entries out;
    const fs::path path = folder / kCatalogFileName;
    // Taken before the read: a change during the read gives the file another stamp.
    const std::optional<FileStamp> stamp = stamp_of(path);
    std::optional<std::string> text = base::read_whole_file(path, base::kCatalogMaxBytes);
    if (!text) return out;
    std::optional<CatalogFile> file = parse_catalog(*text);
    if (!file) return out;
    if (stamp) {
        std::lock_guard lock(save_mutex());
        known_readable()[path] = *stamp;
    }
    for (auto& [key, entry] : file->entries) out[folder / base::unescape_ill_formed_utf8(key)] = std::move(entry);
    return out;
}

}  // namespace

base::PathMap<model::ImageMeta> load_catalog(const fs::path& folder) {
    return load_catalog_as<base::PathMap<model::ImageMeta>>(folder);
}

base::SharedPathMap<model::ImageMeta> load_shared_catalog(const fs::path& folder) {
    return load_catalog_as<base::SharedPathMap<model::ImageMeta>>(folder);
}

namespace {

// The catalogue file's form of the non-empty entries lying under the folder.
template <class Entries>
CatalogFile catalog_file_of(const fs::path& folder, const Entries& entries) {
    CatalogFile file;
    const std::vector<fs::path> folder_parts = components(folder);
    for (const auto& [path, entry] : entries) {
        if (entry.is_empty()) continue;
        std::optional<std::string> key = relative_key(folder_parts, path);
        if (!key) continue;
        file.entries[base::escape_ill_formed_utf8(*key)] = entry;
    }
    return file;
}

std::string write_catalog_file(const fs::path& folder, const CatalogFile& file);

}  // namespace

std::string save_catalog(const fs::path& folder, const base::PathMap<model::ImageMeta>& entries) {
    return write_catalog_file(folder, catalog_file_of(folder, entries));
}

std::string save_catalog(const fs::path& folder, const base::SharedPathMap<model::ImageMeta>& entries) {
    return write_catalog_file(folder, catalog_file_of(folder, entries));
}

namespace {

std::string write_catalog_file(const fs::path& folder, const CatalogFile& file) {
    const fs::path target = folder / kCatalogFileName;
    std::lock_guard lock(save_mutex());
    if (std::string err = keep_unreadable(target); !err.empty()) return err;
    if (file.entries.empty()) {
        known_readable().erase(target);
        if (const base::os::OsError e = base::os::remove_file(target); e && e.code != base::os::Error::not_found)
            return base::os::error_text(e);
        return {};
    }
    const std::string text = catalog_text(file);
    // A file over the reading bound would never be read back: the one on disk stays.
    if (text.size() > base::kCatalogMaxBytes)
        return base::tr("le catalogue dépasserait ", "the catalogue would be larger than ") +
               std::to_string(base::kCatalogMaxBytes >> 20) + base::tr(" Mio, non écrit", " MiB, not written");
    std::string err = base::write_file_atomic(target, text, base::kCatalogMaxBytes);
    if (err.empty()) {
        if (std::optional<FileStamp> stamp = stamp_of(target)) known_readable()[target] = *stamp;
        else known_readable().erase(target);
    }
    return err;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void merge_sidecar(model::ImageMeta& entry, const xmp::XmpValues& values,
                   std::span<const std::string> shared_ai_descriptions) {
    if (entry.stars == 0 && !entry.color && !entry.reject) {
        if (values.rating == -1) entry.reject = true;
        else if (values.rating >= 1) entry.stars = static_cast<std::uint8_t>(std::min<int>(values.rating, kMaxStars));
        if (values.label) {
            constexpr std::array<std::string_view, 5> names{"Red", "Yellow", "Green", "Blue", "Purple"};
            for (std::size_t i = 0; i < names.size(); ++i)
                if (*values.label == names[i]) entry.color = static_cast<std::uint8_t>(i + 1);
        }
    }
    if (values.tagged) entry.tagged = true;
    if (!entry.iptc && values.iptc) {
        // A description that is the photo's AI description is what the sidecar writer put there
        // for a photo without a caption: it is not the user's caption.
        model::IptcData iptc = *values.iptc;
        const auto is_ai_text = [&](const std::string& ai) { return iptc.caption == xmp::read_back_form(ai); };
        if ((entry.ai_description && is_ai_text(*entry.ai_description)) ||
            std::any_of(shared_ai_descriptions.begin(), shared_ai_descriptions.end(), is_ai_text))
            iptc.caption.clear();
        if (!iptc.is_empty()) entry.iptc = std::move(iptc);
    }
}

template <class Entries>
void merge_sidecar(const fs::path& photo, const xmp::XmpValues& values, Entries& entries,
                   base::PathMap<model::AdjustParams>& develop, base::PathMap<model::CropRect>& crops,
                   std::span<const std::string> shared_ai_descriptions) {
    if (xmp::has_develop(values.develop)) develop[photo] = values.develop;
    merge_sidecar(entries[photo], values, shared_ai_descriptions);
    if (values.crop) crops[photo] = *values.crop;
}

template <class Entries>
base::PathMap<std::vector<std::string>> shared_sidecar_ai_descriptions(std::span<const std::filesystem::path> photos,
                                                                       const Entries& entries) {
    base::PathMap<std::size_t> users;
    for (const fs::path& photo : photos) ++users[xmp::sidecar_path(photo)];
    base::PathMap<std::vector<std::string>> out;
    for (const fs::path& photo : photos) {
        const fs::path sidecar = xmp::sidecar_path(photo);
        if (users[sidecar] < 2) continue;
        auto it = entries.find(photo);
        if (it != entries.end() && it->second.ai_description) out[sidecar].push_back(*it->second.ai_description);
    }
    return out;
}

namespace {

std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The text after the last dot of a file name (none without a dot, or with a leading one only).
std::optional<std::string> extension_of(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return std::string(name.substr(dot + 1));
}

// Whose values a sidecar holds, for one of the photos reading it.
enum class Holder : std::uint8_t { Unknown, This, Another };

// `written_for` is the rdf:about of a sidecar this program wrote: the file name of the photo it
// was written from, which may have been renamed since with its sidecar (its stem changed, its
// extension kept). Looked for among `readers` by name, then by extension (exactly, then in
// any letter case); a sidecar that names none of them holds the values of a photo not there.
Holder holder_of(const fs::path& photo, std::span<const fs::path> readers, const std::optional<std::string>& written_for) {
    if (!written_for) return Holder::Unknown;
    const auto is = [&](const fs::path& p) { return p == photo ? Holder::This : Holder::Another; };
    for (const fs::path& r : readers)
        if (base::os::name_bytes(r.filename()) == *written_for) return is(r);
    const std::optional<std::string> ext = extension_of(*written_for);
    if (!ext) return Holder::Another;
    for (const bool any_case : {false, true}) {
        const fs::path* found = nullptr;
        std::size_t matches = 0;
        for (const fs::path& r : readers) {
            const std::optional<std::string> e = extension_of(base::os::name_bytes(r.filename()));
            if (e && (any_case ? lower_ascii(*e) == lower_ascii(*ext) : *e == *ext)) {
                found = &r;
                ++matches;
            }
        }
        if (matches == 1) return is(*found);
    }
    return Holder::Another;
}

struct ReadSidecar {
    xmp::XmpValues values;
    std::optional<std::string> written_for;  // rdf:about, in a sidecar this program wrote
};

std::optional<ReadSidecar> read_sidecar_file(const fs::path& sidecar) {
    std::optional<std::string> text = base::read_whole_file(sidecar, base::kSidecarMaxBytes);
    if (!text) return std::nullopt;
    std::optional<xmp::XmpValues> values = xmp::parse_sidecar(*text);
    if (!values) return std::nullopt;
    return ReadSidecar{std::move(*values), xmp::written_for(*text)};
}

}  // namespace

template <class Entries>
void merge_folder_sidecars(std::span<const fs::path> photos, Entries& entries,
                           base::PathMap<model::AdjustParams>& develop, base::PathMap<model::CropRect>& crops) {
    base::PathMap<std::vector<fs::path>> readers;
    for (const fs::path& photo : photos) readers[xmp::sidecar_path(photo)].push_back(photo);
    const auto shared_ai = shared_sidecar_ai_descriptions(photos, entries);
    base::PathMap<std::optional<ReadSidecar>> read;  // the sidecars read more than once
    for (const fs::path& photo : photos) {
        const fs::path sidecar = xmp::sidecar_path(photo);
        const std::vector<fs::path>& by = readers.at(sidecar);
        std::optional<ReadSidecar> once;
        const std::optional<ReadSidecar>* got = &once;
        if (by.size() > 1) {
            auto it = read.find(sidecar);
            if (it == read.end()) it = read.emplace(sidecar, read_sidecar_file(sidecar)).first;
            got = &it->second;
        } else {
            once = read_sidecar_file(sidecar);
        }
        if (!*got) continue;
        const ReadSidecar& s = **got;
        const Holder holder = holder_of(photo, by, s.written_for);
        if (holder == Holder::Another) {
            // The pair's develop values and crop; nothing of the other photo's entry.
            entries.try_emplace(photo);
            if (xmp::has_develop(s.values.develop)) develop[photo] = s.values.develop;
            if (s.values.crop) crops[photo] = *s.values.crop;
            continue;
        }
        xmp::XmpValues values = s.values;
        if (holder == Holder::Unknown && by.size() > 1 && entries.contains(photo)) {
            // Maybe the other photo's: an entry of its own decides its rating, label and reject.
            values.rating = 0;
            values.label.reset();
        }
        const auto ai = shared_ai.find(sidecar);
        merge_sidecar(photo, values, entries, develop, crops,
                      ai != shared_ai.end() ? std::span<const std::string>(ai->second) : std::span<const std::string>());
    }
}

template <class Entries>
void merge_sidecar_file(const fs::path& photo, const fs::path& sidecar, Entries& entries,
                        base::PathMap<model::AdjustParams>& develop, base::PathMap<model::CropRect>& crops) {
    if (const std::optional<ReadSidecar> s = read_sidecar_file(sidecar)) merge_sidecar(photo, s->values, entries, develop, crops, {});
}

#define VISTRELO_CATALOG_MERGES(Entries)                                                                              \
    template void merge_sidecar<Entries>(const fs::path&, const xmp::XmpValues&, Entries&,                            \
                                         base::PathMap<model::AdjustParams>&, base::PathMap<model::CropRect>&,        \
                                         std::span<const std::string>);                                               \
    template base::PathMap<std::vector<std::string>> shared_sidecar_ai_descriptions<Entries>(                         \
        std::span<const std::filesystem::path>, const Entries&);                                                      \
    template void merge_folder_sidecars<Entries>(std::span<const fs::path>, Entries&,                                 \
                                                 base::PathMap<model::AdjustParams>&, base::PathMap<model::CropRect>&); \
    template void merge_sidecar_file<Entries>(const fs::path&, const fs::path&, Entries&,                             \
                                              base::PathMap<model::AdjustParams>&, base::PathMap<model::CropRect>&);
VISTRELO_CATALOG_MERGES(base::PathMap<model::ImageMeta>)
VISTRELO_CATALOG_MERGES(base::SharedPathMap<model::ImageMeta>)
#undef VISTRELO_CATALOG_MERGES

std::optional<base::PathMap<model::ImageMeta>> readable_catalog(const fs::path& folder) {
    base::PathMap<model::ImageMeta> entries = load_catalog(folder);
    if (!entries.empty()) return entries;  // read and parsed
    const fs::path file = folder / kCatalogFileName;
    std::error_code ec;
    // A folder that is not there (a card taken out) has a catalogue nobody can read or change.
    if (!fs::is_directory(folder, ec)) return std::nullopt;
    if (fs::symlink_status(file, ec).type() != fs::file_type::not_found) {
        const std::optional<std::string> text = base::read_whole_file(file, base::kCatalogMaxBytes);
        if (!text || !parse_catalog(*text)) return std::nullopt;
    }
    return entries;
}

std::string change_catalog(const fs::path& folder, std::span<const CatalogChange> changes) {
    if (changes.empty()) return {};
    // One change at a time in this process: two threads reading the same file, each writing it
    // back with its own changes, would drop the first one's (a job's worker and the writer of
    // what a job brings to other folders may change one catalogue at once).
    static std::mutex changing;
    std::lock_guard lock(changing);
    std::optional<base::PathMap<model::ImageMeta>> entries = readable_catalog(folder);
    if (!entries) return base::tr("catalogue illisible", "unreadable catalogue");
    for (const auto& [photo, entry] : changes) {
        if (entry) entries->insert_or_assign(photo, *entry);
        else entries->erase(photo);
    }
    return save_catalog(folder, *entries);
}

}  // namespace work
