#include "transfer/rename.hpp"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <span>
#include <limits>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "base/file_name_text.hpp"
#include "base/language.hpp"
#include "base/file_read.hpp"
#include "base/file_write.hpp"
#include "base/json_string.hpp"
#include "base/path_map.hpp"
#include "base/strict_json.hpp"
#include "transfer/content_hash.hpp"
#include "transfer/job_files.hpp"
#include "transfer/journal_json.hpp"
#include "transfer/photo_names.hpp"
#include "transfer/rename_catalog.hpp"
#include "vars/naming.hpp"
#include "work/catalog.hpp"
#include "work/listing.hpp"
#include "xmp/sidecar.hpp"

namespace transfer {

namespace fs = std::filesystem;
using journal::member;
using journal::put_name;
using base::json::put_string;
using journal::read_flag;
using journal::read_name;

namespace {

std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// One listing of each folder of a batch, so that its name tests cost no system call each (a
// network folder answers every one in a round trip): what exists there, and its photos keyed by
// the sidecar they read (IMG_1.CR3 and IMG_1.JPG both under IMG_1.xmp).
class Listing {
public:
    explicit Listing(const std::vector<RenamePlanItem>& items) {
        for (const RenamePlanItem& it : items) {
            const fs::path folder = folder_of(it.source);
            if (!folders_.contains(folder)) folders_.emplace(folder, list(folder));
        }
    }

    // Something exists under the name (a dangling link too). A name the listing lacks but holds
    // in another letter case, or with letters beyond ASCII, is asked of the file system, which
    // may ignore case; so is every name of a folder that could not be listed whole.
    bool taken(const fs::path& p) const {
        const auto folder = folders_.find(folder_of(p));
        if (folder == folders_.end() || !folder->second.whole) return transfer::taken(p);
        const std::string name = p.filename().native();
        if (folder->second.names.contains(name)) return true;
        const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (!ascii || folder->second.lower.contains(lower_ascii(name))) return transfer::taken(p);
        return false;
    }

    // The photos that read this sidecar.
    const std::vector<fs::path>* readers(const fs::path& sidecar) const {
        const auto folder = folders_.find(folder_of(sidecar));
        if (folder == folders_.end()) return nullptr;
        const auto it = folder->second.by_sidecar.find(sidecar);
        return it == folder->second.by_sidecar.end() ? nullptr : &it->second;
    }

private:
    struct Folder {
        std::unordered_set<std::string> names, lower;
        base::PathMap<std::vector<fs::path>> by_sidecar;
        bool whole = false;
    };

    static Folder list(const fs::path& folder) {
        Folder out;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::directory_entry& entry = *it;
            std::string name = entry.path().filename().native();
            out.lower.insert(lower_ascii(name));
            out.names.insert(std::move(name));
            // The type as the listing gave it, links not followed.
            std::error_code type_ec;
            if (!entry.is_symlink(type_ec) && !type_ec && entry.is_regular_file(type_ec) &&
                work::is_supported_photo(entry.path()))
                out.by_sidecar[xmp::sidecar_path(entry.path())].push_back(entry.path());
        }
        out.whole = !ec;
        return out;
    }

    base::PathMap<Folder> folders_;
};

// For each item of a batch, the item it is renamed with: the first of the batch's photos that
// read the same sidecar now (a RAW and its JPEG) and are given one new stem, so that they go on
// sharing it; an item renamed alone is its own.
std::vector<std::size_t> pair_keepers(const std::vector<RenamePlanItem>& items) {
    std::vector<std::size_t> out(items.size());
    base::PathMap<std::size_t> first;  // by the sidecar read now
    for (std::size_t k = 0; k < items.size(); ++k) {
        out[k] = k;
        const RenamePlanItem& it = items[k];
        if (it.new_name.empty()) continue;
        const auto [at, fresh] = first.emplace(xmp::sidecar_path(it.source), k);
        if (fresh) continue;
        const RenamePlanItem& keeper = items[at->second];
        if (xmp::sidecar_path(folder_of(keeper.source) / keeper.new_name) == xmp::sidecar_path(folder_of(it.source) / it.new_name))
            out[k] = at->second;
    }
    return out;
}

// What becomes of one renamed photo's sidecar.
enum class SidecarMode : std::uint8_t { None, Move, Copy };

// The photos of a batch that change name (source, final path), in batch order, and their
// sidecars' fate: a sidecar still read by a photo that keeps its name (outside the batch, or in
// it under the same name) is copied; of the renamed photos sharing one, the last moves it and
// the others copy it first. Photos renamed together (pair_keepers) carry their one sidecar once:
// the first of them (its keeper) takes it, the others follow their keeper.
struct Moving {
    fs::path source;
    fs::path final_path;
    std::size_t item = 0;  // index in the batch
    SidecarMode sidecar = SidecarMode::None;
    std::optional<std::size_t> with;  // the keeper's index in the list
};

std::vector<Moving> moving_photos(const std::vector<RenamePlanItem>& items, const std::vector<std::size_t>& keepers,
                                  const Listing& listing) {
    std::vector<Moving> out;
    std::vector<std::optional<std::size_t>> index_of(items.size());
    base::PathSet renamed;
    for (std::size_t k = 0; k < items.size(); ++k) {
        const RenamePlanItem& it = items[k];
        if (it.new_name.empty() || it.source.filename().native() == it.new_name) continue;
        index_of[k] = out.size();
        out.push_back({it.source, folder_of(it.source) / it.new_name, k, SidecarMode::None, std::nullopt});
        if (keepers[k] != k) out.back().with = index_of[keepers[k]];
        renamed.insert(it.source);
    }
    base::PathSet moved_away;  // sidecars whose last renamed reader takes them along
    for (std::size_t m = out.size(); m-- > 0;) {
        if (out[m].with) continue;
        const fs::path sidecar = xmp::sidecar_path(out[m].source);
        if (!listing.taken(sidecar)) continue;
        bool stays = false;
        if (const std::vector<fs::path>* readers = listing.readers(sidecar))
            stays = std::any_of(readers->begin(), readers->end(), [&](const fs::path& p) { return !renamed.contains(p); });
        if (stays || moved_away.contains(sidecar)) {
            out[m].sidecar = SidecarMode::Copy;
        } else {
            out[m].sidecar = SidecarMode::Move;
            moved_away.insert(sidecar);
        }
    }
    return out;
}

// For each item of a batch, why it blocks the rename (null when it does not): an empty name, a
// stem met before (ASCII case ignored; photos renamed with their pair share theirs), a photo
// target taken by a file that is not a photo of the batch, a sidecar target taken by a file that
// stays there (anything but a sidecar that moves away with its photo), or one that a photo
// staying under its name would read too (the same stem with another extension). A name the
// same as now is never taken by anything else.
std::vector<const char*> blocked_items(const std::vector<RenamePlanItem>& items, const std::vector<std::size_t>& keepers,
                                       const std::vector<Moving>& moving, const Listing& listing) {
    base::PathSet batch;
    for (const RenamePlanItem& it : items) batch.insert(it.source);
    base::PathSet vacated, renamed;
    for (const Moving& m : moving) {
        renamed.insert(m.source);
        if (m.sidecar == SidecarMode::Move) vacated.insert(xmp::sidecar_path(m.source));
    }
    std::vector<const char*> blocked(items.size(), nullptr);
    std::unordered_set<std::string> stems;
    for (std::size_t k = 0; k < items.size(); ++k) {
        const RenamePlanItem& it = items[k];
        if (it.new_name.empty()) {
            blocked[k] = base::tr("le modèle donne un nom vide", "the pattern gives an empty name");
            continue;
        }
        const fs::path target = folder_of(it.source) / it.new_name;
        if (keepers[k] != k) {
            // Renamed with its keeper: their stem and sidecar are the keeper's to test.
            if (target != it.source && listing.taken(target) && !batch.contains(target))
                blocked[k] = base::tr("nom déjà pris dans le dossier", "name already taken in the folder");
            continue;
        }
        std::string_view stem = it.new_name;
        if (const std::optional<std::string> ext = vars::file_extension(it.source);
            ext && stem.size() > ext->size() + 1 && stem.ends_with("." + *ext))
            stem.remove_suffix(ext->size() + 1);
        if (!stems.insert(lower_ascii(std::string(stem))).second) {
            blocked[k] = base::tr("nom déjà donné à une autre photo du lot", "name already given to another photo of the batch");
            continue;
        }
        if (target == it.source) continue;
        if (listing.taken(target) && !batch.contains(target)) {
            blocked[k] = base::tr("nom déjà pris dans le dossier", "name already taken in the folder");
            continue;
        }
        const fs::path sidecar = xmp::sidecar_path(target);
        const std::vector<fs::path>* readers = listing.readers(sidecar);
        if (listing.taken(sidecar) && !vacated.contains(sidecar))
            blocked[k] = base::tr("nom de fiche XMP déjà pris dans le dossier", "XMP sidecar name already taken in the folder");
        else if (readers && std::any_of(readers->begin(), readers->end(), [&](const fs::path& p) { return !renamed.contains(p); }))
            blocked[k] = base::tr("une photo qui reste a ce nom avec une autre extension : elles partageraient leur fiche XMP", "a photo that stays has this name with another extension: they would share their XMP sidecar");
    }
    return blocked;
}

// ---------------------------------------------------------------------------------------------
// The journal: every photo's names (before, hidden, after), its sidecar's fate and its catalogue
// entry, and how far the rename got. It is rewritten (whole, atomically) only before a step that
// the names on disk would not tell afterwards: the start of the second phase, a photo sent back
// to its old name, a photo sent to a numbered name. So at any moment the journal and the names
// that exist together say where every photo is.

constexpr char kJournalName[] = ".vistrelo-rename.json";
constexpr int kFallbackTries = 16;

// Phases: 1 photos going to their hidden names (nothing has its new name yet), 2 photos going to
// their new names, 3 every photo settled (only the catalogue is left to do).
struct Step {
    fs::path old_name, temp_name, new_name, sidecar_temp;  // file names in the folder
    SidecarMode sidecar = SidecarMode::None;
    model::ImageMeta entry;
    bool moved = false;  // under its hidden name at the end of the first phase
    bool back = false;   // its new name failed: it goes back to its old one
    fs::path fallback;   // the numbered name it went to when its old one was taken
    fs::path at;         // where it ended (third phase)
    // The step of the photo it is renamed with (an earlier one, which carries their sidecar):
    // it takes the stem that photo ends with.
    std::optional<std::size_t> with;
    // Not journalled: the worker's own bookkeeping.
    std::size_t item = 0;
    std::optional<std::string> error;
};

struct Journal {
    int phase = 1;
    std::vector<Step> steps;
    // The catalogue file as it was when the rename began (see catalog_hash); none in a journal
    // that does not say.
    std::optional<std::string> catalog_hash;
};

// The folder's catalogue file by its content: a hash of its bytes, "none" when there is none,
// "unreadable" when it cannot be read. Every save writes its entries in key order, so a hash that
// differs from the one journalled says that the catalogue was written after the rename began:
// under the new names. The file's identity (device, inode, time) would not do: a card plugged in
// again, or a folder copied away and back, renumbers it although nothing was written.
std::string catalog_hash(const fs::path& folder) {
    const fs::path file = folder / work::kCatalogFileName;
    if (!taken(file)) return "none";
    const std::optional<std::string> bytes = base::read_whole_file(file, base::kCatalogMaxBytes);
    if (!bytes) return "unreadable";
    ContentHash hash;
    hash.update(std::as_bytes(std::span(bytes->data(), bytes->size())));
    char text[32];
    std::snprintf(text, sizeof text, "xxh64:%016llx", static_cast<unsigned long long>(hash.digest()));
    return text;
}

bool same_bytes(const fs::path& a, const fs::path& b) {
    const std::optional<std::string> x = base::read_whole_file(a, base::kSidecarMaxBytes);
    if (!x) return false;
    const std::optional<std::string> y = base::read_whole_file(b, base::kSidecarMaxBytes);
    return y && *x == *y;
}

// `name` with the stem of `like` ("IMG_1.JPG" like "IMG_1 (2).CR3" is "IMG_1 (2).JPG").
fs::path with_stem_of(const fs::path& name, const fs::path& like) {
    const std::string& n = name.native();
    const std::string& l = like.native();
    const std::size_t dot = n.rfind('.'), like_dot = l.rfind('.');
    const std::string stem = like_dot == std::string::npos || like_dot == 0 ? l : l.substr(0, like_dot);
    return dot == std::string::npos || dot == 0 ? stem : stem + n.substr(dot);
}

const char* mode_text(SidecarMode m) {
    switch (m) {
        case SidecarMode::Move: return "move";
        case SidecarMode::Copy: return "copy";
        case SidecarMode::None: break;
    }
    return "none";
}

// The journal's text: its phase and steps, then the steps' catalogue entries keyed by step
// number, written exactly as the catalogue file writes its entries (parse_catalog reads them
// back from the whole text).
std::string journal_text(const Journal& j) {
    std::string out = "{\n  \"phase\": " + std::to_string(j.phase) + ",\n";
    if (j.catalog_hash) {
        out += "  \"catalog_hash\": ";
        put_string(out, *j.catalog_hash);
        out += ",\n";
    }
    out += "  \"steps\": [";
    work::CatalogFile entries;
    for (std::size_t k = 0; k < j.steps.size(); ++k) {
        const Step& s = j.steps[k];
        out += k ? ",\n    {" : "\n    {";
        out += "\"old\": ";
        put_name(out, s.old_name);
        out += ", \"temp\": ";
        put_name(out, s.temp_name);
        out += ", \"new\": ";
        put_name(out, s.new_name);
        out += ", \"sidecar\": ";
        put_string(out, mode_text(s.sidecar));
        out += ", \"sidecar_temp\": ";
        put_name(out, s.sidecar_temp);
        out += s.moved ? ", \"moved\": true" : ", \"moved\": false";
        out += s.back ? ", \"back\": true" : ", \"back\": false";
        if (!s.fallback.empty()) {
            out += ", \"fallback\": ";
            put_name(out, s.fallback);
        }
        if (!s.at.empty()) {
            out += ", \"at\": ";
            put_name(out, s.at);
        }
        if (s.with) out += ", \"with\": " + std::to_string(*s.with);
        out += '}';
        entries.entries[std::to_string(k)] = s.entry;
    }
    out += j.steps.empty() ? "],\n  " : "\n  ],\n  ";
    const std::string catalog = work::catalog_text(entries);  // "{\n  \"entries\": …\n}"
    out.append(catalog, 4);
    return out;
}

std::optional<Journal> parse_journal(std::string_view text) {
    using Kind = base::json::Node::Kind;
    const std::optional<base::json::Node> root = base::json::parse_strict(text);
    if (!root || root->kind != Kind::Object) return std::nullopt;
    const std::optional<work::CatalogFile> entries = work::parse_catalog(text);
    if (!entries) return std::nullopt;
    Journal j;
    const base::json::Node* phase = member(*root, "phase");
    if (!phase || !phase->integer || phase->negative || phase->magnitude < 1 || phase->magnitude > 3)
        return std::nullopt;
    j.phase = static_cast<int>(phase->magnitude);
    if (const base::json::Node* hash = member(*root, "catalog_hash")) {
        if (hash->kind != Kind::String) return std::nullopt;
        j.catalog_hash = hash->text;
    }
    const base::json::Node* steps = member(*root, "steps");
    if (!steps || steps->kind != Kind::Array) return std::nullopt;
    for (std::size_t k = 0; k < steps->items.size(); ++k) {
        const base::json::Node& n = steps->items[k];
        if (n.kind != Kind::Object) return std::nullopt;
        Step s;
        if (!read_name(member(n, "old"), s.old_name) || !read_name(member(n, "temp"), s.temp_name) ||
            !read_name(member(n, "new"), s.new_name) || !read_name(member(n, "sidecar_temp"), s.sidecar_temp))
            return std::nullopt;
        const base::json::Node* mode = member(n, "sidecar");
        if (!mode || mode->kind != Kind::String) return std::nullopt;
        if (mode->text == "move") s.sidecar = SidecarMode::Move;
        else if (mode->text == "copy") s.sidecar = SidecarMode::Copy;
        else if (mode->text != "none") return std::nullopt;
        if (!read_flag(member(n, "moved"), s.moved) || !read_flag(member(n, "back"), s.back)) return std::nullopt;
        if (const base::json::Node* f = member(n, "fallback"); f && !read_name(f, s.fallback)) return std::nullopt;
        if (const base::json::Node* a = member(n, "at"); a && !read_name(a, s.at)) return std::nullopt;
        if (const base::json::Node* w = member(n, "with")) {
            // Always an earlier step, itself renamed alone.
            if (!w->integer || w->negative || w->magnitude >= k || j.steps[w->magnitude].with ||
                s.sidecar != SidecarMode::None)
                return std::nullopt;
            s.with = static_cast<std::size_t>(w->magnitude);
        }
        if (j.phase == 3 && s.at.empty()) return std::nullopt;
        if (auto e = entries->entries.find(std::to_string(k)); e != entries->entries.end()) s.entry = e->second;
        j.steps.push_back(std::move(s));
    }
    return j;
}

// Writes the journal whole and flushes the folder's entries: on disk before anything it
// describes is done. An error text, or nothing.
std::optional<std::string> write_journal(const FileOps& ops, const fs::path& folder, const Journal& j) {
    return journal::write(ops, folder / kJournalName, journal_text(j));
}

// Brings the journalled photos and sidecars of `folder` to rest, from whatever point a run (or a
// recovery) reached: in the first phase every photo goes back to its old name, in the second
// every photo still under its hidden name goes on to its new name, or back when that fails. A
// name is taken only with its sidecar's name free, so that no photo reads another's sidecar;
// a photo that cannot go back goes to a free numbered name (journalled before the rename). Sets
// each step's `at` and tells in its `error` what went otherwise; false when some photo could not
// be brought out of its hidden name.
class Settler {
public:
    Settler(const fs::path& folder, Journal& journal, const PlaceOptions& place)
        : folder_(folder), j_(journal), place_(place), ops_(ops_of(place)) {
        // The photos that may stand in the folder, by the sidecar they read: those there now and
        // every name of the batch. The names the batch gives are arrivals, and no numbered name is
        // taken from the batch's stems.
        std::error_code ec;
        for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec))
            if (work::is_supported_photo(it->path())) readers_[xmp::sidecar_path(it->path())].push_back(it->path().filename());
        for (const Step& s : j_.steps) {
            for (const fs::path* name : {&s.old_name, &s.new_name, &s.fallback}) {
                if (name->empty()) continue;
                const fs::path sidecar = xmp::sidecar_path(folder_ / *name);
                std::vector<fs::path>& readers = readers_[sidecar];
                if (std::find(readers.begin(), readers.end(), *name) == readers.end()) readers.push_back(*name);
            }
            arrivals_.insert(folder_ / s.new_name);
            if (!s.fallback.empty()) arrivals_.insert(folder_ / s.fallback);
        }
    }

    bool settle_all() {
        bool all = true;
        for (Step& s : j_.steps) all = settle(s) && all;
        return all;
    }

    // One step: the photo first, then its sidecar after it. False when the photo is still under
    // its hidden name.
    bool settle(Step& s) {
        if (j_.phase >= 3) return true;
        const bool temp_there = taken(folder_ / s.temp_name);
        if (s.with && temp_there) return follow(s);
        if (j_.phase == 1 || !s.moved || s.back) {
            if (temp_there) return send_back(s);
            if (!s.fallback.empty() && taken(folder_ / s.fallback)) {
                s.at = s.fallback;
                note(s, base::tr("la photo est maintenant « ", "the photo is now “") + base::file_name_text(s.fallback) + " »");
            } else {
                s.at = s.old_name;
            }
        } else if (temp_there) {
            // The new name goes only with its sidecar's name free: a sidecar still there (its photo
            // did not move aside) would be read by this photo as its own.
            int rc = -EEXIST;
            if (place_ok(s, s.new_name)) rc = ops_.rename_new(folder_ / s.temp_name, folder_ / s.new_name);
            else note(s, base::tr("fiche XMP « ", "XMP sidecar “") + base::file_name_text(xmp::sidecar_path(s.new_name)) + base::tr(" » encore prise ou lue par une autre photo", "” still taken or read by another photo"));
            if (rc >= 0) {
                s.at = s.new_name;
                moved(s);
            } else {
                if (rc != -EEXIST || !s.error) note(s, base::tr("nouveau nom impossible : ", "new name impossible: ") + text_of(rc));
                s.back = true;
                if (auto err = write_journal(ops_, folder_, j_)) {
                    note(s, base::tr("journal : ", "journal: ") + *err);
                    return false;
                }
                return send_back(s);
            }
        } else {
            s.at = s.new_name;
        }
        settle_sidecar(s);
        return true;
    }

    // What went wrong with a step, or where it went instead (for the user), after what was
    // noted before.
    static void note(Step& s, const std::string& text) {
        s.error = s.error ? *s.error + " ; " + text : text;
    }

private:
    // A photo renamed with another (its keeper, settled first) goes where that one ended: under
    // the same stem (their new one, their old one, or the numbered one the keeper took) with its
    // own extension, so that they go on sharing their sidecar. Anywhere else in the second phase
    // is journalled as a way back first. False while the keeper is still hidden (it waits too).
    bool follow(Step& s) {
        const Step& keeper = j_.steps[*s.with];
        if (keeper.at.empty() || !taken(folder_ / keeper.at)) {
            note(s, base::tr("renommée avec « ", "renamed with “") + base::file_name_text(keeper.old_name) + base::tr(" », encore sous un nom caché", "”, still under a hidden name"));
            return false;
        }
        fs::path target;
        if (keeper.at == keeper.new_name) target = s.back ? fs::path() : s.new_name;
        else if (keeper.at == keeper.old_name) target = s.old_name;
        else target = with_stem_of(s.old_name, keeper.at);
        if (target.empty()) return send_back(s);  // its own new name failed it before
        bool changed = false;
        if (j_.phase == 2 && target != s.new_name && !s.back) changed = s.back = true;
        if (target != s.old_name && target != s.new_name && s.fallback != target) {
            s.fallback = target;
            changed = true;
        }
        if (changed) {
            if (auto err = write_journal(ops_, folder_, j_)) {
                note(s, base::tr("journal : ", "journal: ") + *err);
                return false;
            }
        }
        int rc = -EEXIST;
        if (place_ok(s, target)) rc = ops_.rename_new(folder_ / s.temp_name, folder_ / target);
        if (rc >= 0) {
            s.at = target;
            moved(s);
            if (target != s.old_name && target != s.new_name)
                note(s, base::tr("la photo est maintenant « ", "the photo is now “") + base::file_name_text(target) + " »");
            return true;
        }
        note(s, base::tr("ne peut rejoindre « ", "cannot join “") + base::file_name_text(keeper.at) + base::tr(" » (", "” (") + text_of(rc) + ")");
        if (!s.back && j_.phase == 2) {
            s.back = true;
            if (auto err = write_journal(ops_, folder_, j_)) {
                note(s, base::tr("journal : ", "journal: ") + *err);
                return false;
            }
        }
        if (target == s.fallback) s.fallback.clear();
        return send_back(s);
    }

    // The steps renamed with the keeper of `s` (the keeper included), where they are now.
    bool beside_its_own(const Step& s, const fs::path& reader) const {
        if (!s.with) return false;
        if (j_.steps[*s.with].at == reader) return true;
        return std::any_of(j_.steps.begin(), j_.steps.end(), [&](const Step& t) { return t.with == s.with && t.at == reader; });
    }

    // Whether the photo of `s` may stand under `name` without reading another photo's sidecar:
    // nothing under the sidecar's name, and no other photo of that stem there; or, back under
    // its old name, the sidecar there holds the very bytes it carries (the one it shared, or
    // the copy of it another photo brought back) and the photos of that stem are the ones that
    // were there before (none came by the batch). In the first phase nothing has a new name
    // yet, so a photo's old name is its own.
    bool place_ok(const Step& s, const fs::path& name) const {
        const bool old = name == s.old_name;
        if (j_.phase == 1 && old) return true;
        const fs::path sidecar = xmp::sidecar_path(folder_ / name);
        // Beside the photo it is renamed with, their one sidecar is its own.
        const Step* keeper = s.with ? &j_.steps[*s.with] : nullptr;
        const bool beside_keeper = keeper && !keeper->at.empty() && taken(folder_ / keeper->at) &&
                                   xmp::sidecar_path(folder_ / keeper->at) == sidecar;
        if (!beside_keeper && taken(sidecar) &&
            !(old && s.sidecar != SidecarMode::None && same_bytes(sidecar, folder_ / s.sidecar_temp)))
            return false;
        if (const auto it = readers_.find(sidecar); it != readers_.end())
            for (const fs::path& r : it->second) {
                if (r == name || !taken(folder_ / r)) continue;
                if (beside_keeper && beside_its_own(s, r)) continue;
                if (!old || arrivals_.contains(folder_ / r)) return false;
            }
        return true;
    }

    // A numbered form of the old name under which the photo stands with a sidecar of its own, as
    // every new photo is named: nothing of its stem in the folder (no photo, no sidecar), and
    // none of the batch's own names. Empty when the folder lets none be told.
    fs::path free_numbered(const Step& s) const {
        PhotoNames names(folder_);
        for (const Step& t : j_.steps)
            for (const fs::path* name : {&t.old_name, &t.new_name, &t.fallback})
                if (!name->empty()) names.add(folder_ / *name);
        const std::optional<fs::path> free = names.choose(s.old_name.native(), {}, 1);
        return free ? free->filename() : fs::path();
    }

    // From the hidden name to the old name or, when that fails for whatever reason, to a free
    // numbered one (journalled before the rename). False when every try failed: the photo is
    // still under its hidden name, and the journal says where it is.
    bool send_back(Step& s) {
        const fs::path temp = folder_ / s.temp_name;
        // The old name first, also when a numbered one was chosen by a try that failed.
        int rc = -EEXIST;
        if (place_ok(s, s.old_name)) rc = ops_.rename_new(temp, folder_ / s.old_name);
        if (rc >= 0) {
            s.at = s.old_name;
            moved(s);
            settle_sidecar(s);
            return true;
        }
        if (rc != -EEXIST) note(s, base::tr("ancien nom impossible (", "old name impossible (") + text_of(rc) + ")");
        for (int i = 0; i < kFallbackTries; ++i) {
            if (s.fallback.empty() || taken(folder_ / s.fallback) || !place_ok(s, s.fallback)) {
                s.fallback = free_numbered(s);
                if (auto err = write_journal(ops_, folder_, j_)) {
                    note(s, base::tr("journal : ", "journal: ") + *err);
                    return false;
                }
            }
            const int rc = ops_.rename_new(temp, folder_ / s.fallback);
            if (rc < 0) {
                s.fallback.clear();  // the next try takes another name
                continue;
            }
            s.at = s.fallback;
            moved(s);
            note(s, base::tr("la photo est maintenant « ", "the photo is now “") + base::file_name_text(s.fallback) + " »");
            settle_sidecar(s);
            return true;
        }
        note(s, base::tr("la photo reste sous le nom caché « ", "the photo stays under the hidden name “") + base::file_name_text(s.temp_name) + base::tr(" » : aucun nom possible", "”: no name possible"));
        return false;
    }

    // The sidecar left under its hidden name goes beside the photo; one whose bytes are already
    // there (the shared original, or another photo's copy of it) is dropped.
    void settle_sidecar(Step& s) {
        if (s.sidecar == SidecarMode::None) return;
        const fs::path temp = folder_ / s.sidecar_temp;
        if (!taken(temp)) return;
        const fs::path target = xmp::sidecar_path(folder_ / s.at);
        int rc = ops_.rename_new(temp, target);
        if (rc == -EEXIST && s.at == s.old_name && same_bytes(target, temp)) {
            ops_.unlink(temp);
            return;
        }
        fs::path put = target;
        for (int i = 0; rc == -EEXIST && i < kFallbackTries; ++i) {
            put = unique_destination(folder_, target.filename().native());
            rc = ops_.rename_new(temp, put);
        }
        if (rc < 0)
            note(s, base::tr("fiche XMP restée sous le nom caché « ", "XMP sidecar left under the hidden name “") + base::file_name_text(s.sidecar_temp) + base::tr(" » (", "” (") + text_of(rc) + ")");
        else if (put != target)
            note(s, base::tr("fiche XMP « ", "XMP sidecar “") + base::file_name_text(target) + base::tr(" » déjà prise, elle est sous « ", "” already taken, it is under “") + base::file_name_text(put) + base::tr(" »", "”"));
    }

    void moved(const Step& s) {
        drop_thumbnail(place_, folder_ / s.old_name);
        if (s.at != s.old_name) drop_thumbnail(place_, folder_ / s.at);
    }

    const fs::path& folder_;
    Journal& j_;
    const PlaceOptions& place_;
    const FileOps& ops_;
    base::PathMap<std::vector<fs::path>> readers_;     // photo file names by sidecar path
    base::PathSet arrivals_;                           // paths the batch gives photos
};

}  // namespace

RenamePlan plan_rename(const std::vector<RenameInput>& inputs, std::string_view pattern, std::uint32_t seq_start,
                       const FileOps* /*ops: the plan only looks*/) {
    RenamePlan plan;
    plan.items.reserve(inputs.size());
    // Photos that read one sidecar now (a RAW and its JPEG) are named once, by the first of them
    // with the EXIF data of the first whose data is read, and take one sequence number.
    std::vector<fs::path> sidecars;
    sidecars.reserve(inputs.size());
    base::PathMap<const info::PhotoInfo*> pair_info;
    for (const RenameInput& in : inputs) {
        const info::PhotoInfo*& info = pair_info[sidecars.emplace_back(xmp::sidecar_path(in.source))];
        if (!info && in.info) info = &*in.info;
    }
    base::PathMap<std::string> pair_stem;
    std::uint32_t seq = seq_start;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const RenameInput& in = inputs[k];
        const fs::path& sidecar = sidecars[k];
        std::string stem;
        if (const auto named = pair_stem.find(sidecar); named != pair_stem.end()) {
            stem = named->second;
        } else {
            const vars::NamingContext ctx{in.source, pair_info[sidecar], seq, in.stars};
            if (seq != std::numeric_limits<std::uint32_t>::max()) ++seq;
            stem = vars::clean_name(vars::expand_pattern(pattern, ctx));
            pair_stem.emplace(sidecar, stem);
        }
        std::string name;
        if (!stem.empty()) {
            name = std::move(stem);
            if (const std::optional<std::string> ext = vars::file_extension(in.source)) name += "." + *ext;
        }
        plan.items.push_back({in.source, std::move(name)});
    }
    const Listing listing(plan.items);
    const std::vector<std::size_t> keepers = pair_keepers(plan.items);
    const std::vector<const char*> blocked =
        blocked_items(plan.items, keepers, moving_photos(plan.items, keepers, listing), listing);
    plan.conflicts = static_cast<std::size_t>(std::count_if(blocked.begin(), blocked.end(), [](const char* why) { return why != nullptr; }));
    return plan;
}

namespace {

// A cancel in the second phase, from step `from` on: the photos still hidden go back to their
// old names, except those whose old name (its stem, which names the sidecar) a photo already
// renamed holds, or one that goes on holds: those go on to their new names, and so on until
// nothing changes (a chain of names is finished, a batch of names of their own stops at once).
// Photos renamed with another follow it. Journalled before any photo goes back; false when the
// journal cannot be written, and then every photo goes on.
bool stop_second_phase(Journal& j, std::size_t from, const fs::path& folder, const FileOps& ops) {
    base::PathSet held;  // sidecar paths of the names photos of the batch hold or go on to
    for (std::size_t i = 0; i < from; ++i) {
        const Step& s = j.steps[i];
        if (!s.at.empty() && s.at != s.old_name) held.insert(xmp::sidecar_path(folder / s.at));
    }
    std::vector<bool> goes_on(j.steps.size(), false);
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = from; i < j.steps.size(); ++i) {
            const Step& s = j.steps[i];
            if (s.with || !s.moved || s.back || goes_on[i] || !held.contains(xmp::sidecar_path(folder / s.old_name))) continue;
            goes_on[i] = true;
            held.insert(xmp::sidecar_path(folder / s.new_name));
            changed = true;
        }
    }
    std::vector<std::size_t> back;
    for (std::size_t i = from; i < j.steps.size(); ++i) {
        Step& s = j.steps[i];
        const std::size_t keeper = s.with ? *s.with : i;
        if (!s.moved || s.back || keeper < from || goes_on[keeper]) continue;
        s.back = true;
        back.push_back(i);
    }
    if (back.empty()) return true;
    if (write_journal(ops, folder, j)) {
        for (std::size_t i : back) j.steps[i].back = false;
        return false;
    }
    return true;
}

void send_final(const RenameJob& job, std::size_t done, std::size_t total, std::optional<std::string> error) {
    JobProgress last;
    last.done = done;
    last.total = total;
    last.finished = true;
    last.error = std::move(error);
    job.progress.send(std::move(last));
}

}  // namespace

void rename_worker(RenameJob job) {
    const FileOps& ops = ops_of(job.place);
    const std::size_t n = job.items.size();
    if (n == 0) return send_final(job, 0, 0, std::nullopt);
    const fs::path folder = folder_of(job.items.front().source);
    for (const RenamePlanItem& it : job.items)
        if (folder_of(it.source) != folder)
            return send_final(job, 0, n, base::file_name_text(it.source) + base::tr(" : pas dans le même dossier que les autres photos", ": not in the same folder as the other photos"));

    // Every final name is checked again (the folder may have changed since the plan): a rename
    // that cannot be done whole is not begun.
    const Listing listing(job.items);
    const std::vector<std::size_t> keepers = pair_keepers(job.items);
    std::vector<Moving> moving = moving_photos(job.items, keepers, listing);
    const std::vector<const char*> blocked = blocked_items(job.items, keepers, moving, listing);
    for (std::size_t k = 0; k < n; ++k)
        if (blocked[k]) return send_final(job, 0, n, base::file_name_text(job.items[k].source) + " : " + blocked[k]);

    Journal journal;
    const std::string token = base::unique_token();
    for (const Moving& m : moving) {
        Step s;
        const std::string stem = ".vs_ren_" + token + "_" + std::to_string(journal.steps.size());
        s.old_name = m.source.filename();
        s.temp_name = stem + ".tmp";
        s.new_name = m.final_path.filename();
        s.sidecar_temp = stem + ".xmp.tmp";
        s.sidecar = m.sidecar;
        s.with = m.with;
        s.item = m.item;
        if (m.item < job.entries.size()) s.entry = job.entries[m.item];
        journal.steps.push_back(std::move(s));
    }
    journal.catalog_hash = catalog_hash(folder);
    Settler settler(folder, journal, job.place);
    if (!journal.steps.empty()) {
        if (auto err = write_journal(ops, folder, journal)) return send_final(job, 0, n, "journal du renommage : " + *err);
    }

    const auto cancelled = [&] { return job.cancel && job.cancel->load(std::memory_order_acquire); };

    // Phase 1: each photo, then its sidecar, to hidden names, so that names can be exchanged
    // within the batch. A sidecar another photo still reads is copied; one that cannot follow
    // sends its photo back. Photos renamed together go aside together, their sidecar after them,
    // or not at all. A cancel stops between photos, and whatever went aside goes back: no photo
    // has its new name yet, so that is where every photo, sidecar and entry agree soonest.
    const std::size_t steps = journal.steps.size();
    std::vector<std::vector<Step*>> groups(steps);
    for (std::size_t i = 0; i < steps; ++i) groups[journal.steps[i].with.value_or(i)].push_back(&journal.steps[i]);
    bool stopping = false;
    std::size_t aside = 0;
    for (std::size_t i = 0; i < steps; ++i) {
        Step& s = journal.steps[i];
        if (s.with) continue;  // goes with the photo it is renamed with
        if (cancelled()) {
            stopping = true;
            break;
        }
        const std::vector<Step*>& group = groups[i];  // the keeper first
        std::optional<std::string> failed;
        for (Step* g : group) {
            if (const int rc = ops.rename_new(folder / g->old_name, folder / g->temp_name); rc < 0) {
                g->error = text_of(rc);
                failed = base::file_name_text(g->old_name) + " : " + *g->error;
                break;
            }
            g->moved = true;
        }
        if (!failed) {
            std::optional<std::string> sidecar_error;
            const fs::path sidecar = xmp::sidecar_path(folder / s.old_name);
            if (s.sidecar == SidecarMode::Move) {
                if (const int src = ops.rename_new(sidecar, folder / s.sidecar_temp); src < 0) sidecar_error = text_of(src);
            } else if (s.sidecar == SidecarMode::Copy) {
                sidecar_error = move_or_copy(sidecar, folder / s.sidecar_temp, false, job.place);
            }
            if (sidecar_error) {
                failed = base::tr("fiche XMP : ", "XMP sidecar: ") + *sidecar_error;
                settler.note(s, *failed);
            }
        }
        if (failed) {
            // Back under their old names, the first phase being journalled.
            for (Step* g : group) {
                if (!g->error) settler.note(*g, base::tr("garde son nom avec sa paire : ", "keeps its name with its pair: ") + *failed);
                if (g->moved) settler.settle(*g);
                g->moved = false;
            }
        }
        aside += group.size();
        JobProgress p;
        p.name = base::file_name_text(s.old_name);
        p.done = aside;
        p.total = steps;
        job.progress.send(std::move(p));
    }

    // Phase 2: the hidden names to the new ones, journalled first so that a cut-short run is
    // finished, not undone (a cancel before it sends everything back).
    std::optional<std::string> job_error;
    bool any_moved = std::any_of(journal.steps.begin(), journal.steps.end(), [](const Step& s) { return s.moved; });
    if (any_moved && !stopping) {
        sync_folder(ops, folder);  // the hidden names on disk before the journal says so
        journal.phase = 2;
        if (auto err = write_journal(ops, folder, journal)) {
            // The journal still says phase 1: everything goes back, as its recovery would do.
            job_error = base::tr("journal du renommage : ", "rename journal: ") + *err;
            journal.phase = 1;
            for (Step& s : journal.steps)
                if (s.moved) {
                    settler.settle(s);
                    s.moved = false;
                    settler.note(s, *job_error);
                }
            any_moved = false;
        }
    }

    std::size_t done = 0;
    std::size_t next_step = 0;
    bool cancel_seen = stopping;
    std::vector<std::string> short_of;  // photos that did not reach their new name
    std::vector<std::string> hidden;    // photos still under their hidden name
    for (std::size_t k = 0; k < n; ++k) {
        const RenamePlanItem& it = job.items[k];
        JobProgress p;
        p.name = base::file_name_text(it.source);
        p.dest = it.source;
        if (next_step < steps && journal.steps[next_step].item == k) {
            const std::size_t i = next_step++;
            Step& s = journal.steps[i];
            // A cancel in the second phase stops before the next photo (or pair) to be named.
            if (any_moved && journal.phase == 2 && !cancel_seen && !s.with && s.moved && cancelled()) {
                cancel_seen = true;
                stopping = stop_second_phase(journal, i, folder, ops);
            }
            if (any_moved && s.moved) settler.settle(s);
            if (taken(folder / s.temp_name)) hidden.push_back(p.name);
            if (!s.at.empty() && s.at != s.old_name) p.created = folder / s.at;
            if (s.error) p.error = p.name + " : " + *s.error;
            // After a cancel, a photo that kept its name without a failure is no shortfall.
            if (s.at != s.new_name && (!stopping || s.error)) short_of.push_back(p.name);
        }
        p.done = ++done;
        p.total = n;
        job.progress.send(std::move(p));
    }
    if (any_moved) sync_folder(ops, folder);
    // The final record says which photos did not get their new name, and which are still hidden
    // (the journal stays for them: the folder's next opening brings them back).
    const auto listed = [](const std::vector<std::string>& names) {
        std::string out;
        for (std::size_t i = 0; i < names.size() && i < 10; ++i) out += (i ? ", " : "") + names[i];
        if (names.size() > 10) out += ", …";
        return out;
    };
    std::string summary;
    if (!short_of.empty())
        summary = std::to_string(short_of.size()) + base::tr(" photo(s) sans leur nouveau nom : ", " photo(s) without their new name: ") + listed(short_of);
    if (!hidden.empty())
        summary += (summary.empty() ? "" : " ; ") + std::to_string(hidden.size()) +
                   base::tr(" photo(s) encore sous un nom caché, reprises à la prochaine ouverture du dossier : ", " photo(s) still under a hidden name, taken up at the next opening of the folder: ") + listed(hidden);
    if (!summary.empty()) job_error = job_error ? *job_error + " ; " + summary : summary;
    send_final(job, done, n, std::move(job_error));
}

namespace {

// The catalogues recoveries could not write, by folder (recoveries run on threads of their own).
std::mutex unwritten_mutex;
base::PathMap<base::PathMap<model::ImageMeta>> unwritten;

void keep_unwritten(const fs::path& folder, base::PathMap<model::ImageMeta> entries) {
    std::lock_guard lock(unwritten_mutex);
    unwritten.insert_or_assign(folder, std::move(entries));
}

}  // namespace

std::optional<base::PathMap<model::ImageMeta>> take_unwritten_rename_catalog(const fs::path& folder) {
    std::lock_guard lock(unwritten_mutex);
    const auto it = unwritten.find(folder);
    if (it == unwritten.end()) return std::nullopt;
    base::PathMap<model::ImageMeta> out = std::move(it->second);
    unwritten.erase(it);
    return out;
}

fs::path rename_journal_path(const fs::path& folder) { return folder / kJournalName; }

bool finish_rename_journal(const fs::path& folder) {
    const fs::path path = rename_journal_path(folder);
    if (!taken(path)) return true;
    // The journal is the only record of where a photo left under a hidden name is.
    const std::optional<std::string> text = base::read_whole_file(path, base::kJournalMaxBytes);
    const std::optional<Journal> journal = text ? parse_journal(*text) : std::nullopt;
    if (!journal) return false;
    for (const Step& s : journal->steps)
        if (taken(folder / s.temp_name) || taken(folder / s.sidecar_temp)) return false;
    journal::remove(system_file_ops(), path);
    return true;
}

RecoveredRename recover_rename_journal(const fs::path& folder, const PlaceOptions& place) {
    RecoveredRename out;
    const fs::path path = rename_journal_path(folder);
    if (!taken(path)) return out;
    out.found = true;
    take_unwritten_rename_catalog(folder);  // what an earlier run kept is this run's to decide
    const std::optional<std::string> text = base::read_whole_file(path, base::kJournalMaxBytes);
    std::optional<Journal> journal = text ? parse_journal(*text) : std::nullopt;
    if (!journal) {
        out.messages.push_back(base::tr("journal de renommage illisible (", "rename journal unreadable (") + base::file_name_text(path) +
                               base::tr(") : rien n'a été changé, il est laissé en place", "): nothing was changed, it is left in place"));
        return out;
    }
    // Sidecar copies cut short in the first phase left the copier's hidden files (a finished
    // copy has been renamed to its step's hidden name, which the journal knows); only the stale
    // ones go, a younger one may be another instance's copy at work.
    if (journal->phase == 1 && std::any_of(journal->steps.begin(), journal->steps.end(),
                                           [](const Step& s) { return s.sidecar == SidecarMode::Copy; }))
        remove_stale_parts(folder);
    const FileOps& ops = ops_of(place);
    // The steps left unfinished: photos still under their hidden names.
    std::vector<bool> unfinished;
    for (const Step& s : journal->steps) unfinished.push_back(journal->phase < 3 && taken(folder / s.temp_name));
    Settler settler(folder, *journal, place);
    const bool settled = settler.settle_all();
    for (const Step& s : journal->steps)
        if (s.error) out.messages.push_back(base::file_name_text(s.old_name) + " : " + *s.error);
    if (!settled) {
        out.messages.push_back(base::tr("renommage inachevé : le journal est gardé pour la prochaine ouverture du dossier", "rename unfinished: the journal is kept for the next opening of the folder"));
        return out;
    }
    for (const Step& s : journal->steps) {
        out.moves.emplace_back(folder / s.old_name, folder / s.at);
        out.entries.push_back(s.entry);
    }
    if (journal->phase < 3) {
        journal->phase = 3;
        if (auto err = write_journal(ops, folder, *journal))
            out.messages.push_back(base::tr("journal de renommage : ", "rename journal: ") + *err);  // the phases before still tell the same
    }

    // The catalogue: every journalled photo's entry under the name it ended with. All are taken
    // out before any is put back, so that photos that exchanged names do not mix their entries.
    const fs::path catalog_file = folder / work::kCatalogFileName;
    if (taken(catalog_file)) {
        const std::optional<std::string> catalog = base::read_whole_file(catalog_file, base::kCatalogMaxBytes);
        if (!catalog || !work::parse_catalog(*catalog)) {
            out.messages.push_back(
                base::tr("catalogue du dossier illisible : les fiches des photos renommées n'y ont pas été reportées, "
                         "le journal de renommage est gardé",
                         "folder catalogue unreadable: the entries of the renamed photos were not carried over to it, "
                         "the rename journal is kept"));
            return out;
        }
    }
    base::PathMap<model::ImageMeta> entries = work::load_catalog(folder);
    const std::string hash_now = catalog_hash(folder);
    if (!journal->catalog_hash || *journal->catalog_hash == hash_now || hash_now == "none") {
        // The catalogue has not been written since the rename began (or is gone): every entry is
        // under its old name, or nowhere.
        for (const Step& s : journal->steps) {
            entries.erase(folder / s.old_name);
            entries.erase(folder / s.new_name);
            if (!s.fallback.empty()) entries.erase(folder / s.fallback);
        }
        for (const Step& s : journal->steps)
            if (!s.entry.is_empty()) entries[folder / s.at] = s.entry;
    } else {
        // It was saved after the rename ended, under the names the photos had then, and may hold
        // the user's later changes: only a photo brought out of its hidden name now gets its
        // journalled entry, under a name that has none.
        for (std::size_t k = 0; k < journal->steps.size(); ++k) {
            const Step& s = journal->steps[k];
            if (unfinished[k] && !s.entry.is_empty() && !entries.contains(folder / s.at)) entries[folder / s.at] = s.entry;
        }
    }
    if (std::string err = work::save_catalog(folder, entries); !err.empty()) {
        out.messages.push_back(base::tr("catalogue du dossier : ", "folder catalogue: ") + err + base::tr(" ; le journal de renommage est gardé", "; the rename journal is kept"));
        // The file still keys the entries by the old names, which other photos may have now.
        keep_unwritten(folder, std::move(entries));
        return out;
    }
    finish_rename_journal(folder);
    return out;
}

}  // namespace transfer
