// What the workers report, taken in once per frame on the UI thread.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/actions/file_jobs.hpp"
#include "app/actions/folder.hpp"
#include "app/actions/other_folders.hpp"
#include "app/app.hpp"
#include "app/frame/steps.hpp"
#include "app/ui/upload.hpp"
#include "app/actions/rename.hpp"
#include "app/actions/source_scan.hpp"
#include "app/frame/previews.hpp"
#include "shell/context.hpp"
#include "transfer/job_files.hpp"
#include "transfer/move_journal.hpp"
#include "transfer/rename.hpp"
#include "work/catalog.hpp"
#include "work/listing.hpp"
#include "work/render_jobs.hpp"
#include "work/texture_names.hpp"

namespace app {

using orva::shell::Context;

namespace {

// The frame's upload time decides how many thumbnails it takes in; this bound only keeps a
// frame's work finite where the time is not measured (a clock that stands still). A count of 32
// a frame held a warm folder, whose cached thumbnails all arrive within a few frames, to 32
// thumbnails per frame drawn: 2,000 photos took 63 frames.
constexpr std::size_t kThumbnailsPerFrame = 1024;
constexpr std::size_t kAutoTexturesKept = 4;

// 1. Thumbnails, past the first only while the frame's upload time lasts. A thumbnail released
// to keep within the texture budget stays in `thumbnails` (as an empty handle), so it still
// counts as done. The decode queue hears once, after the drain, how many images were taken in.
void take_thumbnails(App& app, Context& ctx) {
    if (!app.thumbnail_receiver) return;
    // The waiting set follows the rebuilds of the displayed list; a list or a count set in another
    // way is counted again, once.
    if (app.thumbnails_waiting.size() != app.outstanding_thumbnails) {
        app.thumbnails_waiting.clear();
        for (const Path& p : app.displayed)
            if (!app.thumbnails.contains(p) && !app.thumbnail_errors.contains(p)) app.thumbnails_waiting.insert(p);
    }
    std::size_t taken = 0, images = 0;
    const auto now = [&app] { return app.clock ? app.clock() : std::chrono::steady_clock::now(); };
    const Instant start = now();
    while (taken < kThumbnailsPerFrame) {
        if (taken > 0 && std::chrono::duration_cast<std::chrono::microseconds>(now() - start) >= app.thumbnail_upload_budget)
            break;
        std::optional<work::DecodeResult> result = app.thumbnail_receiver->try_recv();
        if (!result) break;
        ++taken;
        if (std::holds_alternative<decoder::PixelImage>(result->result)) ++images;
        // Read while a rename moved its file: not taken in (the rename's end asks again).
        if (app.rename_paths.contains(result->path)) continue;
        app.thumbnails_waiting.erase(result->path);
        if (auto* error = std::get_if<std::string>(&result->result)) {
            app.thumbnail_errors.insert_or_assign(result->path, std::move(*error));
            continue;
        }
        // Uploaded, or kept as released when the thumbnail textures are at their budget.
        if (!store_thumbnail(app, ctx, result->path, std::move(std::get<decoder::PixelImage>(result->result))))
            app.thumbnail_errors.insert_or_assign(result->path, invalid_image_text());
    }
    if (taken == 0) return;
    if (app.decode_queue) app.decode_queue->delivered(images);
    app.outstanding_thumbnails = app.thumbnails_waiting.size();
}

// 3. Auto results. The proposed values become the photo's develop values only when it has none
// of its own; otherwise the result is kept as the Auto render alone, so that revisiting a photo
// with Auto on never overwrites its edits.
void take_auto_results(App& app, Context& ctx) {
    while (std::optional<work::AutoPreview> result = app.auto_channel.rx.try_recv()) {
        // A failed job leaves the photo pending: Auto is not tried again for it meanwhile.
        if (result->error) continue;
        const Path& path = result->path;
        if (app.rename_paths.contains(path)) continue;  // read while a rename moved its file
        std::optional<orva::shell::Texture> texture =
            upload_image(ctx, work::auto_texture_name(path), std::move(result->image));
        if (!texture) continue;
        app.auto_pending.erase(path);
        app.auto_textures.insert_or_assign(path, AutoResult{std::move(*texture), result->params});
        app.auto_recent.touch(path);
        for (const Path& old : app.auto_recent.trim(kAutoTexturesKept)) app.auto_textures.erase(old);
        if (app.develop_values.contains(path)) continue;
        app.develop_values.insert_or_assign(path, result->params);
        app.adjusted_hi.erase(path);
        app.adjusted_hi_recent.erase(path);
        app.adjusted_lo.erase(path);
        app.last_develop_change = std::chrono::steady_clock::now();
        app.mark_sidecar_dirty(path);
    }
}

void store_adjusted_hi(App& app, const Path& path, const model::AdjustParams& params,
                       orva::shell::Texture texture) {
    app.adjusted_hi.insert_or_assign(path, std::make_pair(params, std::move(texture)));
    app.adjusted_hi_recent.touch(path);
    for (const Path& old : app.adjusted_hi_recent.trim(App::kAdjustedHiKept)) app.adjusted_hi.erase(old);
}

// 4. Adjusted renders. Any answer to a full-size render, failures included, ends the render in
// flight, so the next one can start.
void take_adjusted_renders(App& app, Context& ctx) {
    while (std::optional<work::AdjustedPreview> result = app.render_channel.rx.try_recv()) {
        const Path& path = result->path;
        if (!result->lo) app.hi_render_in_flight = false;
        if (app.rename_paths.contains(path)) continue;  // read while a rename moved its file
        std::optional<orva::shell::Texture> texture;
        if (!result->error)
            texture = upload_image(ctx, work::render_texture_name(result->lo, path, result->params), std::move(result->image));
        if (!texture) {
            if (!result->lo) app.hi_render_failed.insert_or_assign(path, result->params);
            continue;
        }
        if (result->lo) {
            app.adjusted_lo.insert_or_assign(path, std::make_pair(result->params, std::move(*texture)));
        } else {
            app.hi_render_failed.erase(path);
            store_adjusted_hi(app, path, result->params, std::move(*texture));
        }
    }
}

// 5. EXIF summaries.
void take_infos(App& app) {
    bool new_summary = false, stored = false;
    while (std::optional<work::InfoResult> result = app.info_channel.rx.try_recv()) {
        app.info_pending.erase(result->path);
        if (app.rename_paths.contains(result->path)) continue;  // read while a rename moved its file
        auto [it, inserted] = app.photo_info.insert_or_assign(result->path, std::move(result->info));
        new_summary = new_summary || inserted;
        stored = true;
    }
    if (new_summary) app.info_arrived = true;
    if (stored) ++app.scope_changes;
}

// Every value the folder keeps under the paths of `gone` goes, so that a file that comes later
// under one of these paths starts with nothing of theirs.
void forget_photo_values(App& app, const base::PathSet& gone) {
    for (const Path& p : gone) {
        app.catalog_entries.erase(p);
        app.photo_info.erase(p);
        app.info_pending.erase(p);
        app.develop_values.erase(p);
        app.crops.erase(p);
        app.thumbnails.erase(p);
        app.thumbnail_errors.erase(p);
        app.preview_failures.erase(p);
        app.preview_pending.erase(p);
        app.histograms.erase(p);
        app.sharpness_grids.erase(p);
        app.clipping_grids.erase(p);
        app.base_images.erase(p);
        app.recent_bases.erase(p);
        app.small_base_images.erase(p);
        app.recent_small_bases.erase(p);
        app.adjusted_lo.erase(p);
        app.adjusted_hi.erase(p);
        app.adjusted_hi_recent.erase(p);
        app.hi_render_failed.erase(p);
        app.auto_textures.erase(p);
        app.auto_recent.erase(p);
        app.auto_pending.erase(p);
        app.preview_cache.entries.erase(p);
        app.preview_cache.order.erase(p);
        app.sidecar_dirty_photos.erase(p);
        app.burst_index.erase(p);
        if (auto r = app.thumbnail_budget.reloading.find(p); r != app.thumbnail_budget.reloading.end()) {
            r->second->store(false, std::memory_order_relaxed);
            app.thumbnail_budget.reloading.erase(r);
        }
    }
    for (std::vector<Path>& burst : app.bursts) std::erase_if(burst, [&](const Path& p) { return gone.contains(p); });
    std::erase_if(app.bursts, [](const std::vector<Path>& burst) { return burst.empty(); });
    if (app.crop_photo && gone.contains(*app.crop_photo)) {
        app.crop_photo.reset();
        app.crop_mode = false;
    }
}

// Photos moved away leave the open folder with everything it kept of them.
void forget_moved_photos(App& app, const base::PathSet& gone) {
    std::erase_if(app.folder_photos, [&](const Path& p) { return gone.contains(p); });
    forget_photo_values(app, gone);
    // A photo moved away leaves the burst band and the compare list too.
    if (app.band_list) {
        std::erase_if(*app.band_list, [&](const Path& p) { return gone.contains(p); });
        if (app.band_list->empty()) app.band_list.reset();
        else app.band_position = std::min(app.band_position, app.band_list->size() - 1);
    }
    std::erase_if(app.compare_list, [&](const Path& p) { return gone.contains(p); });
    const std::size_t last = app.compare_list.empty() ? 0 : app.compare_list.size() - 1;
    app.compare_first = std::min(app.compare_first, last);
    app.compare_focused = std::min(app.compare_focused, last);
    app.mark_catalog_dirty();
    app.rebuild_displayed();
}

// Photos a rename left under their hidden names are not under the names the folder's memory
// knows them by: what the app holds of them would be written to those names (another photo of
// the batch may take one of them yet), so it is held aside until the folder's opening has
// brought them out, and they leave the view.
void hold_hidden_photos(App& app) {
    std::vector<Path> hidden = std::exchange(app.rename_hidden, {});
    if (hidden.empty() || !app.rename_folder || !app.current_folder || *app.rename_folder != *app.current_folder) return;
    base::PathSet gone;
    for (Path& photo : hidden) {
        transfer::LateChange held;
        if (auto e = app.catalog_entries.find(photo); e != app.catalog_entries.end()) held.entry = e->second;
        if (auto d = app.develop_values.find(photo); d != app.develop_values.end()) held.develop = d->second;
        if (auto c = app.crops.find(photo); c != app.crops.end()) held.crop = c->second;
        std::erase_if(app.rename_held, [&](const transfer::LateChange& l) { return l.dest == photo; });
        held.dest = photo;
        app.rename_held.push_back(std::move(held));
        gone.insert(std::move(photo));
    }
    forget_moved_photos(app, gone);
}

// Whether a file of a job's record lies in the open folder: by the identity the worker took of
// its folder, or, when either identity is unknown, by its path (a listed photo is the folder's).
bool in_open_folder(const App& app, const Path& file, const std::optional<base::FileId>& folder) {
    if (folder && app.current_folder_id) return *folder == *app.current_folder_id;
    if (app.current_folder && file.parent_path() == *app.current_folder) return true;
    return std::find(app.folder_photos.begin(), app.folder_photos.end(), file) != app.folder_photos.end();
}

// A new file of a job in the open folder.
struct Arrival {
    Path created;
    Path source;
    std::optional<transfer::PlacedPhoto> placed;
};

// New photos made in the open folder are taken in whole, as its opening would read them (their
// entry, develop values and crop): the folder writes its catalogue and sidecars from memory.
void take_in_arrivals(App& app, transfer::TransferMode mode, std::vector<Arrival>& arrived) {
    bool added = false;
    for (Arrival& a : arrived) {
        if (!work::is_supported_photo(a.created)) continue;
        // Named as the open folder names its photos, however the job's destination was spelt.
        a.created = *app.current_folder / a.created.filename();
        auto at = std::lower_bound(app.folder_photos.begin(), app.folder_photos.end(), a.created, work::path_less);
        if (at != app.folder_photos.end() && *at == a.created) continue;
        forget_photo_values(app, base::PathSet{a.created});
        app.folder_photos.insert(at, a.created);
        added = true;
        std::optional<model::ImageMeta> entry;
        if (a.placed) {
            entry = std::move(a.placed->entry);
            if (a.placed->develop) app.develop_values.insert_or_assign(a.created, *a.placed->develop);
            if (a.placed->crop) app.crops.insert_or_assign(a.created, *a.placed->crop);
        } else if (mode == transfer::TransferMode::Copy) {
            if (auto it = app.catalog_entries.find(a.source); it != app.catalog_entries.end()) entry = it->second;
        }
        if (entry && !entry->is_empty()) {
            app.catalog_entries.insert_or_assign(a.created, std::move(*entry));
            app.mark_catalog_dirty();
        }
    }
    if (added) app.rebuild_displayed();
}

// 6. File-job progress. Each record's changes reach the folder they belong to: the open
// folder's memory, or the catalogue file of a folder not open (left during the job).
void take_file_job_progress(App& app) {
    take_other_folder_results(app);
    if (!app.file_job) return;
    // The worker may wait for the entries of the photos changed meanwhile.
    serve_live_values(app);
    const transfer::TransferMode mode = app.file_job->mode;
    base::PathSet moved;
    std::vector<Arrival> arrived;
    std::map<Path, std::vector<work::CatalogChange>> elsewhere, moved_elsewhere;
    bool finished = false;
    const bool rename = mode == transfer::TransferMode::Rename;
    std::optional<JobReport>& slot = app.job_reports[static_cast<std::size_t>(job_window_of(mode))];
    JobReport* report = slot && !slot->end ? &*slot : nullptr;
    while (std::optional<transfer::JobProgress> p = app.file_job->receiver.try_recv()) {
        app.job_done = p->done;
        app.job_total = p->total;
        if (report && !p->finished) {
            if (p->error) ++report->failed;
            else if (p->dest) ++report->succeeded;
        }
        if (!p->name.empty()) app.job_file_name = std::move(p->name);
        if (p->error) app.job_errors.push_back(std::move(*p->error));
        if (p->dest) {
            if (rename) {
                if (p->hidden) app.rename_hidden.push_back(*p->dest);
                if (p->created) app.rename_done.emplace_back(std::move(*p->dest), std::move(*p->created));
            } else if (mode == transfer::TransferMode::Ingest) {
                app.last_ingest_folder = p->dest->parent_path();
            } else {
                // The photo has left (or its copy is made): later changes stay with the source.
                photo_left_job(app, *p->dest, p->created);
                if (mode == transfer::TransferMode::Move) {
                    if (in_open_folder(app, *p->dest, p->source_folder)) moved.insert(*p->dest);
                    else
                        moved_elsewhere[p->dest->parent_path()].emplace_back(*p->dest, std::nullopt);
                }
                if (p->created) {
                    if (in_open_folder(app, *p->created, p->created_folder))
                        arrived.push_back({std::move(*p->created), std::move(*p->dest), std::move(p->placed)});
                    else if (mode == transfer::TransferMode::Copy && p->placed && !p->placed->entry.is_empty())
                        elsewhere[p->created->parent_path()].emplace_back(*p->created, std::move(p->placed->entry));
                }
            }
        }
        finished = finished || p->finished;
    }
    // A worker gone without its final record has ended all the same; nothing follows it.
    const bool ended = !finished && app.file_job->receiver.disconnected();

    if (!moved.empty()) {
        forget_moved_photos(app, moved);
        // The list of them in the folder (transfer::moved_out_path) goes once the folder is saved.
        app.moved_out_due = true;
    }
    if (!arrived.empty()) take_in_arrivals(app, mode, arrived);
    for (auto& [folder, changes] : elsewhere) write_catalog_elsewhere(app, folder, std::move(changes));
    // A folder a rename left unsettled keys its catalogue by the old names, which other photos of
    // it may have now: the list of the photos moved out (written there before each left) drops
    // them at its opening, once the rename is settled.
    for (auto& [folder, changes] : moved_elsewhere)
        write_catalog_elsewhere(app, folder, std::move(changes), CatalogWrite::unless_rename_unsettled);

    if ((finished || ended) && !app.file_job->ending) {
        app.file_job->ending = transfer::RunningJob::Ending{finished, app.file_job->cancel && app.file_job->cancel->load()};
        serve_live_values(app);
        bring_late_changes(app, *app.file_job);
    }
    if (!app.file_job->ending) return;
    // What it brings to other folders is written first (off this thread): its failures are the
    // job's, and a folder opened next reads it.
    take_other_folder_results(app);
    if (other_folder_writes_pending(app)) return;
    finished = app.file_job->ending->finished;
    const bool cancelled = app.file_job->ending->cancelled;
    if (report) {
        report->handled = app.job_done;
        report->total = app.job_total;
        // A cancel that came after the last photo cut nothing short (a rename's records cover
        // every photo of its batch, renamed or taken back).
        const bool cut_short = cancelled && (rename || app.job_done < app.job_total);
        report->end = !finished ? JobEnd::Stopped : cut_short ? JobEnd::Cancelled : JobEnd::Done;
        report->errors = app.job_errors;
    }
    app.file_job.reset();
    app.open_refused.reset();
    // The job may have written the file whose size the inspector shows.
    app.file_size_watch.stale = true;
    // The list of the photos a move took out of the open folder goes with the next save (their
    // entries are gone from memory), or now when nothing is left unsaved (a save being written
    // may still fail: its end is waited for).
    if (app.moved_out_due && app.current_folder) take_background_save(app, true);
    if (app.moved_out_due && app.current_folder && !app.catalog_dirty) {
        transfer::finish_moved_out(*app.current_folder);
        app.moved_out_due = false;
    }
    // A rename carries everything over to the new names once, from all the photos renamed; those
    // it left hidden leave the folder's memory first, their values held for its next opening.
    if (rename) hold_hidden_photos(app);
    if (rename) finish_rename(app, std::exchange(app.rename_done, {}), app.job_errors, finished, cancelled);
    if (finished && mode == transfer::TransferMode::Ingest && app.open_after_ingest && app.job_errors.empty() &&
        app.last_ingest_folder) {
        const Path folder = std::move(*app.last_ingest_folder);
        app.last_ingest_folder.reset();
        app.open_folder(folder);
    }
}

// 7. Card lists: the first one only records the cards present at start-up; later, a card not in
// the list before was inserted (also when another was taken out within the same period), and
// the first such card opens the ingest and is scanned.
void take_card_lists(App& app) {
    while (std::optional<std::vector<ingest::CardEntry>> list = app.card_receiver.try_recv()) {
        std::vector<ingest::CardEntry> before = std::exchange(app.cards, std::move(*list));
        if (!app.card_list_seen) {
            app.card_list_seen = true;
            continue;
        }
        const auto inserted = std::find_if(app.cards.begin(), app.cards.end(), [&](const ingest::CardEntry& card) {
            return std::none_of(before.begin(), before.end(),
                                [&](const ingest::CardEntry& old) { return old.path == card.path; });
        });
        if (inserted != app.cards.end()) {
            app.show_ingest = true;
            start_source_scan(app, inserted->path);
        }
    }
}

// 8. The source scan's list, at most one. A scan gone without its list has ended with nothing.
void take_scan_result(App& app) {
    if (!app.scan_receiver) return;
    if (std::optional<std::vector<Path>> list = app.scan_receiver->try_recv()) {
        std::stable_sort(list->begin(), list->end(), work::path_less);
        app.source_files = std::move(*list);
    } else if (!app.scan_receiver->disconnected()) {
        return;
    }
    app.scan_running = false;
    app.scan_receiver.reset();
}

}  // namespace

void intake_worker_results(App& app, Context& ctx) {
    take_thumbnails(app, ctx);
    keep_thumbnail_budget(app, ctx);
    poll_previews(app, ctx);
    take_auto_results(app, ctx);
    take_adjusted_renders(app, ctx);
    take_infos(app);
    take_folder_opening(app);
    // While the journals of a folder are settled, the file job's records wait in their channel:
    // one of them may be for that folder's catalogue, which the settling writes.
    if (!app.folder_opening) take_file_job_progress(app);
    take_card_lists(app);
    take_scan_result(app);
}

void take_file_job_records(App& app) { take_file_job_progress(app); }

}  // namespace app
