// What the workers report, taken in once per frame on the UI thread.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/app.hpp"
#include "app/frame/steps.hpp"
#include "app/ui/upload.hpp"
#include "app/actions/rename.hpp"
#include "app/actions/source_scan.hpp"
#include "app/frame/previews.hpp"
#include "shell/context.hpp"
#include "work/listing.hpp"
#include "work/render_jobs.hpp"
#include "work/texture_names.hpp"

namespace app {

using orva::shell::Context;

namespace {

constexpr std::size_t kThumbnailsPerFrame = 32;
constexpr std::size_t kAutoTexturesKept = 4;

// 1. Thumbnails, at most 32 a frame. A thumbnail released to keep within the texture budget
// stays in `thumbnails` (as an empty handle), so it still counts as done.
void take_thumbnails(App& app, Context& ctx) {
    if (!app.thumbnail_receiver) return;
    std::size_t taken = 0;
    while (taken < kThumbnailsPerFrame) {
        std::optional<work::DecodeResult> result = app.thumbnail_receiver->try_recv();
        if (!result) break;
        ++taken;
        // Read while a rename moved its file: not taken in (the rename's end asks again).
        if (app.rename_paths.contains(result->path)) {
            if (app.decode_queue && std::holds_alternative<decoder::PixelImage>(result->result))
                app.decode_queue->delivered();
            continue;
        }
        if (auto* error = std::get_if<std::string>(&result->result)) {
            app.thumbnail_errors.insert_or_assign(result->path, std::move(*error));
            continue;
        }
        // Uploaded, or kept as released when the thumbnail textures are at their budget.
        if (!store_thumbnail(app, ctx, result->path, std::move(std::get<decoder::PixelImage>(result->result))))
            app.thumbnail_errors.insert_or_assign(result->path, kInvalidImage);
    }
    if (taken == 0) return;
    app.outstanding_thumbnails = static_cast<std::uint64_t>(
        std::count_if(app.displayed.begin(), app.displayed.end(), [&](const Path& p) {
            return !app.thumbnails.contains(p) && !app.thumbnail_errors.contains(p);
        }));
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
    bool new_summary = false;
    while (std::optional<work::InfoResult> result = app.info_channel.rx.try_recv()) {
        app.info_pending.erase(result->path);
        if (app.rename_paths.contains(result->path)) continue;  // read while a rename moved its file
        auto [it, inserted] = app.photo_info.insert_or_assign(result->path, std::move(result->info));
        new_summary = new_summary || inserted;
    }
    if (new_summary) app.info_arrived = true;
}

// 6. File-job progress.
void take_file_job_progress(App& app) {
    if (!app.file_job) return;
    const transfer::TransferMode mode = app.file_job->mode;
    std::vector<Path> moved;
    // New files a copy or an export made in the open folder, with the photo each came from.
    std::vector<std::pair<Path, Path>> arrived;
    bool finished = false;
    const bool rename = mode == transfer::TransferMode::Rename;
    while (std::optional<transfer::JobProgress> p = app.file_job->receiver.try_recv()) {
        app.job_done = p->done;
        app.job_total = p->total;
        if (!p->name.empty()) app.job_file_name = std::move(p->name);
        if (p->error) app.job_errors.push_back(std::move(*p->error));
        if (p->dest) {
            if (rename) {
                if (p->created) app.rename_done.emplace_back(std::move(*p->dest), std::move(*p->created));
            } else if (mode == transfer::TransferMode::Move) moved.push_back(std::move(*p->dest));
            else if (mode == transfer::TransferMode::Ingest) app.last_ingest_folder = p->dest->parent_path();
            else if (p->created && app.current_folder && p->created->parent_path() == *app.current_folder)
                arrived.emplace_back(std::move(*p->created), std::move(*p->dest));
        }
        finished = finished || p->finished;
    }
    // A worker gone without its final record has ended all the same; nothing follows it.
    const bool ended = !finished && app.file_job->receiver.disconnected();

    if (!moved.empty()) {
        const base::PathSet gone(moved.begin(), moved.end());
        std::erase_if(app.folder_photos, [&](const Path& p) { return gone.contains(p); });
        for (const Path& p : gone) {
            app.catalog_entries.erase(p);
            app.thumbnails.erase(p);
            app.photo_info.erase(p);
            app.thumbnail_errors.erase(p);
        }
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

    // The open folder writes its catalogue from memory, so new photos made in it are taken in
    // here, with a copy's entry, rather than merged into its file by the worker.
    if (!arrived.empty()) {
        bool added = false;
        for (auto& [created, source] : arrived) {
            if (!work::is_supported_photo(created)) continue;
            auto at = std::lower_bound(app.folder_photos.begin(), app.folder_photos.end(), created, work::path_less);
            if (at != app.folder_photos.end() && *at == created) continue;
            app.folder_photos.insert(at, created);
            added = true;
            if (mode != transfer::TransferMode::Copy) continue;
            auto entry = app.catalog_entries.find(source);
            if (entry != app.catalog_entries.end() && !entry->second.is_empty()) {
                model::ImageMeta copy = entry->second;
                app.catalog_entries[created] = std::move(copy);
                app.mark_catalog_dirty();
            }
        }
        if (added) app.rebuild_displayed();
    }

    if (!finished && !ended) return;
    app.file_job.reset();
    // The job may have written the file whose size the inspector shows.
    app.file_size_watch.stale = true;
    // A rename carries everything over to the new names once, from all the photos renamed.
    if (rename) finish_rename(app, std::exchange(app.rename_done, {}), app.job_errors, finished);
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
    take_file_job_progress(app);
    take_card_lists(app);
    take_scan_result(app);
}

void take_file_job_records(App& app) { take_file_job_progress(app); }

}  // namespace app
