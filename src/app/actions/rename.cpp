#include "app/actions/rename.hpp"

#include "app/actions/ai_requests.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/actions/file_jobs.hpp"
#include "app/actions/folder.hpp"
#include "app/app.hpp"
#include "app/ui/batch_scope.hpp"
#include "base/log.hpp"
#include "base/recency.hpp"
#include "i18n.hpp"
#include "shell/context.hpp"
#include "transfer/rename.hpp"
#include "work/listing.hpp"

namespace app {

namespace {

using Pairs = std::vector<std::pair<Path, Path>>;

// ---- carrying values over to the new paths. Every value of the renamed photos is taken out
// first, then whatever sat under a new path is dropped, and only then are the values put back
// under their new paths: photos exchanging names exchange their values, whatever the order.

template <class Map>
void rekey_map(Map& map, const Pairs& pairs) {
    std::vector<std::pair<Path, typename Map::mapped_type>> moved;
    for (const auto& [from, to] : pairs)
        if (auto node = map.extract(from)) moved.emplace_back(to, std::move(node.mapped()));
    for (const auto& [from, to] : pairs) map.erase(to);
    for (auto& [to, value] : moved) map.insert_or_assign(to, std::move(value));
}

void rekey_set(base::PathSet& set, const Pairs& pairs) {
    std::vector<Path> moved;
    for (const auto& [from, to] : pairs)
        if (set.erase(from) != 0) moved.push_back(to);
    for (const auto& [from, to] : pairs) set.erase(to);
    set.insert(moved.begin(), moved.end());
}

// The new path of a renamed photo, or none (also for a path that a renamed photo took and that
// was nobody's before: what stood under it is stale).
struct Renames {
    base::PathMap<Path> to;
    base::PathSet taken;
    explicit Renames(const Pairs& pairs) {
        for (const auto& [from, n] : pairs) {
            to.insert_or_assign(from, n);
            taken.insert(n);
        }
    }
    // The path a listed path becomes: its new one, itself, or none when it was stale.
    std::optional<Path> map(const Path& p) const {
        if (auto it = to.find(p); it != to.end()) return it->second;
        if (taken.contains(p)) return std::nullopt;
        return p;
    }
    void in_place(std::vector<Path>& list) const {
        std::vector<Path> out;
        out.reserve(list.size());
        for (const Path& p : list)
            if (std::optional<Path> m = map(p)) out.push_back(std::move(*m));
        list = std::move(out);
    }
    void in_place(std::optional<Path>& p) const {
        if (p) p = map(*p);
    }
    void in_place(base::PathRecency& order) const {
        base::PathRecency out;
        for (const Path& p : order.in_order())
            if (std::optional<Path> m = map(p)) out.touch(*m);
        order = std::move(out);
    }
    // Old paths leave, new paths are not taken over: the value is dropped.
    template <class Map>
    void drop(Map& map) const {
        for (const auto& [from, n] : to) {
            map.erase(from);
            map.erase(n);
        }
    }
};

void rekey_session(App& app, const Pairs& pairs) {
    const Renames r(pairs);
    // Per-photo values, moved.
    rekey_map(app.catalog_entries, pairs);
    rekey_map(app.photo_info, pairs);
    rekey_map(app.develop_values, pairs);
    rekey_map(app.crops, pairs);
    rekey_map(app.thumbnails, pairs);
    rekey_map(app.thumbnail_errors, pairs);
    rekey_map(app.preview_failures, pairs);
    rekey_map(app.histograms, pairs);
    rekey_map(app.sharpness_grids, pairs);
    rekey_map(app.clipping_grids, pairs);
    rekey_map(app.adjusted_lo, pairs);
    rekey_map(app.adjusted_hi, pairs);
    r.in_place(app.adjusted_hi_recent);
    rekey_map(app.hi_render_failed, pairs);
    rekey_map(app.auto_textures, pairs);
    r.in_place(app.auto_recent);
    rekey_map(app.preview_cache.entries, pairs);
    r.in_place(app.preview_cache.order);
    rekey_set(app.sidecar_dirty_photos, pairs);
    rekey_map(app.burst_index, pairs);
    for (std::vector<Path>& burst : app.bursts) r.in_place(burst);

    // The decoded previews the renders start from are dropped with their recency.
    r.drop(app.base_images);
    r.drop(app.small_base_images);
    for (const auto& [from, n] : r.to) {
        app.recent_bases.erase(from);
        app.recent_bases.erase(n);
        app.recent_small_bases.erase(from);
        app.recent_small_bases.erase(n);
    }

    // Lists naming photos, renamed in place.
    r.in_place(app.displayed);  // so that the rebuild keeps the current photo selected
    r.in_place(app.compare_list);
    if (!app.compare_list.empty()) {
        app.compare_first = std::min(app.compare_first, app.compare_list.size() - 1);
        app.compare_focused = std::min(app.compare_focused, app.compare_list.size() - 1);
    }
    r.in_place(app.crop_photo);
    if (app.film_scrolled_to) {
        if (std::optional<Path> p = r.map(app.film_scrolled_to->second)) app.film_scrolled_to->second = std::move(*p);
        else app.film_scrolled_to.reset();
    }
    if (app.burst_rating_pending) r.in_place(*app.burst_rating_pending);

    // The folder's list, from the pairs: each old path replaced by its new one.
    std::vector<Path> photos;
    photos.reserve(app.folder_photos.size());
    for (const Path& p : app.folder_photos) {
        auto it = r.to.find(p);
        photos.push_back(it != r.to.end() ? it->second : p);
    }
    work::sort_paths(photos);
    photos.erase(std::unique(photos.begin(), photos.end()), photos.end());
    app.folder_photos = std::move(photos);

    // The thumbnail budget counts its textures again and forgets the positions it knew.
    app.thumbnail_budget.entries = app.thumbnails.size() + 1;
    app.thumbnail_budget.positions_size = static_cast<std::size_t>(-1);
    app.thumbnail_budget.kept.clear();
    app.thumbnail_budget.kept_valid = false;
}

bool same_input(const transfer::RenameInput& a, const transfer::RenameInput& b) {
    return a.source == b.source && a.stars == b.stars && a.info == b.info;
}

}  // namespace

RenameRequest rename_request(const App& app) {
    RenameRequest request;
    request.pattern = app.rename_pattern;
    request.seq_start = app.rename_seq_start;
    const std::vector<ScopeItem> scope = collect_scope(app, app.rename_scope);
    request.inputs.reserve(scope.size());
    for (const ScopeItem& item : scope) {
        transfer::RenameInput in;
        in.source = item.path;
        if (auto it = app.photo_info.find(item.path); it != app.photo_info.end()) in.info = it->second;
        else ++request.without_info;
        in.stars = item.entry.stars;
        request.inputs.push_back(std::move(in));
    }
    return request;
}

bool same_request(const RenameRequest& a, const RenameRequest& b) {
    return a.pattern == b.pattern && a.seq_start == b.seq_start &&
           std::equal(a.inputs.begin(), a.inputs.end(), b.inputs.begin(), b.inputs.end(), same_input);
}

std::shared_ptr<const RenameRequest> current_rename_request(App& app) {
    RenameRequestKey key{app.rename_pattern, app.rename_seq_start, app.rename_scope, app.scope_changes,
                         app.rename_scope == transfer::BatchScope::Current ? app.current_photo() : std::nullopt};
    if (!app.rename_request_now || !app.rename_request_key || !(*app.rename_request_key == key)) {
        app.rename_request_now = std::make_shared<const RenameRequest>(rename_request(app));
        app.rename_request_key = std::move(key);
        ++app.rename_request_builds;
    }
    return app.rename_request_now;
}

void keep_rename_plan(App& app) {
    if (app.rename_plan_receiver) {
        if (std::optional<RenamePlanAnswer> answer = app.rename_plan_receiver->try_recv()) {
            app.rename_plan = std::move(answer->plan);
            app.rename_plan_request = std::move(answer->request);
            app.rename_planning.reset();
            app.rename_plan_receiver.reset();
        } else if (app.rename_plan_receiver->disconnected()) {
            // The planning failed without an answer: the next frame plans again.
            app.rename_planning.reset();
            app.rename_plan_receiver.reset();
        }
    }
    if (app.rename_planning) return;
    std::shared_ptr<const RenameRequest> request = current_rename_request(app);
    if (app.rename_plan_request == request) return;
    if (app.rename_plan_request && same_request(*app.rename_plan_request, *request)) {
        app.rename_plan_request = request;  // the same inputs, counted again
        return;
    }

    orva::shell::Waker waker;
    if (const orva::shell::Context* ctx = orva::shell::Context::current()) waker = ctx->waker();
    auto [tx, rx] = base::channel<RenamePlanAnswer>([waker] {
        if (waker) waker.wake();
    });
    try {
        std::thread([request, tx = std::move(tx)] {
            try {
                transfer::RenamePlan plan = transfer::plan_rename(request->inputs, request->pattern, request->seq_start);
                tx.send(RenamePlanAnswer{request, std::move(plan)});
            } catch (...) {
                base::log_current_exception("planning a rename");
            }
        }).detach();
    } catch (...) {
        base::log_current_exception("starting the planning of a rename");
        return;
    }
    app.rename_planning = std::move(request);
    app.rename_plan_receiver = std::move(rx);
}

const transfer::RenamePlan* current_rename_plan(const App& app) {
    if (!app.rename_plan || !app.rename_plan_request) return nullptr;
    if (!same_request(*app.rename_plan_request, rename_request(app))) return nullptr;
    return &*app.rename_plan;
}

bool rename_plan_shown_is_current(const App& app) {
    return app.rename_plan && app.rename_plan_request && app.rename_plan_request == app.rename_request_now;
}

std::optional<std::string> start_rename(App& app) {
    using orva::tr;
    if (app.file_job) return std::string(tr("Une tâche est déjà en cours", "A job is already running"));
    if (!app.current_folder) return std::string(tr("Aucun dossier ouvert", "No folder open"));
    const transfer::RenamePlan* plan = current_rename_plan(app);
    if (!plan) {
        // What the shown plan was made from changed without a sign: it is made again.
        app.rename_request_key.reset();
        return std::string(tr("Aperçu en cours de calcul", "The preview is being computed"));
    }
    if (plan->conflicts > 0 || plan->items.empty())
        return std::string(tr("Conflits de nom", "Name conflicts"));

    // The sidecars and the catalogue on disk carry the latest changes before the files move:
    // the job's thread writes them before its first step.
    std::function<void()> save_first = save_before_job(app);

    transfer::RenameJob job;
    auto [tx, rx] = waking_progress_channel();
    job.progress = std::move(tx);
    job.items = plan->items;
    job.entries.reserve(job.items.size());
    app.rename_paths.clear();
    for (const transfer::RenamePlanItem& item : job.items) {
        auto it = app.catalog_entries.find(item.source);
        job.entries.push_back(it != app.catalog_entries.end() ? it->second : model::ImageMeta{});
        app.rename_paths.insert(item.source);
        app.rename_paths.insert(item.source.parent_path() / item.new_name);
    }
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    job.cancel = cancel;
    job.place.cache_base = app.thumbnail_cache_base;
    // No thumbnail of a moving photo is decoded (nor cached) while it moves.
    if (app.decode_queue) {
        std::vector<std::size_t> waiting;
        for (std::size_t i = 0; i < app.displayed.size(); ++i) {
            const Path& p = app.displayed[i];
            if (!app.thumbnails.contains(p) && !app.thumbnail_errors.contains(p) && !app.rename_paths.contains(p))
                waiting.push_back(i);
        }
        app.decode_queue->replace_jobs(app.displayed, waiting);
        app.shown_thumbnails_queued.clear();
    }

    app.rename_errors.clear();
    app.rename_cancelled.reset();
    begin_job_report(app, transfer::TransferMode::Rename, job.items.size());
    app.job_done = 0;
    app.job_total = job.items.size();
    app.job_file_name.clear();
    app.job_errors.clear();
    app.rename_folder = app.current_folder;
    // A worker that throws leaves its journal behind: the folder's next opening finishes it.
    job.place.ops = app.rename_file_ops;
    start_job_thread([job = std::move(job), save_first = std::move(save_first)]() mutable {
        if (save_first) save_first();
        transfer::rename_worker(std::move(job));
    });
    app.file_job = transfer::RunningJob{std::move(rx), std::move(cancel), transfer::TransferMode::Rename};
    return std::nullopt;
}

void finish_rename(App& app, const std::vector<std::pair<Path, Path>>& renamed, std::vector<std::string> errors,
                   bool complete, bool cancelled) {
    // The save the job's thread wrote before its first step: what it could not write is unsaved
    // again under the old names, which the photos' values leave for the new ones below.
    take_background_save(app, true);
    app.rename_errors = std::move(errors);
    if (cancelled) {
        const auto count = static_cast<std::size_t>(
            std::count_if(renamed.begin(), renamed.end(), [](const auto& pair) { return pair.first != pair.second; }));
        app.rename_cancelled = std::make_pair(count, app.job_total);
    }
    app.rename_paths.clear();
    app.rename_notice.reset();
    const std::optional<Path> folder = std::exchange(app.rename_folder, std::nullopt);
    // The folder was left meanwhile: its next opening finishes the rename from the journal.
    if (!folder || !app.current_folder || *folder != *app.current_folder) return;

    Pairs pairs;
    pairs.reserve(renamed.size());
    for (const auto& [from, to] : renamed)
        if (from != to) pairs.emplace_back(from, to);
    rekey_session(app, pairs);
    // AI answers still to come, and requests waiting for a preview, follow their photo.
    rename_ai_requests(app, pairs);
    // What the workers were doing may have read files while they moved: their answers are
    // dropped with their channels, and everything still wanted is asked for again under the
    // new names.
    restart_folder_workers(app);

    app.band_list.reset();
    app.band_position = 0;
    app.loupe_last_path.reset();
    app.info_arrived = true;
    app.mark_catalog_dirty();
    app.rebuild_displayed();

    // The catalogue holds the entries under the new names once a save has written it; only then
    // may the journal go: with this save, written in the background, or the first later one
    // that succeeds.
    if (complete) app.rename_journal_due = true;
    start_background_save(app);
}

std::optional<std::string> rename_blocks_opening(const App& app) {
    if (!app.file_job || app.file_job->mode != transfer::TransferMode::Rename) return std::nullopt;
    return std::string(orva::tr("Ouverture refusée : un renommage est en cours ; ouvrez le dossier quand il est fini.",
                                "Opening refused: a rename is running; open the folder once it has ended."));
}

}  // namespace app
