/*
 * Turns the journal of a batch rename into JSON text and back, and decides when that journal may
 * leave the folder. The text is one object serving two parsers: the phase and steps are read here,
 * while the entries are in the catalogue's own format and go through the catalogue's parser. What
 * journal_text writes, parse_journal must accept, so a change to one needs the same change in the
 * other. Parsing is all or nothing: one bad step rejects the whole journal, and
 * finish_rename_journal then keeps the file.
 */
#include "transfer/rename_journal.hpp"

#include <cstdio>
#include <span>
#include <string>
#include <utility>

#include "base/file_read.hpp"
#include "base/json_string.hpp"
#include "base/strict_json.hpp"
#include "transfer/content_hash.hpp"
#include "transfer/job_files.hpp"
#include "transfer/journal_json.hpp"
#include "work/catalog.hpp"

namespace transfer {

namespace fs = std::filesystem;

namespace renaming {

using base::json::put_string;
using journal::member;
using journal::put_name;
using journal::read_flag;
using journal::read_name;

namespace {

// Both writing and finding the journal go through this name, so changing it would leave a journal
// already on disk unnoticed.
constexpr char kJournalName[] = ".vistrelo-rename.json";

// These words are part of the file format: parse_journal compares against the same three and
// rejects any other.
const char* mode_text(SidecarMode m) {
    switch (m) {
        case SidecarMode::Move: return "move";
        case SidecarMode::Copy: return "copy";
        case SidecarMode::None: break;
    }
    return "none";
}

}  // namespace

// Gives a comparable string in every case: "none" without a catalogue file, "unreadable" when its
// bytes cannot be had, otherwise the digest padded to 16 hex digits, so 0x1f becomes
// "xxh64:000000000000001f". That is 22 characters and the terminator, within the buffer of 32.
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
        // An empty name is left out rather than written as "", and the parser leaves the field
        // empty when the member is absent.
        if (!s.fallback.empty()) {
            out += ", \"fallback\": ";
            put_name(out, s.fallback);
        }
        if (!s.at.empty()) {
            out += ", \"at\": ";
            put_name(out, s.at);
        }
        if (s.with) out += ", \"with\": " + std::to_string(*s.with);
        if (s.identity) out += ", \"size\": " + std::to_string(s.size) + ", \"mtime_ns\": " + std::to_string(s.mtime_ns);
        out += '}';
        // Keyed by the step's index ("0", "1", ...) and not by a file name, since the names are
        // what the rename changes; parse_journal looks entries up by the same index.
        entries.entries[std::to_string(k)] = s.entry;
    }
    out += j.steps.empty() ? "],\n  " : "\n  ],\n  ";
    const std::string catalog = work::catalog_text(entries);  // "{\n  \"entries\": …\n}"
    // Skips the first 4 characters (the brace, the newline and two spaces), as the journal's
    // object is already open and indented. The catalogue's closing brace then closes the journal.
    out.append(catalog, 4);
    return out;
}

std::optional<Journal> parse_journal(std::string_view text) {
    using Kind = base::json::Node::Kind;
    const std::optional<base::json::Node> root = base::json::parse_strict(text);
    if (!root || root->kind != Kind::Object) return std::nullopt;
    // Second pass over the same text, for the entries only; a failure here rejects the journal
    // even if its steps are sound.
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
        // For step 2 only 0 or 1 will do, and step 0 can have no such member. The range test must
        // come before j.steps is indexed: steps are pushed in order, so exactly k exist by now.
        if (const base::json::Node* w = member(n, "with")) {
            // Always an earlier step, itself renamed alone.
            if (!w->integer || w->negative || w->magnitude >= k || j.steps[w->magnitude].with ||
                s.sidecar != SidecarMode::None)
                return std::nullopt;
            s.with = static_cast<std::size_t>(w->magnitude);
        }
        // Size and time count only together: a size without a valid time rejects the journal.
        if (const base::json::Node* size = member(n, "size")) {
            const base::json::Node* t = member(n, "mtime_ns");
            if (!size->integer || size->negative || !t || !t->integer) return std::nullopt;
            // Keeps the cast and the negation below within int64_t; the lowest int64_t value is
            // refused as well, its magnitude being one more than this.
            constexpr std::uint64_t kMost = static_cast<std::uint64_t>(INT64_MAX);
            if (t->magnitude > kMost) return std::nullopt;
            s.identity = true;
            s.size = size->magnitude;
            s.mtime_ns = t->negative ? -static_cast<std::int64_t>(t->magnitude) : static_cast<std::int64_t>(t->magnitude);
        }
        // A phase 3 journal must tell where each photo is. As journal_text omits an empty `at`,
        // every step needs it filled before phase 3 is written, or the journal cannot be read
        // back.
        if (j.phase == 3 && s.at.empty()) return std::nullopt;
        // A step without an entry is accepted and keeps a default one.
        if (auto e = entries->entries.find(std::to_string(k)); e != entries->entries.end()) s.entry = e->second;
        j.steps.push_back(std::move(s));
    }
    return j;
}

// Writes the journal whole and flushes the folder's entries: on disk before anything it

std::optional<Journal> read_journal(const fs::path& folder) {
    const std::optional<std::string> text = base::read_whole_file(rename_journal_path(folder), base::kJournalMaxBytes);
    return text ? parse_journal(*text) : std::nullopt;
}

std::optional<std::string> write_journal(const FileOps& ops, const fs::path& folder, const Journal& j) {
    return journal::write(ops, rename_journal_path(folder), journal_text(j));
}

}  // namespace renaming

fs::path rename_journal_path(const fs::path& folder) { return folder / renaming::kJournalName; }

// Goes by which hidden names exist on disk, not by the steps' `moved` and `back` flags, so it does
// not depend on how recently the journal was rewritten.
bool finish_rename_journal(const fs::path& folder) {
    const fs::path path = rename_journal_path(folder);
    if (!taken(path)) return true;
    // The journal is the only record of where a photo left under a hidden name is.
    const std::optional<renaming::Journal> journal = renaming::read_journal(folder);
    if (!journal) return false;
    for (const renaming::Step& s : journal->steps)
        if (taken(folder / s.temp_name) || taken(folder / s.sidecar_temp)) return false;
    journal::remove(system_file_ops(), path);
    return true;
}

}  // namespace transfer
