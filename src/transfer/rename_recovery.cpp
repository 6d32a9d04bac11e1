#include "transfer/rename.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <system_error>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/file_name_text.hpp"
#include "base/file_read.hpp"
#include "base/language.hpp"
#include "base/path_map.hpp"
#include "transfer/job_files.hpp"
#include "transfer/rename_catalog.hpp"
#include "transfer/rename_journal.hpp"
#include "transfer/rename_settle.hpp"
#include "work/catalog.hpp"
#include "xmp/sidecar.hpp"

namespace transfer {

namespace fs = std::filesystem;
using namespace renaming;

namespace {

// The catalogues recoveries could not write, and the sidecars they left hidden beside photos out
// of their hidden names, by folder (recoveries run on threads of their own).
std::mutex unwritten_mutex;
base::PathMap<base::PathMap<model::ImageMeta>> unwritten;
base::PathMap<base::PathMap<fs::path>> hidden_sidecars;

void keep_unwritten(const fs::path& folder, base::PathMap<model::ImageMeta> entries) {
    std::lock_guard lock(unwritten_mutex);
    unwritten.insert_or_assign(folder, std::move(entries));
}

void keep_hidden_sidecars(const fs::path& folder, base::PathMap<fs::path> sidecars) {
    if (sidecars.empty()) return;
    std::lock_guard lock(unwritten_mutex);
    hidden_sidecars.insert_or_assign(folder, std::move(sidecars));
}

// A rename left unsettled: where each journalled photo is now (name -> its step), told by its size
// and modification time (a rename keeps both); a photo still under its hidden name is nowhere.
// Nothing when a step does not say what its photo looks like (a journal of an earlier version), or
// when a name could be two of its photos.
std::optional<base::PathMap<std::size_t>> where_photos_are(const fs::path& folder, const Journal& journal) {
    if (std::any_of(journal.steps.begin(), journal.steps.end(), [](const Step& s) { return !s.identity; }))
        return std::nullopt;
    base::PathMap<std::size_t> found;
    for (std::size_t k = 0; k < journal.steps.size(); ++k) {
        const Step& s = journal.steps[k];
        for (const fs::path& name : {s.at, s.new_name, s.fallback, s.old_name}) {
            if (name.empty()) continue;
            const fs::path file = folder / name;
            std::error_code size_error, time_error;
            const std::uintmax_t size = fs::file_size(file, size_error);
            const fs::file_time_type time = fs::last_write_time(file, time_error);
            if (size_error || time_error || size != s.size ||
                std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count() != s.mtime_ns)
                continue;
            if (auto [it, inserted] = found.try_emplace(file, k); !inserted && it->second != k) return std::nullopt;
        }
    }
    return found;
}

// The catalogue's entries with each journalled photo's entry under the name its file has now
// (see where_photos_are). Nothing when the catalogue was written since the rename began (its
// names are the photos' own then), or when where the photos are is not known.
std::optional<base::PathMap<model::ImageMeta>> entries_where_photos_are(const fs::path& folder, const Journal& journal) {
    const std::string hash_now = catalog_hash(folder);
    if (journal.catalog_hash && *journal.catalog_hash != hash_now && hash_now != "none") return std::nullopt;
    const std::optional<base::PathMap<std::size_t>> found = where_photos_are(folder, journal);
    if (!found) return std::nullopt;
    base::PathMap<model::ImageMeta> entries = work::load_catalog(folder);
    for (const Step& s : journal.steps)
        for (const fs::path& name : {s.at, s.new_name, s.fallback, s.old_name})
            if (!name.empty()) entries.erase(folder / name);
    for (const auto& [file, k] : *found)
        if (!journal.steps[k].entry.is_empty()) entries[file] = journal.steps[k].entry;
    return entries;
}

// The photos of an unsettled rename out of their hidden names whose sidecar is still under its
// own, with nothing under the photo's sidecar name, each with that hidden sidecar.
base::PathMap<fs::path> sidecars_left_hidden(const fs::path& folder, const Journal& journal) {
    base::PathMap<fs::path> out;
    const std::optional<base::PathMap<std::size_t>> found = where_photos_are(folder, journal);
    if (!found) return out;
    for (const auto& [file, k] : *found) {
        const Step& s = journal.steps[k];
        if (s.sidecar == SidecarMode::None || !taken(folder / s.sidecar_temp) || taken(xmp::sidecar_path(file))) continue;
        out[file] = folder / s.sidecar_temp;
    }
    return out;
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

base::PathMap<fs::path> take_hidden_rename_sidecars(const fs::path& folder) {
    std::lock_guard lock(unwritten_mutex);
    const auto it = hidden_sidecars.find(folder);
    if (it == hidden_sidecars.end()) return {};
    base::PathMap<fs::path> out = std::move(it->second);
    hidden_sidecars.erase(it);
    return out;
}

RecoveredRename recover_rename_journal(const fs::path& folder, const PlaceOptions& place) {
    RecoveredRename out;
    const fs::path path = rename_journal_path(folder);
    if (!taken(path)) return out;
    out.found = true;
    // What an earlier run kept is this run's to decide.
    take_unwritten_rename_catalog(folder);
    take_hidden_rename_sidecars(folder);
    std::optional<Journal> journal = read_journal(folder);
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
        // The folder opens all the same (it may be read-only): its catalogue, not written since
        // the rename began, keys the entries by the old names, which other photos of the rename
        // may hold now. Each photo gets its own entry where it is.
        if (std::optional<base::PathMap<model::ImageMeta>> entries = entries_where_photos_are(folder, *journal))
            keep_unwritten(folder, std::move(*entries));
        // A photo whose sidecar stayed hidden shows what that sidecar holds.
        keep_hidden_sidecars(folder, sidecars_left_hidden(folder, *journal));
        return out;
    }
    // Every photo has its name; a sidecar may still be under its hidden one (the folder is
    // read-only), which the journal, kept for it, brings out at a later opening.
    base::PathMap<fs::path> left;
    for (const Step& s : journal->steps)
        if (s.sidecar != SidecarMode::None && !s.at.empty() && taken(folder / s.sidecar_temp) && taken(folder / s.at) &&
            !taken(xmp::sidecar_path(folder / s.at)))
            left[folder / s.at] = folder / s.sidecar_temp;
    keep_hidden_sidecars(folder, std::move(left));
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
