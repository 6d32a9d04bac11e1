#include "app/actions/file_jobs.hpp"
#include "app/actions/other_folders.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <span>
#include <system_error>
#include <functional>
#include <thread>
#include <utility>

#include "app/app.hpp"
#include "app/actions/folder.hpp"
#include "app/frame/steps.hpp"
#include "base/log.hpp"
#include "i18n.hpp"
#include "transfer/live_values.hpp"
#include "work/catalog.hpp"
#include "xmp/sidecar.hpp"

namespace app {

namespace {

// Without asking the file system (the worker compares the folders' identities and refuses
// each photo of a move into its own folder written another way).
bool same_folder(const Path& a, const Path& b) { return a.lexically_normal() == b.lexically_normal(); }

// Whether the sidecar the photo reads on disk lacks changes made in memory (its own, or those of
// the other photo of its pair).
bool sidecar_behind(const App& app, const Path& photo) {
    if (app.sidecar_dirty_photos.contains(photo)) return true;
    const Path sidecar = xmp::sidecar_path(photo);
    if (sidecar_being_written(app, sidecar)) return true;
    return std::any_of(app.sidecar_dirty_photos.begin(), app.sidecar_dirty_photos.end(),
                       [&](const Path& p) { return xmp::sidecar_path(p) == sidecar; });
}

// The photo's entry in the application's memory (an empty one when it has none).
model::ImageMeta entry_of(const App& app, const Path& photo) {
    if (auto e = app.catalog_entries.find(photo); e != app.catalog_entries.end()) return e->second;
    return {};
}

// Keeps the photo's values in memory for its new file, brought there at the job's end.
void keep_late(const App& app, transfer::RunningJob& job, const Path& photo, model::ImageMeta entry) {
    transfer::LateChange& late = job.late[photo];
    late.entry = std::move(entry);
    late.develop.reset();
    late.crop.reset();
    if (auto d = app.develop_values.find(photo); d != app.develop_values.end()) late.develop = d->second;
    if (auto c = app.crops.find(photo); c != app.crops.end()) late.crop = c->second;
}

// Publishes the photo's values for the worker. False when the worker took the photo already
// without them: the change is kept, to reach the new photo at the job's end.
bool offer_values(const App& app, transfer::RunningJob& job, const Path& photo) {
    model::ImageMeta entry = entry_of(app, photo);
    if (job.live->publish(photo, entry, sidecar_behind(app, photo))) return true;
    keep_late(app, job, photo, std::move(entry));
    return false;
}

}  // namespace

std::pair<base::Sender<transfer::JobProgress>, base::Receiver<transfer::JobProgress>> waking_progress_channel() {
    orva::shell::Waker waker;
    if (const orva::shell::Context* ctx = orva::shell::Context::current()) waker = ctx->waker();
    return base::channel<transfer::JobProgress>([waker] {
        if (waker) waker.wake();
    });
}

transfer::RunningJob start_transfer(transfer::TransferMode mode, std::vector<transfer::TransferItem> items,
                                    Path dest_dir, bool include_sidecars, std::uint32_t max_long_edge,
                                    std::uint8_t quality, transfer::PlaceOptions place,
                                    std::optional<base::FileId> open_folder, std::function<void()> first) {
    auto [tx, rx] = waking_progress_channel();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    transfer::TransferJob job;
    job.progress = std::move(tx);
    job.items = std::move(items);
    job.dest_dir = std::move(dest_dir);
    job.cancel = cancel;
    job.max_long_edge = max_long_edge;
    job.quality = quality;
    job.include_sidecars = include_sidecars;
    job.mode = mode;
    job.open_folder = open_folder;
    if (mode == transfer::TransferMode::Copy || mode == transfer::TransferMode::Move) {
        orva::shell::Waker waker;
        if (const orva::shell::Context* ctx = orva::shell::Context::current()) waker = ctx->waker();
        job.live = std::make_shared<transfer::LiveValues>([waker] {
            if (waker) waker.wake();
        });
    }
    std::shared_ptr<transfer::LiveValues> live = job.live;
    const Path written = job.dest_dir;
    std::vector<Path> sources;
    if (mode == transfer::TransferMode::Move)
        for (const transfer::TransferItem& item : job.items)
            if (std::find(sources.begin(), sources.end(), item.path.parent_path()) == sources.end())
                sources.push_back(item.path.parent_path());
    job.place = std::move(place);
    start_job_thread([job = std::move(job), first = std::move(first)]() mutable {
        if (first) first();
        transfer::transfer_worker(std::move(job));
    });
    transfer::RunningJob running{std::move(rx), std::move(cancel), mode, written};
    running.source_dirs = std::move(sources);
    running.live = std::move(live);
    return running;
}

void start_job_thread(std::function<void()> body) {
    try {
        std::thread([body = std::move(body)] {
            try {
                body();
            } catch (...) {
                // The channel closes with the job: the intake ends it without a final record.
                base::log_current_exception("running a file job");
            }
        }).detach();
    } catch (...) {
        base::log_current_exception("starting a file job");
        std::abort();
    }
}

void begin_job_report(App& app, transfer::TransferMode mode, std::size_t total) {
    JobReport report;
    report.mode = mode;
    if (mode != transfer::TransferMode::Ingest) report.folder = app.current_folder;
    report.total = total;
    app.job_reports[static_cast<std::size_t>(job_window_of(mode))] = std::move(report);
}

void refuse_job(App& app, transfer::TransferMode mode, std::string why) {
    begin_job_report(app, mode, 0);
    JobReport& report = *app.job_reports[static_cast<std::size_t>(job_window_of(mode))];
    report.end = JobEnd::Refused;
    report.errors.push_back(std::move(why));
}

std::optional<std::string> start_file_job(App& app, transfer::TransferMode mode, const std::vector<ScopeItem>& scope,
                                          const Path& dest_dir, bool include_sidecars, std::uint32_t max_long_edge,
                                          std::uint8_t quality) {
    if (app.file_job) return std::string(orva::tr("Une tâche est déjà en cours", "A job is already running"));
    // The folder left for the one being opened is still being saved: a job that writes into it
    // (an ingest into its day, say) merges its catalogue once that save has written it.
    wait_left_folder_saved(app);
    const bool into_open = app.current_folder && same_folder(*app.current_folder, dest_dir);
    if (mode == transfer::TransferMode::Move && into_open) {
        std::string why = orva::tr("Déplacement refusé : la destination est le dossier ouvert",
                                   "Move refused: the destination is the open folder");
        app.job_errors = {why};
        refuse_job(app, mode, why);
        return why;
    }
    begin_job_report(app, mode, scope.size());
    app.job_done = 0;
    app.job_total = scope.size();
    app.job_file_name.clear();
    app.job_errors.clear();
    std::vector<transfer::TransferItem> items;
    items.reserve(scope.size());
    for (const ScopeItem& s : scope) items.push_back({s.path, s.entry});
    transfer::PlaceOptions place;
    place.cache_base = app.thumbnail_cache_base;
    app.open_refused.reset();
    // The open folder's identity as its disk gives it now: a disk plugged back or remounted since
    // the opening numbers it anew, and another folder (the destination, say) may have taken its
    // old numbers. The worker tells its records' folders by identities it takes now too.
    if (app.current_folder) app.current_folder_id = base::file_id(*app.current_folder);
    // The catalogue and sidecars on disk carry the latest changes before they travel: the job's
    // thread writes them first. Until the frame takes that save in, its photos count as behind
    // (sidecar_behind), so the worker waits for their values as for a change made while it runs.
    std::function<void()> save_first;
    if (mode == transfer::TransferMode::Copy || mode == transfer::TransferMode::Move) save_first = save_before_job(app);
    app.file_job = start_transfer(mode, std::move(items), dest_dir, include_sidecars, max_long_edge, quality,
                                  std::move(place), app.current_folder_id, std::move(save_first));
    // A crop or develop change not saved yet (develop values rest before their save) is not in
    // the sidecar the job would take: the photo waits for its save, as for a change made while
    // the job runs.
    if (app.file_job->live) {
        for (const ScopeItem& s : scope)
            if (sidecar_behind(app, s.path)) app.file_job->edited.insert(s.path);
        serve_live_values(app);
    }
    return std::nullopt;
}

void serve_live_values(App& app) {
    if (!app.file_job || !app.file_job->live) return;
    transfer::RunningJob& job = *app.file_job;
    // The worker waits on a photo whose sidecar is behind: a save is written in the background,
    // after the one being written, if any (the worker's wait is bounded; a change it does not
    // get in time reaches the new photo at the job's end).
    if (job.live->save_wanted()) job.save_asked = true;
    if (job.save_asked && !app.background_save) {
        job.save_asked = false;
        start_background_save(app);
    }
    for (auto it = job.edited.begin(); it != job.edited.end();) {
        if (offer_values(app, job, *it)) ++it;
        else it = job.edited.erase(it);
    }
}

void publish_change(App& app, const Path& photo) {
    if (!app.file_job || !app.file_job->live) return;
    transfer::RunningJob& job = *app.file_job;
    job.edited.insert(photo);
    // A photo the worker took already stays listed: the next serve_live_values keeps its values
    // for the job's end once the change that marked it is whole.
    job.live->publish(photo, entry_of(app, photo), sidecar_behind(app, photo));
}

void photo_left_job(App& app, const Path& photo, const std::optional<Path>& created) {
    transfer::RunningJob& job = *app.file_job;
    // The worker may have taken the photo since this frame published its values, with a sidecar
    // still behind (its save fails): the change is kept for the new photo now, as the next
    // serve_live_values would have, before the photo leaves the list.
    if (job.live && job.edited.contains(photo)) offer_values(app, job, photo);
    job.edited.erase(photo);
    if (auto late = job.late.find(photo); late != job.late.end()) late->second.dest = created;
}

void keep_unsaved_for_job(App& app) {
    if (!app.file_job || !app.file_job->live) return;
    transfer::RunningJob& job = *app.file_job;
    for (const Path& photo : job.edited) {
        if (!sidecar_behind(app, photo)) continue;
        keep_late(app, job, photo, entry_of(app, photo));
    }
    job.edited.clear();
}

namespace {

// One such change taken into the open folder's memory (its photo is there), marked unsaved.
void apply_late_in_memory(App& app, const transfer::LateChange& late) {
    // A copy into the open folder: its memory is what its next save writes.
    const Path shown = *app.current_folder / late.dest->filename();
    if (late.entry.is_empty()) app.catalog_entries.erase(shown);
    else app.catalog_entries.insert_or_assign(shown, late.entry);
    if (late.develop) app.develop_values.insert_or_assign(shown, *late.develop);
    else app.develop_values.erase(shown);
    if (late.crop) app.crops.insert_or_assign(shown, *late.crop);
    else app.crops.erase(shown);
    app.mark_catalog_dirty();
    app.mark_sidecar_dirty(shown);
}

// One such change written to its photo's catalogue file and sidecar; the errors, none once written.
std::vector<std::string> write_late_to_files(const transfer::LateChange& late) {
    std::vector<std::string> errors;
    const Path& photo = *late.dest;
    const Path folder = photo.parent_path();
    std::vector<work::CatalogChange> change;
    change.emplace_back(photo, late.entry.is_empty() ? std::nullopt : std::optional<model::ImageMeta>(late.entry));
    if (std::string err = work::change_catalog(folder, change); !err.empty())
        errors.push_back((folder / work::kCatalogFileName).string() + " : " + err);
    xmp::SidecarSource s;
    s.photo = photo;
    s.entry = &late.entry;
    if (late.develop) s.develop = &*late.develop;
    if (late.crop) s.crop = &*late.crop;
    s.changed = true;
    for (const xmp::SidecarPlan& plan : xmp::plan_sidecars(std::span<const xmp::SidecarSource>(&s, 1)))
        if (const std::optional<xmp::SidecarFailure> failure = xmp::apply_sidecar_plan(plan))
            errors.push_back(plan.sidecar.string() + " : " + sidecar_failure_reason(*failure));
    return errors;
}

}  // namespace

void bring_late_changes(App& app, transfer::RunningJob& job) {
    for (auto& [source, late] : job.late) {
        if (!late.dest) continue;  // not placed: nothing of it reached the destination
        // Into the open folder's memory when the path says it is there; else written off this
        // thread (which tells a folder that is the open one spelt another way).
        if (app.current_folder && base::PathEqual{}(late.dest->parent_path(), *app.current_folder))
            apply_late_in_memory(app, late);
        else
            write_late_elsewhere(app, std::move(late));
    }
    job.late.clear();
}

std::vector<transfer::LateChange> take_unwritten_late(App& app) {
    std::vector<transfer::LateChange> elsewhere;
    if (app.unwritten_late.empty()) return elsewhere;
    std::optional<base::PathSet> listed;
    for (transfer::LateChange& late : app.unwritten_late) {
        if (!app.current_folder || !base::PathEqual{}(late.dest->parent_path(), *app.current_folder)) {
            elsewhere.push_back(std::move(late));
            continue;
        }
        if (!listed) listed.emplace(app.folder_photos.begin(), app.folder_photos.end());
        // A photo not listed (yet) is looked for on disk by the save's thread, which gives it
        // back for the memory if it is there.
        if (listed->contains(*late.dest)) apply_late_in_memory(app, late);
        else elsewhere.push_back(std::move(late));
    }
    app.unwritten_late.clear();
    return elsewhere;
}

void write_late_elsewhere_now(transfer::LateChange late, const std::optional<base::FileId>& open_folder_id,
                              LateWritten& out) {
    if (open_folder_id && base::same_file(open_folder_id, base::file_id(late.dest->parent_path()))) {
        out.for_open_folder.push_back(std::move(late));
        return;
    }
    std::vector<std::string> e = write_late_to_files(late);
    if (e.empty()) return;
    out.errors.insert(out.errors.end(), e.begin(), e.end());
    out.unwritten.push_back(std::move(late));
}

LateWritten write_kept_late_now(std::vector<transfer::LateChange> late, const std::optional<base::FileId>& open_folder_id) {
    LateWritten out;
    for (transfer::LateChange& l : late) {
        std::error_code ec;
        if (std::filesystem::exists(*l.dest, ec)) write_late_elsewhere_now(std::move(l), open_folder_id, out);
    }
    return out;
}

void take_late_written(App& app, LateWritten& written, const std::optional<base::FileId>& open_folder_id) {
    const bool still_open = app.current_folder && base::same_file(app.current_folder_id, open_folder_id);
    for (transfer::LateChange& late : written.for_open_folder) {
        if (still_open) apply_late_in_memory(app, late);
        else keep_unwritten_late(app, std::move(late));  // its folder was left meanwhile
    }
    for (transfer::LateChange& late : written.unwritten) keep_unwritten_late(app, std::move(late));
}

void keep_unwritten_late(App& app, transfer::LateChange late) {
    std::erase_if(app.unwritten_late, [&](const transfer::LateChange& l) { return l.dest == late.dest; });
    app.unwritten_late.push_back(std::move(late));
}

std::optional<std::string> refuse_open_during_job(const App& app, const Path& folder) {
    if (!app.file_job) return std::nullopt;
    const transfer::TransferMode mode = app.file_job->mode;
    if (mode != transfer::TransferMode::Copy && mode != transfer::TransferMode::Move) return std::nullopt;
    // The destination, and the folders a move takes its photos from (its journal is there).
    const std::optional<base::FileId> id = base::file_id(folder);
    bool written = base::same_file(id, base::file_id(app.file_job->dest_dir));
    for (const Path& source : app.file_job->source_dirs)
        written = written || base::same_file(id, base::file_id(source));
    if (!written) return std::nullopt;
    return std::string(orva::tr("Ouverture refusée : une copie ou un déplacement écrit dans ce dossier ; "
                                "ouvrez-le à la fin de la tâche",
                                "Opening refused: a copy or move is writing into this folder; "
                                "open it once the job has ended"));
}

bool end_file_job_for_quit(App& app, std::chrono::milliseconds limit) {
    if (!app.file_job) return true;
    if (app.file_job->cancel) app.file_job->cancel->store(true);
    const bool open_after = std::exchange(app.open_after_ingest, false);
    // A rename is waited for until its final record, which comes once every photo, sidecar and
    // entry agree: saving before would write the values under names the files no longer have.
    const bool rename = app.file_job->mode == transfer::TransferMode::Rename;
    const auto deadline = std::chrono::steady_clock::now() + (rename ? std::max<std::chrono::milliseconds>(limit, kQuitRenameWait) : limit);
    for (;;) {
        take_file_job_records(app);
        if (!app.file_job || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    app.open_after_ingest = open_after;
    const bool ended = !app.file_job;
    if (!ended) base::log_warning("quitting: the file job did not end in time");
    // A rename that never ended keeps its slot, so that the last save holds back: the folder's
    // next opening finishes it from its journal.
    if (!rename) app.file_job.reset();
    return ended;
}

}  // namespace app
