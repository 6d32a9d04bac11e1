#include "transfer/rename.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/file_name_text.hpp"
#include "base/file_write.hpp"
#include "base/language.hpp"
#include "base/path_map.hpp"
#include "transfer/job_files.hpp"
#include "transfer/rename_journal.hpp"
#include "transfer/rename_plan.hpp"
#include "transfer/rename_settle.hpp"
#include "xmp/sidecar.hpp"

namespace transfer {

namespace fs = std::filesystem;
using namespace renaming;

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
    job.progress.send(final_record(done, total, std::move(error)));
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

    // A journal an earlier rename left here is the only record of the photos it left under hidden
    // names (its folder turned read-only or full): it is not written over before the folder's
    // opening has settled it. (Only a file is a journal: anything else there fails its write.)
    if (is_regular(rename_journal_path(folder)))
        return send_final(job, 0, n, base::tr("un renommage interrompu de ce dossier n'est pas encore réglé : rouvrez le "
                                              "dossier une fois qu'il est de nouveau accessible en écriture",
                                              "a rename of this folder cut short earlier is not settled yet: open the "
                                              "folder again once it can be written"));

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
        std::error_code size_error, time_error;
        const std::uintmax_t size = fs::file_size(m.source, size_error);
        const fs::file_time_type time = fs::last_write_time(m.source, time_error);
        if (!size_error && !time_error) {
            s.identity = true;
            s.size = size;
            s.mtime_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
        }
        journal.steps.push_back(std::move(s));
    }
    journal.catalog_hash = catalog_hash(folder);
    Settler settler(folder, journal, job.place);
    if (!journal.steps.empty()) {
        if (auto err = write_journal(ops, folder, journal)) return send_final(job, 0, n, base::tr("journal du renommage : ", "rename journal: ") + *err);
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
            if (taken(folder / s.temp_name)) {
                hidden.push_back(p.name);
                p.hidden = true;
            }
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

}  // namespace transfer
