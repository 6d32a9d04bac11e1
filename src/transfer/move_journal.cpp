#include "transfer/move_journal.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <algorithm>
#include <memory>
#include <system_error>
#include <utility>

#include "base/file_name_text.hpp"
#include "base/language.hpp"
#include "base/file_read.hpp"
#include "base/os_file.hpp"
#include "base/path_map.hpp"
#include "base/strict_json.hpp"
#include "transfer/content_hash.hpp"
#include "transfer/job_files.hpp"
#include "transfer/journal_json.hpp"
#include "work/catalog.hpp"
#include "xmp/sidecar.hpp"

namespace transfer {

namespace fs = std::filesystem;

namespace {

constexpr char kJournalName[] = ".vistrelo-move.json";
constexpr char kMovedOutName[] = ".vistrelo-moved-out";
constexpr char kMovedInName[] = ".vistrelo-moved-in";

// The names and flags of one photo, as members of an object ("photo" first, no brace).
void put_photo(std::string& out, const JournalledPhoto& p, const char* gap) {
    using journal::put_name;
    out += "\"photo\": ";
    put_name(out, p.photo);
    if (!p.sidecar.empty()) {
        out += std::string(",") + gap + "\"sidecar\": ";
        put_name(out, p.sidecar);
    }
    out += std::string(",") + gap + (p.sidecar_shared ? "\"sidecar_shared\": true" : "\"sidecar_shared\": false");
    out += std::string(",") + gap + (p.sidecar_copied ? "\"sidecar_copied\": true" : "\"sidecar_copied\": false");
    out += std::string(",") + gap + "\"dest\": ";
    put_name(out, p.dest);
    out += std::string(",") + gap + (p.merge ? "\"merge\": true" : "\"merge\": false");
}

std::string journal_text(const MoveJournal& j) {
    using journal::put_name;
    std::string out = "{\n  ";
    put_photo(out, j, "\n  ");
    out += ",\n  \"dest_dir\": ";
    put_name(out, j.dest_dir);
    if (j.dest_lists) out += ",\n  \"dest_lists\": true";
    if (!j.ahead.empty()) {
        out += ",\n  \"ahead\": [";
        for (std::size_t i = 0; i < j.ahead.size(); ++i) {
            const AheadEntry& a = j.ahead[i];
            out += i == 0 ? "{\"dest\": " : ", {\"dest\": ";
            put_name(out, a.dest);
            if (!a.source.empty()) {
                out += ", \"source\": ";
                put_name(out, a.source);
            }
            if (!a.source.empty() && a.identity) {
                out += ", \"size\": " + std::to_string(a.size) + ", \"mtime_ns\": " + std::to_string(a.mtime_ns) +
                       ", \"device\": " + std::to_string(a.device) + ", \"inode\": " + std::to_string(a.inode);
            }
            out += "}";
        }
        out += "]";
    }
    // The batch's other photos, one a line; their entries follow the first one's, keyed by their
    // place in the batch ("1", "2", …).
    if (!j.more.empty()) {
        out += ",\n  \"batch\": [";
        for (std::size_t i = 0; i < j.more.size(); ++i) {
            out += i == 0 ? "\n    {" : ",\n    {";
            put_photo(out, j.more[i], " ");
            out += "}";
        }
        out += "\n  ]";
    }
    out += ",\n  ";
    // The entries written exactly as the catalogue file writes its entries ("{\n  \"entries\": …").
    work::CatalogFile entries;
    entries.entries["0"] = j.entry;
    for (std::size_t i = 0; i < j.more.size(); ++i) entries.entries[std::to_string(i + 1)] = j.more[i].entry;
    out.append(work::catalog_text(entries), 4);
    return out;
}

bool read_number(const base::json::Node* n, std::uint64_t& out) {
    if (!n || n->kind != base::json::Node::Kind::Number || !n->integer || n->negative) return false;
    out = n->magnitude;
    return true;
}

bool read_number(const base::json::Node* n, std::int64_t& out) {
    if (!n || n->kind != base::json::Node::Kind::Number || !n->integer) return false;
    constexpr std::uint64_t kMost = static_cast<std::uint64_t>(INT64_MAX);
    if (n->magnitude > kMost + (n->negative ? 1 : 0)) return false;
    out = n->negative ? static_cast<std::int64_t>(0 - n->magnitude) : static_cast<std::int64_t>(n->magnitude);
    return true;
}

// The names and flags of one photo (`n` an object); false when one is missing or invalid.
bool read_photo(const base::json::Node& n, JournalledPhoto& p) {
    using journal::member;
    if (!journal::read_name(member(n, "photo"), p.photo) || !journal::read_name(member(n, "dest"), p.dest)) return false;
    if (const base::json::Node* s = member(n, "sidecar"); s && !journal::read_name(s, p.sidecar)) return false;
    return journal::read_flag(member(n, "sidecar_shared"), p.sidecar_shared) &&
           journal::read_flag(member(n, "sidecar_copied"), p.sidecar_copied) && journal::read_flag(member(n, "merge"), p.merge);
}

std::optional<MoveJournal> parse_journal(std::string_view text) {
    using journal::member;
    using Kind = base::json::Node::Kind;
    const std::optional<base::json::Node> root = base::json::parse_strict(text);
    if (!root || root->kind != Kind::Object) return std::nullopt;
    const std::optional<work::CatalogFile> entries = work::parse_catalog(text);
    if (!entries) return std::nullopt;
    MoveJournal j;
    std::string dir;
    if (!read_photo(*root, j) || !journal::read_bytes(member(*root, "dest_dir"), dir)) return std::nullopt;
    j.dest_dir = fs::path(std::move(dir));
    if (!j.dest_dir.is_absolute()) return std::nullopt;
    if (const base::json::Node* d = member(*root, "dest_lists"); d && !journal::read_flag(d, j.dest_lists))
        return std::nullopt;
    if (const base::json::Node* a = member(*root, "ahead")) {
        if (a->kind != Kind::Array) return std::nullopt;
        for (const base::json::Node& n : a->items) {
            AheadEntry e;
            // A bare name: a journal of an earlier version, which knew nothing of the source.
            if (n.kind != Kind::Object) {
                if (!journal::read_name(&n, e.dest)) return std::nullopt;
            } else {
                if (!journal::read_name(member(n, "dest"), e.dest)) return std::nullopt;
                if (const base::json::Node* s = member(n, "source")) {
                    if (!journal::read_name(s, e.source)) return std::nullopt;
                    if (member(n, "size")) {
                        e.identity = true;
                        if (!read_number(member(n, "size"), e.size) || !read_number(member(n, "mtime_ns"), e.mtime_ns) ||
                            !read_number(member(n, "device"), e.device) || !read_number(member(n, "inode"), e.inode))
                            return std::nullopt;
                    }
                }
            }
            j.ahead.push_back(std::move(e));
        }
    }
    if (const base::json::Node* b = member(*root, "batch")) {
        if (b->kind != Kind::Array) return std::nullopt;
        for (const base::json::Node& n : b->items) {
            JournalledPhoto p;
            if (n.kind != Kind::Object || !read_photo(n, p)) return std::nullopt;
            j.more.push_back(std::move(p));
        }
    }
    if (auto e = entries->entries.find("0"); e != entries->entries.end()) j.entry = e->second;
    for (std::size_t i = 0; i < j.more.size(); ++i)
        if (auto e = entries->entries.find(std::to_string(i + 1)); e != entries->entries.end()) j.more[i].entry = e->second;
    return j;
}

using work::readable_catalog;

struct Digest {
    std::uint64_t size = 0;
    std::uint64_t hash = 0;
};

std::optional<Digest> digest_of(const fs::path& p) {
    base::os::OsError error;
    const base::os::File f = base::os::open_read(p, error);
    if (!f.is_open()) return std::nullopt;
    ContentHash h;
    Digest d;
    std::vector<std::byte> buffer(1 << 20);
    while (true) {
        const base::os::Count n = base::os::read(f.native(), buffer);
        if (n.error) return std::nullopt;
        if (n.bytes == 0) break;
        h.update(std::span<const std::byte>(buffer.data(), n.bytes));
        d.size += n.bytes;
    }
    d.hash = h.digest();
    return d;
}

}  // namespace

AheadEntry ahead_entry(const fs::path& source, const fs::path& dest) {
    AheadEntry a;
    a.dest = dest.filename();
    base::os::OsError error;
    const std::optional<base::os::FileInfo> st = base::os::file_info(source, error, base::os::Links::refuse);
    if (!st) return a;
    a.source = source.filename();
    a.identity = true;
    a.size = st->size;
    a.mtime_ns = st->modified_ns;
    a.device = st->id.device;
    a.inode = st->id.inode;
    return a;
}

bool ahead_arrived(const AheadEntry& a, const fs::path& folder, const fs::path& dest_dir) {
    const fs::path dest = dest_dir / a.dest;
    base::os::OsError error;
    const std::optional<base::os::FileInfo> d = base::os::file_info(dest, error, base::os::Links::refuse);
    if (!d || d->type != base::os::FileType::regular) return false;
    if (a.source.empty()) return true;  // nothing more is known of the photo
    const fs::path source = folder / a.source;
    if (is_regular(source)) return same_content(source, dest);
    // Gone, with nothing known to tell it by: not moved by the job that wrote the journal.
    if (!a.identity) return false;
    if (d->size != a.size) return false;
    if (d->id.device == a.device && d->id.inode == a.inode) return true;
    // A copy onto another disk keeps the time, to the precision that disk holds (FAT: 2 s).
    return std::llabs(d->modified_ns - a.mtime_ns) <= 2'000'000'000LL;
}

bool same_content(const fs::path& a, const fs::path& b) {
    if (!is_regular(a) || !is_regular(b)) return false;
    std::error_code ea, eb;
    const auto sa = fs::file_size(a, ea), sb = fs::file_size(b, eb);
    if (ea || eb || sa != sb) return false;
    const std::optional<Digest> da = digest_of(a), db = digest_of(b);
    return da && db && da->size == db->size && da->hash == db->hash;
}

fs::path move_journal_path(const fs::path& folder) { return folder / kJournalName; }

std::optional<std::string> write_move_journal(const fs::path& folder, const MoveJournal& j, const FileOps& ops) {
    return journal::write(ops, move_journal_path(folder), journal_text(j));
}

void finish_move_journal(const fs::path& folder, const FileOps& ops) {
    journal::remove(ops, move_journal_path(folder));
}

fs::path moved_out_path(const fs::path& folder) { return folder / kMovedOutName; }

namespace {

bool append_refused(int err) { return err == EPERM || err == EOPNOTSUPP || err == EINVAL || err == ENOSYS; }

// The list with `line` (whole lines) added, written whole (new file, flushed, renamed into place): the same
// lines an appending write leaves, so either way the list reads the same.
std::optional<std::string> rewrite_moved_out(const fs::path& folder, const std::string& line) {
    const fs::path path = moved_out_path(folder);
    std::string text;
    if (taken(path)) {
        std::optional<std::string> old = base::read_whole_file(path, base::kJournalMaxBytes);
        if (!old) return base::tr("liste des photos déplacées illisible : ", "list of moved photos unreadable: ") + base::file_name_text(path);
        text = std::move(*old);
        // A line cut short is no name; the new one starts on a line of its own.
        if (!text.empty() && text.back() != '\n') text += '\n';
    }
    text += line;
    if (auto err = journal::write(system_file_ops(), path, text)) return base::tr("liste des photos déplacées : ", "list of moved photos: ") + *err;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> note_moved_out(const fs::path& folder, const std::vector<fs::path>& names) {
    if (names.empty()) return std::nullopt;
    const fs::path path = moved_out_path(folder);
    // The lines of all the names, appended in one write.
    std::string line;
    for (const fs::path& name : names) {
        journal::put_name(line, name);
        line += '\n';
    }
    const std::string list = base::tr("liste des photos déplacées : ", "list of moved photos: ");
    bool created = true;
    base::os::OsError error;
    base::os::File f = base::os::open_append(path, true, error);
    if (!f.is_open() && error.code == base::os::Error::exists) {
        created = false;
        // Without waiting on a FIFO; only a regular file is appended to.
        f = base::os::open_append(path, false, error);
        if (!f.is_open() && (error.code == base::os::Error::not_a_regular_file || error.code == base::os::Error::is_a_directory))
            return list + base::file_name_text(path) + base::tr(" n'est pas un fichier ordinaire", " is not a regular file");
    }
    if (!f.is_open() && append_refused(base::os::errno_of(error))) return rewrite_moved_out(folder, line);
    if (!f.is_open()) return list + base::os::error_text(error);
    std::size_t written = 0;
    while (written < line.size()) {
        const base::os::Count n = base::os::write(f.native(), std::as_bytes(std::span(line)).subspan(written));
        if (n.error || n.bytes == 0) {
            const base::os::OsError err = n.error ? n.error : base::os::OsError{base::os::Error::io_error, EIO};
            (void)f.close();
            // A volume that refuses appending (FAT through FUSE) gets the list written whole.
            if (written == 0 && append_refused(base::os::errno_of(err))) return rewrite_moved_out(folder, line);
            return list + base::os::error_text(err);
        }
        written += n.bytes;
    }
    const base::os::OsError synced = base::os::flush_data(f.native());
    (void)f.close();
    if (synced) return list + base::os::error_text(synced);
    if (created) sync_folder(system_file_ops(), folder);
    return std::nullopt;
}

namespace {

// The names of a list's text; only whole lines: the last one may have been cut short by a stop.
std::vector<fs::path> listed_names(const std::string& text) {
    std::vector<fs::path> names;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
        const std::optional<base::json::Node> node = base::json::parse_strict(std::string_view(text).substr(start, end - start));
        fs::path name;
        if (node && journal::read_name(&*node, name)) names.push_back(std::move(name));
    }
    return names;
}

}  // namespace

std::vector<fs::path> moved_out_and_gone(const fs::path& folder) {
    std::vector<fs::path> gone;
    const fs::path path = moved_out_path(folder);
    if (!taken(path)) return gone;
    const std::optional<std::string> text = base::read_whole_file(path, base::kJournalMaxBytes);
    if (!text) return gone;
    for (const fs::path& name : listed_names(*text))
        if (!taken(folder / name)) gone.push_back(folder / name);
    return gone;
}

std::vector<std::string> settle_moved_out(const fs::path& folder) {
    std::vector<std::string> messages;
    const fs::path path = moved_out_path(folder);
    if (!taken(path)) return messages;
    const std::optional<std::string> text = base::read_whole_file(path, base::kJournalMaxBytes);
    if (!text) {
        messages.push_back(base::tr("liste des photos déplacées illisible (", "list of moved photos unreadable (") + base::file_name_text(path) +
                           base::tr(") : elle est laissée en place", "): it is left in place"));
        return messages;
    }
    const std::vector<fs::path> names = listed_names(*text);
    if (!names.empty()) {
        const std::optional<base::PathMap<model::ImageMeta>> entries = readable_catalog(folder);
        if (!entries) {
            messages.push_back(base::tr("catalogue du dossier illisible : les fiches des photos déplacées n'en ont pas été "
                                        "retirées ; la liste ",
                                        "folder catalogue unreadable: the entries of the moved photos were not removed "
                                        "from it; the list ") +
                               base::file_name_text(path) +
                               base::tr(" est gardée pour la prochaine ouverture", " is kept for the next opening"));
            return messages;
        }
        std::vector<work::CatalogChange> drop;
        for (const fs::path& name : names)
            if (entries->contains(folder / name) && !taken(folder / name)) drop.emplace_back(folder / name, std::nullopt);
        if (!drop.empty())
            if (std::string err = work::change_catalog(folder, drop); !err.empty()) {
                messages.push_back(base::tr("catalogue du dossier : ", "folder catalogue: ") + err + base::tr(" ; la liste ", "; the list ") + base::file_name_text(path) +
                                   base::tr(" est gardée pour la prochaine ouverture", " is kept for the next opening"));
                return messages;
            }
    }
    finish_moved_out(folder);
    return messages;
}

void finish_moved_out(const fs::path& folder) {
    if (!base::os::remove_file(moved_out_path(folder))) sync_folder(system_file_ops(), folder);
}

fs::path moved_in_path(const fs::path& folder) { return folder / kMovedInName; }

namespace {

// The source folders listed in `dest_dir`; none when the list cannot be read (`readable` false).
std::vector<fs::path> moved_in_sources(const fs::path& dest_dir, bool* readable = nullptr) {
    std::vector<fs::path> sources;
    if (readable) *readable = true;
    const fs::path path = moved_in_path(dest_dir);
    if (!taken(path)) return sources;
    const std::optional<std::string> text = base::read_whole_file(path, base::kJournalMaxBytes);
    if (!text) {
        if (readable) *readable = false;
        return sources;
    }
    // Only whole lines (the list is written whole, but an older one may be cut short).
    std::size_t start = 0;
    for (std::size_t end = text->find('\n'); end != std::string::npos; start = end + 1, end = text->find('\n', start)) {
        const std::optional<base::json::Node> node = base::json::parse_strict(std::string_view(*text).substr(start, end - start));
        std::string bytes;
        if (node && journal::read_bytes(&*node, bytes) && fs::path(bytes).is_absolute()) sources.emplace_back(std::move(bytes));
    }
    return sources;
}

bool same_dir(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec)) return true;
    return a.lexically_normal() == b.lexically_normal();
}

// Writes the list of `dest_dir` as `sources` (removed when empty). An error text, or nothing.
std::optional<std::string> write_moved_in(const fs::path& dest_dir, const std::vector<fs::path>& sources) {
    const fs::path path = moved_in_path(dest_dir);
    if (sources.empty()) {
        if (!base::os::remove_file(path)) (void)sync_folder(system_file_ops(), dest_dir);
        return std::nullopt;
    }
    std::string text;
    for (const fs::path& s : sources) {
        journal::put_name(text, s);
        text += '\n';
    }
    if (auto err = journal::write(system_file_ops(), path, text))
        return base::tr("liste des dossiers d'origine : ", "list of source folders: ") + *err;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> note_moved_in(const fs::path& dest_dir, const fs::path& source) {
    bool readable = true;
    std::vector<fs::path> sources = moved_in_sources(dest_dir, &readable);
    if (!readable)
        return base::tr("liste des dossiers d'origine illisible : ", "list of source folders unreadable: ") +
               base::file_name_text(moved_in_path(dest_dir));
    if (std::any_of(sources.begin(), sources.end(), [&](const fs::path& s) { return s == source; })) return std::nullopt;
    sources.push_back(source);
    return write_moved_in(dest_dir, sources);
}

void finish_moved_in(const fs::path& dest_dir, const fs::path& source) {
    bool readable = true;
    std::vector<fs::path> sources = moved_in_sources(dest_dir, &readable);
    if (!readable) return;
    const std::size_t before = sources.size();
    std::erase_if(sources, [&](const fs::path& s) { return s == source; });
    if (sources.size() != before) (void)write_moved_in(dest_dir, sources);
}

std::vector<std::string> settle_moved_in(const fs::path& dest_dir, const std::function<bool(const fs::path&)>& busy,
                                         const PlaceOptions& place) {
    std::vector<std::string> messages;
    if (!taken(moved_in_path(dest_dir))) return messages;
    bool readable = true;
    const std::vector<fs::path> sources = moved_in_sources(dest_dir, &readable);
    if (!readable) {
        messages.push_back(base::tr("liste des dossiers d'origine illisible (", "list of source folders unreadable (") +
                           base::file_name_text(moved_in_path(dest_dir)) +
                           base::tr(") : elle est laissée en place", "): it is left in place"));
        return messages;
    }
    std::vector<fs::path> kept;
    for (const fs::path& source : sources) {
        if (busy && busy(source)) {
            kept.push_back(source);
            continue;
        }
        const fs::path journal_file = move_journal_path(source);
        if (!taken(journal_file)) continue;
        const std::optional<std::string> text = base::read_whole_file(journal_file, base::kJournalMaxBytes);
        const std::optional<MoveJournal> j = text ? parse_journal(*text) : std::nullopt;
        // A journal of a move into another folder is settled by its own folder's opening.
        if (j && !same_dir(j->dest_dir, dest_dir)) continue;
        RecoveredMove r = recover_move_journal(source, place);
        for (std::string& m : r.messages) messages.push_back(std::move(m));
        if (taken(journal_file)) {
            // Still listed when the destination's side is not settled yet; a journal that only
            // its own (unwritable) folder keeps is settled by that folder's opening.
            bool still_readable = true;
            const std::vector<fs::path> now = moved_in_sources(dest_dir, &still_readable);
            if (!j || !j->dest_lists || !still_readable ||
                std::any_of(now.begin(), now.end(), [&](const fs::path& s) { return s == source; }))
                kept.push_back(source);
            continue;
        }
        // The entries of the photos that left stay in the source's catalogue until it is saved:
        // they go now too, as that folder's opening would drop them.
        for (std::string& m : settle_moved_out(source)) messages.push_back(std::move(m));
    }
    if (kept.size() != sources.size()) (void)write_moved_in(dest_dir, kept);
    return messages;
}

RecoveredMove recover_move_journal(const fs::path& folder, const PlaceOptions& place) {
    RecoveredMove out;
    const FileOps& ops = ops_of(place);
    const fs::path path = move_journal_path(folder);
    if (!taken(path)) return out;
    out.found = true;
    const std::optional<std::string> text = base::read_whole_file(path, base::kJournalMaxBytes);
    const std::optional<MoveJournal> j = text ? parse_journal(*text) : std::nullopt;
    if (!j) {
        out.messages.push_back(base::tr("journal de déplacement illisible (", "move journal unreadable (") + base::file_name_text(path) +
                               base::tr(") : rien n'a été changé, il est laissé en place", "): nothing was changed, it is left in place"));
        return out;
    }
    // A copy under its final name cut short (where the destination cannot rename into place) is
    // no photo: it goes before the destination is looked at.
    remove_stale_parts(j->dest_dir);
    // The destination names the folders whose moves into it are not settled on its side. Once
    // this folder is gone from that list (the job ended there, or the destination's opening
    // settled it) while this journal stayed (the folder could not be written), the destination's
    // catalogue is its own again: a rename there may have given the names this journal knows to
    // other photos, whose entries it must not touch. Only this folder's side is settled then.
    bool list_readable = true;
    const std::vector<fs::path> listed = j->dest_lists ? moved_in_sources(j->dest_dir, &list_readable) : std::vector<fs::path>{};
    const bool dest_open = !j->dest_lists || !list_readable || std::any_of(listed.begin(), listed.end(), [&](const fs::path& s) {
        return same_dir(s, folder);
    });
    const std::string keep = base::tr(" ; le journal de déplacement est gardé pour la prochaine ouverture", "; the move journal is kept for the next opening");
    // Which entries written ahead met their photo, told before anything below moves a file.
    std::vector<work::CatalogChange> not_arrived;
    for (const AheadEntry& a : j->ahead)
        if (!ahead_arrived(a, folder, j->dest_dir)) not_arrived.emplace_back(j->dest_dir / a.dest, std::nullopt);

    // Where each named photo is. The copy is placed under its final name only once it has been
    // checked, and the source is deleted only after that: a destination photo with the source
    // gone is the moved photo.
    struct Found {
        const JournalledPhoto* p;
        fs::path source, dest, source_sidecar, dest_sidecar;
        bool source_there, dest_there, complete;
    };
    std::vector<Found> found;
    found.reserve(1 + j->more.size());
    const auto look = [&](const JournalledPhoto& p) {
        Found f{&p, folder / p.photo, j->dest_dir / p.dest, p.sidecar.empty() ? fs::path() : folder / p.sidecar, {}, false, false, false};
        f.dest_sidecar = xmp::sidecar_path(f.dest);
        f.source_there = is_regular(f.source);
        f.dest_there = is_regular(f.dest);
        f.complete = f.dest_there && (!f.source_there || same_content(f.source, f.dest));
        found.push_back(std::move(f));
    };
    look(*j);
    for (const JournalledPhoto& p : j->more) look(p);
    const auto any = [&](auto&& pred) { return std::any_of(found.begin(), found.end(), pred); };
    const std::string first_complete = [&] {
        for (const Found& f : found)
            if (f.complete) return base::file_name_text(f.source);
        return std::string();
    }();

    // The destination catalogue: the entries of the finished moves are put in when missing, those
    // merged under the names of photos that are not there go.
    if (dest_open && any([](const Found& f) { return (f.complete && f.p->merge && !f.p->entry.is_empty()) || (!f.dest_there && f.p->merge); })) {
        std::optional<base::PathMap<model::ImageMeta>> entries = readable_catalog(j->dest_dir);
        if (!entries) {
            if (!first_complete.empty())
                out.messages.push_back(base::tr("catalogue de destination illisible : ", "destination catalogue unreadable: ") + first_complete +
                                       base::tr(" reste aussi dans ce dossier", " also stays in this folder") + keep);
            else
                out.messages.push_back(base::tr("catalogue de destination illisible : la fiche de ", "destination catalogue unreadable: the entry of ") +
                                       base::file_name_text(found.front().source) + base::tr(" n'a pu en être retirée", " could not be removed from it") + keep);
            return out;
        }
        bool changed = false;
        for (const Found& f : found) {
            if (f.complete && f.p->merge && !f.p->entry.is_empty() && !entries->contains(f.dest)) {
                (*entries)[f.dest] = f.p->entry;
                changed = true;
            } else if (!f.dest_there && f.p->merge) {
                changed = entries->erase(f.dest) > 0 || changed;
            }
        }
        if (changed)
            if (std::string err = work::save_catalog(j->dest_dir, *entries); !err.empty()) {
                out.messages.push_back(base::tr("catalogue de destination : ", "destination catalogue: ") + err + keep);
                return out;
            }
    }
    // A finished move's sidecar is copied where it is missing; then its sources go, the sidecar
    // only while no photo that stays reads it.
    for (const Found& f : found) {
        if (!f.complete || f.source_sidecar.empty() || !is_regular(f.source_sidecar) || taken(f.dest_sidecar)) continue;
        if (auto err = move_or_copy(f.source_sidecar, f.dest_sidecar, false, place)) {
            out.messages.push_back(base::tr("fiche XMP de ", "XMP sidecar of ") + base::file_name_text(f.source) + " : " + *err + keep);
            return out;
        }
    }
    const auto read_by_one_staying = [&](const fs::path& sidecar) {
        return any([&](const Found& f) { return !f.complete && f.source_there && f.source_sidecar == sidecar; });
    };
    bool removed = false;
    for (const Found& f : found) {
        if (!f.complete) continue;
        if (!f.source_sidecar.empty() && is_regular(f.source_sidecar) && !f.p->sidecar_shared &&
            !read_by_one_staying(f.source_sidecar) && same_content(f.source_sidecar, f.dest_sidecar))
            removed = ops.unlink(f.source_sidecar) >= 0 || removed;
        if (f.source_there) removed = ops.unlink(f.source) >= 0 || removed;
    }
    if (removed || !first_complete.empty()) sync_folder(ops, folder);
    if (!first_complete.empty()) {
        std::optional<base::PathMap<model::ImageMeta>> entries = readable_catalog(folder);
        if (!entries) {
            out.messages.push_back(base::tr("catalogue du dossier illisible : la fiche de ", "folder catalogue unreadable: the entry of ") + first_complete +
                                   base::tr(" n'en a pas été retirée", " was not removed from it") + keep);
            return out;
        }
        bool changed = false;
        for (const Found& f : found)
            if (f.complete) changed = entries->erase(f.source) > 0 || changed;
        if (changed)
            if (std::string err = work::save_catalog(folder, *entries); !err.empty()) {
                out.messages.push_back(base::tr("catalogue du dossier : ", "folder catalogue: ") + err + keep);
                return out;
            }
        out.finished = true;
    }
    // The sidecar copies of the moves that did not happen go, unless a photo that arrived reads
    // the same copy (the first photo of a pair).
    bool dest_removed = false;
    for (const Found& f : found) {
        if (f.dest_there || !f.p->sidecar_copied || f.source_sidecar.empty()) continue;
        if (any([&](const Found& g) { return g.complete && g.dest_sidecar == f.dest_sidecar; })) continue;
        if (same_content(f.source_sidecar, f.dest_sidecar)) dest_removed = ops.unlink(f.dest_sidecar) >= 0 || dest_removed;
    }
    if (dest_removed) sync_folder(ops, j->dest_dir);
    // Entries the job merged ahead of photos that never arrived would pass to a later file of
    // that name (also one that stands there already and is not the photo): they go.
    if (dest_open && !not_arrived.empty())
        if (std::string err = work::change_catalog(j->dest_dir, not_arrived); !err.empty()) {
            out.messages.push_back(base::tr("catalogue de destination : ", "destination catalogue: ") + err + keep);
            return out;
        }
    // A destination photo that differs from a source still there is not this move's: both stay.
    finish_move_journal(folder, ops);
    finish_moved_in(j->dest_dir, folder);
    return out;
}

}  // namespace transfer
