// On-demand preview and summary requests, the intake of previews, and the budget of thumbnail
// textures. UI thread only; the jobs started here run on the pool and answer through channels.
#include "app/frame/previews.hpp"

#include <algorithm>
#include <limits>
#include <tuple>
#include <system_error>

#include "app/app.hpp"
#include "app/frame/steps.hpp"
#include "app/ui/upload.hpp"
#include "base/log.hpp"
#include "decoder/analysis.hpp"
#include "work/decode_threads.hpp"
#include "work/pool.hpp"
#include "work/request_jobs.hpp"
#include "work/texture_names.hpp"

namespace app {

using orva::shell::Context;

namespace {

// Base images are kept for this many photos, the most recent previews.
constexpr std::size_t kBaseImagesKept = 3;
// Reloaded thumbnails uploaded per frame at most, like the thumbnails of the decode threads;
// the others wait in their channel for the next frames.
constexpr std::size_t kReloadsPerFrame = 32;

std::size_t image_bytes(const decoder::PixelImage& image) {
    return static_cast<std::size_t>(image.width) * image.height * 4;
}

std::size_t texture_bytes(const Texture& texture) {
    if (!texture) return 0;
    return static_cast<std::size_t>(std::max(texture.width(), 0)) * static_cast<std::size_t>(std::max(texture.height(), 0)) * 4;
}

// ---- previews

// The photos whose small copies stay whatever their age: the current photo, the burst band and
// the compare set.
base::PathSet small_bases_pinned(const App& app) {
    base::PathSet pinned;
    if (std::optional<Path> current = app.current_photo()) pinned.insert(*current);
    if (app.current_index && *app.current_index < app.displayed.size()) pinned.insert(app.displayed[*app.current_index]);
    if (app.band_list) pinned.insert(app.band_list->begin(), app.band_list->end());
    pinned.insert(app.compare_list.begin(), app.compare_list.end());
    return pinned;
}

Instant now_of(const App& app) { return app.clock ? app.clock() : std::chrono::steady_clock::now(); }

// The failure keeps the file's stamp as the failing job found it: the UI thread never asks the
// file system (a hung network folder would freeze the window).
void remember_failure(App& app, const Path& path, std::string error, std::optional<FileStamp> stamp) {
    PreviewFailure failure;
    failure.stamp = std::move(stamp);
    failure.last_asked = app.preview_frame;
    failure.next_check = now_of(app) + app.failed_preview_recheck;
    failure.error = std::move(error);
    app.preview_failures.insert_or_assign(path, std::move(failure));
}

// The answers of the checks of failed files: a file that changed since its failure may decode
// now, so its failure goes and the views' next request decodes it again.
void take_stamp_reads(App& app, Context& ctx) {
    if (!app.stamp_rx) {
        const orva::shell::Waker waker = ctx.waker();
        auto [tx, rx] = base::channel<work::StampRead>([waker] { waker.wake(); });
        app.stamp_tx = std::move(tx);
        app.stamp_rx = std::move(rx);
    }
    while (std::optional<work::StampRead> read = app.stamp_rx->try_recv()) {
        auto it = app.preview_failures.find(read->path);
        if (it == app.preview_failures.end() || !it->second.checking) continue;  // of a folder left, or asked anew
        it->second.checking = false;
        if (it->second.stamp == read->stamp) continue;
        app.preview_failures.erase(it);
        ctx.request_repaint();
    }
}

// The preview job works the analyses out on the pool; a result that comes without them (from
// elsewhere, or when they failed there) has them worked out here.
void take_preview(App& app, Context& ctx, const Path& path, decoder::PixelImage&& decoded,
                  std::optional<work::PreviewAnalysis>&& analysis) {
    if (!valid_image(decoded)) {
        remember_failure(app, path, invalid_image_text(), std::nullopt);
        return;
    }
    app.preview_failures.erase(path);
    auto image = std::make_shared<const decoder::PixelImage>(std::move(decoded));
    work::PreviewAnalysis analyses = analysis ? std::move(*analysis) : work::analyse_preview(*image);

    app.histograms.insert_or_assign(path, std::move(analyses.histogram));
    app.sharpness_grids.insert_or_assign(path, std::move(analyses.sharpness));
    app.clipping_grids.insert_or_assign(path, std::move(analyses.clipping));

    app.base_images.insert_or_assign(path, image);
    app.small_base_images.insert_or_assign(path, std::make_shared<const decoder::PixelImage>(std::move(analyses.small_base)));
    app.recent_bases.touch(path);
    for (const Path& old : app.recent_bases.trim(kBaseImagesKept)) app.base_images.erase(old);
    // The small copies feed the live renders of develop values (cells, filmstrip, loupe while
    // a slider moves): many more are kept, and never those of the photos on screen.
    app.recent_small_bases.touch(path);
    const base::PathSet pinned = small_bases_pinned(app);
    for (const Path& old : app.recent_small_bases.trim(kSmallBasesKept, [&](const Path& p) { return pinned.contains(p); }))
        app.small_base_images.erase(old);

    // The texture is filled straight from the shared base image (no copy), in the place of one
    // let go earlier where there is one of its size.
    app.preview_cache.insert(path, upload_shared(ctx, work::preview_texture_name(path), *image).value_or(Texture{}));
}

// A decoded image not taken in is freed on the pool: the UI thread gives no large block back to
// the system while a folder is shown.
void free_elsewhere(work::DecodeResult&& result) {
    if (!std::holds_alternative<decoder::PixelImage>(result.result)) return;
    auto pixels = std::make_shared<decoder::PixelImage>(std::move(std::get<decoder::PixelImage>(result.result)));
    auto analysis = std::make_shared<std::optional<work::PreviewAnalysis>>(std::move(result.analysis));
    try {
        // The job owns the last references: they go with it, on the pool's thread.
        work::spawn([pixels = std::move(pixels), analysis = std::move(analysis)] {
            (void)pixels;
            (void)analysis;
        });
    } catch (...) {
        base::log_current_exception("handing a preview over to be freed");
    }
}

// A preview a view asked for in the last frame, one that no later request displaced, or one a
// render needs: the loupe passing on under a held key leaves each earlier photo's preview
// unwanted.
// A wish a render waits for keeps this place in the order: no later ask displaces it.
constexpr std::uint64_t kNeeded = std::numeric_limits<std::uint64_t>::max();

bool still_wanted(const App& app, const PreviewWish& wish) {
    return wish.frame + 1 >= app.preview_frame || wish.order >= app.preview_asks;
}

// The photo was asked for again: its job is wanted again, and it is now the newest wish.
void note_asked(App& app, const Path& photo, bool needed) {
    auto it = app.preview_wishes.find(photo);
    if (it == app.preview_wishes.end()) return;
    it->second.frame = app.preview_frame;
    it->second.order = needed || it->second.order == kNeeded ? kNeeded : ++app.preview_asks;
    it->second.wanted->store(true, std::memory_order_relaxed);
}

// The preview is over (taken in, failed, skipped or dropped): the photo may be asked for anew.
void end_request(App& app, const Path& photo) {
    app.preview_pending.erase(photo);
    app.preview_wishes.erase(photo);
}

// ---- thumbnail budget

std::size_t distance_to(const std::vector<std::pair<std::size_t, std::size_t>>& ranges, std::size_t i) {
    std::size_t best = std::numeric_limits<std::size_t>::max();
    for (const auto& [first, end] : ranges) {
        if (i < first) best = std::min(best, first - i);
        else if (i >= end) best = std::min(best, i - end + 1);
        else return 0;
    }
    return best;
}

// The photos whose thumbnails stay loaded: the grid's rows in view with one screen above and
// one below, the current photo's neighbours, the burst band, and the compare panes shown with
// as many on either side (the compare set may be the whole displayed list). Made again only
// when one of these changed.
void find_kept(App& app) {
    ThumbnailBudget& budget = app.thumbnail_budget;
    std::vector<std::pair<std::size_t, std::size_t>>& ranges = budget.next_ranges;
    ranges.clear();
    const std::size_t n = app.displayed.size();
    if (n != 0) {
        std::size_t first = 0, end = 0;
        if (app.decode_queue) std::tie(first, end) = app.decode_queue->visible_range();
        first = std::min(first, n);
        end = std::min(end, n);
        if (end <= first) {
            ranges.emplace_back(0, std::min(n, kDefaultRowsInView));
        } else {
            const std::size_t span = end - first;
            ranges.emplace_back(first - std::min(first, span), std::min(n, end + span));
        }
        if (app.current_index && *app.current_index < n) {
            const std::size_t c = *app.current_index;
            ranges.emplace_back(c - std::min(c, kCurrentNeighbours), std::min(n, c + kCurrentNeighbours + 1));
        }
    }
    std::size_t compare_from = 0, compare_end = 0;
    if (const std::size_t m = app.compare_list.size(); m != 0) {
        const std::size_t panes = std::max<std::size_t>(app.compare_panes, 1);
        const std::size_t first = std::min(app.compare_first, m);
        compare_end = std::min(m, first + 2 * panes);
        compare_from = first - std::min(first, panes);
    }
    const auto compare_begin = app.compare_list.begin() + static_cast<std::ptrdiff_t>(compare_from);
    const auto compare_stop = app.compare_list.begin() + static_cast<std::ptrdiff_t>(std::max(compare_from, compare_end));
    if (budget.kept_valid && ranges == budget.keep_ranges && budget.kept_scope_changes == app.scope_changes &&
        budget.kept_displayed_data == app.displayed.data() && budget.kept_displayed_size == n &&
        budget.kept_band == app.band_list &&
        std::equal(compare_begin, compare_stop, budget.kept_compare.begin(), budget.kept_compare.end()))
        return;

    ++budget.kept_builds;
    budget.keep_ranges.swap(ranges);
    budget.kept_valid = true;
    budget.kept_scope_changes = app.scope_changes;
    budget.kept_displayed_data = app.displayed.data();
    budget.kept_displayed_size = n;
    budget.kept_band = app.band_list;
    budget.kept_compare.assign(compare_begin, compare_stop);
    budget.kept.clear();
    for (const auto& [a, b] : budget.keep_ranges)
        for (std::size_t i = a; i < b; ++i) budget.kept.insert(app.displayed[i]);
    if (app.band_list) budget.kept.insert(app.band_list->begin(), app.band_list->end());
    budget.kept.insert(budget.kept_compare.begin(), budget.kept_compare.end());
}

// Counts the loaded textures again from `App::thumbnails`.
void recount(App& app) {
    ThumbnailBudget& budget = app.thumbnail_budget;
    budget.live.clear();
    budget.live_bytes = 0;
    for (const auto& [path, texture] : app.thumbnails)
        if (texture) {
            budget.live.insert(path);
            budget.live_bytes += texture_bytes(texture);
        }
    budget.entries = app.thumbnails.size();
}

bool counted(const App& app) { return app.thumbnails.size() == app.thumbnail_budget.entries; }

void loaded(ThumbnailBudget& budget, const Path& path, std::size_t bytes) {
    if (budget.live.insert(path).second) budget.live_bytes += bytes;
}

void release(ThumbnailBudget& budget, const Path& path, Texture& texture) {
    if (!texture) return;
    if (budget.live.erase(path) != 0) budget.live_bytes -= std::min(budget.live_bytes, texture_bytes(texture));
    texture = Texture{};
}

void take_reloads(App& app, Context& ctx) {
    ThumbnailBudget& budget = app.thumbnail_budget;
    for (std::size_t taken = 0; taken < kReloadsPerFrame; ++taken) {
        std::optional<ThumbnailReload> reload = budget.reload_rx->try_recv();
        if (!reload) break;
        budget.reloading.erase(reload->path);
        if (!reload->result || app.rename_paths.contains(reload->path)) continue;
        auto it = app.thumbnails.find(reload->path);
        // Gone from the folder, or loaded again meanwhile.
        if (it == app.thumbnails.end() || it->second) continue;
        auto* image = std::get_if<decoder::PixelImage>(&*reload->result);
        if (!image || !valid_image(*image)) {
            const bool was_counted = counted(app);
            app.thumbnails.erase(it);
            if (was_counted) budget.entries = app.thumbnails.size();
            auto* error = std::get_if<std::string>(&*reload->result);
            app.thumbnail_errors.insert_or_assign(reload->path, error ? std::move(*error) : invalid_image_text());
            continue;
        }
        const std::size_t bytes = image_bytes(*image);
        if (!budget.kept.contains(reload->path) && budget.live_bytes + bytes > app.thumbnail_budget_bytes) continue;
        it->second = upload_image(ctx, work::thumbnail_texture_name(reload->path), std::move(*image)).value_or(Texture{});
        loaded(budget, it->first, bytes);
    }
}

// The position of every displayed photo, made again when the list looks different. A list
// reordered in place under the same ends keeps stale positions until then: they only decide
// which far texture goes first, never whether a kept one may go.
void refresh_positions(App& app) {
    ThumbnailBudget& budget = app.thumbnail_budget;
    const std::vector<Path>& shown = app.displayed;
    if (budget.positions_size == shown.size() && budget.positions_data == shown.data() &&
        (shown.empty() || (budget.positions_front == shown.front() && budget.positions_back == shown.back())))
        return;
    budget.positions.clear();
    budget.positions.reserve(shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) budget.positions.emplace(shown[i], i);
    budget.positions_size = shown.size();
    budget.positions_data = shown.data();
    budget.positions_front = shown.empty() ? Path() : shown.front();
    budget.positions_back = shown.empty() ? Path() : shown.back();
}

// Releases loaded textures of photos not kept, farthest from the kept rows first (photos not
// displayed before all others), until the budget's low-water mark is reached.
void release_far(App& app) {
    ThumbnailBudget& budget = app.thumbnail_budget;
    refresh_positions(app);
    const std::size_t target = app.thumbnail_budget_bytes / 100 * kThumbnailLowWaterPercent;
    struct Candidate {
        std::size_t distance;
        const Path* path;
        Texture* texture;
    };
    std::vector<Candidate> far;
    std::vector<Path> stale;
    far.reserve(budget.live.size());
    for (const Path& path : budget.live) {
        auto it = app.thumbnails.find(path);
        if (it == app.thumbnails.end() || !it->second) {
            stale.push_back(path);
            continue;
        }
        auto pos = budget.positions.find(path);
        const std::size_t distance = pos == budget.positions.end() ? std::numeric_limits<std::size_t>::max()
                                                                   : distance_to(budget.keep_ranges, pos->second);
        if (distance == 0 || budget.kept.contains(path)) continue;
        far.push_back({distance, &it->first, &it->second});
    }
    for (const Path& path : stale) budget.live.erase(path);
    if (!stale.empty()) recount(app);
    std::sort(far.begin(), far.end(), [](const Candidate& a, const Candidate& b) { return a.distance > b.distance; });
    for (const Candidate& c : far) {
        if (budget.live_bytes <= target) return;
        release(budget, *c.path, *c.texture);
    }
}

void start_reload(App& app, const Path& path) {
    ThumbnailBudget& budget = app.thumbnail_budget;
    auto wanted = std::make_shared<std::atomic<bool>>(true);
    budget.reloading.emplace(path, wanted);
    work::ImageLoader load = app.thumbnail_loader ? app.thumbnail_loader : work::thumbnail_loader(app.thumbnail_cache_base);
    work::spawn([tx = budget.reload_tx, path, wanted, load = std::move(load)] {
        try {
            if (!wanted->load(std::memory_order_relaxed)) {
                tx.send(ThumbnailReload{path, std::nullopt});
                return;
            }
            tx.send(ThumbnailReload{path, work::load_guarded(load, path)});
        } catch (...) {
            // Only the send's own allocation can throw; the photo is then not reloaded again.
            base::log_current_exception("a thumbnail reload failed to answer");
        }
    });
}

void start_reloads(App& app) {
    ThumbnailBudget& budget = app.thumbnail_budget;
    // A reload whose photo left the view before it started is skipped; one that came back is
    // wanted again.
    for (auto& [path, wanted] : budget.reloading) wanted->store(budget.kept.contains(path), std::memory_order_relaxed);
    auto consider = [&](const Path& path) {
        auto it = app.thumbnails.find(path);
        if (it == app.thumbnails.end() || it->second) return;
        if (app.thumbnail_errors.contains(path) || budget.reloading.contains(path)) return;
        if (app.rename_paths.contains(path)) return;  // its file is moving
        start_reload(app, path);
    };
    for (const auto& [a, b] : budget.keep_ranges)
        for (std::size_t i = a; i < b && i < app.displayed.size(); ++i) consider(app.displayed[i]);
    if (app.band_list)
        for (const Path& p : *app.band_list) consider(p);
    for (const Path& p : app.compare_list) consider(p);
}

}  // namespace

// ---------------------------------------------------------------------------------- requests

void loupe_prefetch(App& app) {
    const std::vector<Path>* list = nullptr;
    std::size_t position = 0;
    if (app.band_list) {
        list = &*app.band_list;
        position = app.band_position;
    } else if (app.current_index) {
        list = &app.displayed;
        position = *app.current_index;
    } else {
        return;
    }
    if (position >= list->size()) return;
    const Path current = (*list)[position];
    request_preview(app, current);
    request_info(app, current);
    if (!app.preview_cache.contains(current)) return;
    for (std::int32_t offset : {1, -1, 2, -2}) {
        std::int64_t p = static_cast<std::int64_t>(position) + offset;
        if (p < 0 || p >= static_cast<std::int64_t>(list->size())) continue;
        const Path neighbour = (*list)[static_cast<std::size_t>(p)];
        request_preview(app, neighbour);
        request_info(app, neighbour);
    }
}


namespace {

// Starts the preview job of the photo unless one runs or its failure says not to ask again.
// `needed`: a render waits for it, so it is not dropped when the views stop asking.
void start_preview_request(App& app, const std::filesystem::path& photo, bool needed) {
    // A photo that a running rename moves is not read until the rename ends.
    if (app.preview_pending.contains(photo)) {
        note_asked(app, photo, needed);
        return;
    }
    if (app.rename_paths.contains(photo)) return;
    if (auto it = app.preview_failures.find(photo); it != app.preview_failures.end()) {
        // Asked for in the previous frame too: the views still show it. Decoding it again
        // would fail again unless its file changed, which a job of the pool looks at, at most
        // once per `failed_preview_recheck`; its answer drops the failure when the file changed.
        PreviewFailure& failure = it->second;
        const bool still_shown = failure.last_asked + 1 >= app.preview_frame;
        failure.last_asked = app.preview_frame;
        if (still_shown) {
            if (failure.checking || !app.stamp_rx) return;
            const Instant now = now_of(app);
            if (now < failure.next_check) return;
            failure.checking = true;
            failure.next_check = now + app.failed_preview_recheck;
            work::spawn_stamp_job(app.stamp_tx, photo);
            return;
        }
        app.preview_failures.erase(it);
    }
    app.preview_pending.insert(photo);
    auto wanted = std::make_shared<std::atomic<bool>>(true);
    app.preview_wishes.insert_or_assign(photo, PreviewWish{wanted, app.preview_frame, needed ? kNeeded : ++app.preview_asks});
    work::spawn_preview_job(app.preview_channel.tx, photo, app.preview_loader, std::move(wanted));
}

}  // namespace

void request_preview(App& app, const std::filesystem::path& photo) {
    if (app.preview_cache.contains(photo)) return;
    start_preview_request(app, photo, false);
}

void request_small_base(App& app, const std::filesystem::path& photo) {
    if (app.small_base_images.contains(photo)) return;
    start_preview_request(app, photo, true);
}

void request_info(App& app, const std::filesystem::path& photo) {
    if (app.photo_info.contains(photo) || app.info_pending.contains(photo)) return;
    if (app.rename_paths.contains(photo)) return;  // its file is moving
    app.info_pending.insert(photo);
    work::spawn_info_job(app.info_channel.tx, photo, app.info_reader);
}

// ----------------------------------------------------------------------------- preview intake

void poll_previews(App& app, Context& ctx) {
    ++app.preview_frame;
    take_stamp_reads(app, ctx);
    // Jobs of photos no longer wanted skip their work when they come to it.
    for (auto& [path, wish] : app.preview_wishes)
        if (!still_wanted(app, wish)) wish.wanted->store(false, std::memory_order_relaxed);
    auto unwanted = [&](const Path& path) {
        auto it = app.preview_wishes.find(path);
        return it != app.preview_wishes.end() && !still_wanted(app, it->second);
    };
    while (std::optional<work::DecodeResult> result = app.preview_channel.rx.try_recv()) {
        if (result->skipped) {
            end_request(app, result->path);
            continue;
        }
        if (app.rename_paths.contains(result->path)) {  // read while a rename moved its file
            end_request(app, result->path);
            free_elsewhere(std::move(*result));
            continue;
        }
        if (auto* error = std::get_if<std::string>(&result->result)) {
            end_request(app, result->path);
            remember_failure(app, result->path, std::move(*error), std::move(result->stamp));
            continue;
        }
        app.previews_ready.push_back(std::move(*result));
    }
    if (app.previews_ready.empty()) return;

    // Those no longer wanted go without costing an upload; of the others the current photo's
    // comes first, then the most recently asked for, as many as the frame's upload time allows
    // (one at least). The rest wait, still pending, for the next frames.
    std::vector<work::DecodeResult> ready;
    ready.reserve(app.previews_ready.size());
    for (work::DecodeResult& r : app.previews_ready) {
        if (unwanted(r.path)) {
            end_request(app, r.path);
            free_elsewhere(std::move(r));
        } else {
            ready.push_back(std::move(r));
        }
    }
    app.previews_ready.clear();
    const std::optional<Path> current = app.current_photo();
    auto rank = [&](const work::DecodeResult& r) -> std::uint64_t {
        if (current && r.path == *current) return std::numeric_limits<std::uint64_t>::max();
        auto it = app.preview_wishes.find(r.path);
        return it == app.preview_wishes.end() ? 0 : it->second.order;
    };
    std::stable_sort(ready.begin(), ready.end(), [&](const work::DecodeResult& x, const work::DecodeResult& y) {
        return rank(x) > rank(y);
    });
    const Instant start = now_of(app);
    std::size_t taken = 0;
    for (; taken < ready.size(); ++taken) {
        if (taken > 0 && std::chrono::duration_cast<std::chrono::microseconds>(now_of(app) - start) >= app.preview_upload_budget)
            break;
        work::DecodeResult& r = ready[taken];
        end_request(app, r.path);
        take_preview(app, ctx, r.path, std::move(std::get<decoder::PixelImage>(r.result)), std::move(r.analysis));
    }
    for (std::size_t i = taken; i < ready.size(); ++i) app.previews_ready.push_back(std::move(ready[i]));
}

// --------------------------------------------------------------------------- thumbnail budget

std::size_t live_thumbnail_bytes(const App& app) {
    std::size_t bytes = 0;
    for (const auto& [path, texture] : app.thumbnails) bytes += texture_bytes(texture);
    return bytes;
}

const orva::shell::Texture* thumbnail_texture(const App& app, const std::filesystem::path& photo) {
    auto it = app.thumbnails.find(photo);
    return it != app.thumbnails.end() && it->second ? &it->second : nullptr;
}

bool store_thumbnail(App& app, Context& ctx, const std::filesystem::path& photo, decoder::PixelImage image) {
    if (!valid_image(image)) return false;
    ThumbnailBudget& budget = app.thumbnail_budget;
    const bool was_counted = counted(app);
    auto [it, inserted] = app.thumbnails.try_emplace(photo);
    release(budget, it->first, it->second);
    const std::size_t bytes = image_bytes(image);
    if (budget.kept.contains(photo) || budget.live_bytes + bytes <= app.thumbnail_budget_bytes) {
        it->second = upload_image(ctx, work::thumbnail_texture_name(photo), std::move(image)).value_or(Texture{});
        loaded(budget, it->first, bytes);
    }
    if (was_counted) budget.entries = app.thumbnails.size();
    return true;
}

void keep_thumbnail_budget(App& app, Context& ctx) {
    ThumbnailBudget& budget = app.thumbnail_budget;
    if (!budget.reload_rx) {
        const orva::shell::Waker waker = ctx.waker();
        auto [tx, rx] = base::channel<ThumbnailReload>([waker] { waker.wake(); });
        budget.reload_tx = std::move(tx);
        budget.reload_rx = std::move(rx);
    }
    find_kept(app);
    if (!counted(app) || ++budget.steps % ThumbnailBudget::kRecountSteps == 0) recount(app);
    take_reloads(app, ctx);
    if (budget.live_bytes > app.thumbnail_budget_bytes) release_far(app);
    start_reloads(app);
}

}  // namespace app
