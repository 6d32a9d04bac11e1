// The current photo and what acts on it: ratings, labels, flags and the crop; the displayed
// list's rebuild; the compare set; the burst grouping step of the frame.
#include <algorithm>
#include <chrono>

#include "app/app.hpp"
#include "app/frame/steps.hpp"
#include "work/bursts.hpp"
#include "work/compare.hpp"
#include "work/displayed.hpp"

namespace app {

using model::ViewMode;

std::optional<Path> App::current_photo() const {
    if (view_mode == model::ViewMode::Compare && compare_focused < compare_list.size()) return compare_list[compare_focused];
    if (band_list && !band_list->empty()) return (*band_list)[std::min(band_position, band_list->size() - 1)];
    if (current_index && *current_index < displayed.size()) return displayed[*current_index];
    return std::nullopt;
}

namespace {

// Changes one field of the current photo's entry (created when absent), marks the photo for
// saving and rebuilds the displayed list. Nothing at all without a current photo.
template <class Change>
void change_current_entry(App& app, Change&& change) {
    const std::optional<Path> photo = app.current_photo();
    if (!photo) return;
    change(app.catalog_entries[*photo]);
    app.mark_catalog_dirty();
    app.mark_sidecar_dirty(*photo);
    app.rebuild_displayed();
}

}  // namespace

void App::set_rating(std::uint8_t n) {
    change_current_entry(*this, [n](model::ImageMeta& e) { e.stars = n; });
}

void App::set_color_label(std::uint8_t n) {
    change_current_entry(*this, [n](model::ImageMeta& e) {
        if (e.color == n)
            e.color.reset();
        else
            e.color = n;
    });
}

void App::toggle_tagged() {
    change_current_entry(*this, [](model::ImageMeta& e) { e.tagged = !e.tagged; });
}

void App::toggle_reject() {
    change_current_entry(*this, [](model::ImageMeta& e) { e.reject = !e.reject; });
}

// ------------------------------------------------------------------------------------ crop

void App::start_crop() {
    const std::optional<Path> photo = current_photo();
    if (!photo) return;
    crop_rect = crop_for_path(*photo);
    crop_ratio.reset();
    crop_handle = -1;
    crop_mode = true;
    crop_photo = *photo;
    loupe_zoom = 1.0f;
    loupe_pan = {0.0f, 0.0f};
}

void App::cancel_crop() {
    crop_mode = false;
    crop_handle = -1;
    crop_photo.reset();
}

void App::leave_crop_if_moved() {
    if (!crop_mode) return;
    if (view_mode != model::ViewMode::Loupe || (crop_photo && current_photo() != crop_photo)) cancel_crop();
}

void App::apply_crop() {
    // The rectangle belongs to the photo the tool was started on, whatever is current now.
    const std::optional<Path> photo = crop_mode && crop_photo ? crop_photo : current_photo();
    if (!photo) return;
    const model::CropRect& r = crop_rect;
    if (r.left <= 0.001f && r.top <= 0.001f && r.right >= 0.999f && r.bottom >= 0.999f)
        crops.erase(*photo);
    else
        crops[*photo] = r;
    cancel_crop();
    mark_catalog_dirty();
    mark_sidecar_dirty(*photo);
}

model::CropRect App::crop_for_path(const Path& path) const {
    auto it = crops.find(path);
    return it != crops.end() ? it->second : model::CropRect{};
}

// ------------------------------------------------------------------------- displayed list

void App::rebuild_displayed() {
    ++displayed_rebuilds;
    ++scope_changes;
    // The folder's photos or their entries may have changed with the list.
    counts.reset();
    const std::optional<Path> keep = current_photo();
    const work::DisplayInputs in{
        .folder_photos = folder_photos,
        .entries = catalog_entries,
        .infos = photo_info,
        .filter = filter,
        .search_text = search_text,
        .sort_key = sort_key,
        .group_bursts = group_bursts,
        .bursts = bursts,
        .burst_index = burst_index,
    };
    work::displayed_photos(in, displayed);

    current_index.reset();
    if (keep) {
        auto it = std::find(displayed.begin(), displayed.end(), *keep);
        if (it != displayed.end()) current_index = static_cast<std::size_t>(it - displayed.begin());
    }
    if (!current_index && !displayed.empty()) current_index = 0;

    // Photos still waiting for a thumbnail, with their new positions as priorities.
    std::vector<std::size_t> waiting;
    thumbnails_waiting.clear();
    for (std::size_t i = 0; i < displayed.size(); ++i)
        if (!thumbnails.contains(displayed[i]) && !thumbnail_errors.contains(displayed[i])) {
            waiting.push_back(i);
            thumbnails_waiting.insert(displayed[i]);
        }
    if (decode_queue) decode_queue->replace_jobs(displayed, waiting);
    shown_thumbnails_queued.clear();
    outstanding_thumbnails = waiting.size();
}

// --------------------------------------------------------------------------- folder counts

QuickCounts quick_counts(const App& app) {
    QuickCounts c;
    for (const Path& p : app.folder_photos) {
        auto it = app.catalog_entries.find(p);
        if (it == app.catalog_entries.end()) {
            ++c.unrated;
            continue;
        }
        const model::ImageMeta& e = it->second;
        if (e.stars >= 4) ++c.keepers;
        if (e.tagged) ++c.tagged;
        if (e.reject) ++c.rejects;
        if (e.stars == 0) ++c.unrated;
    }
    c.bursts = static_cast<std::size_t>(
        std::count_if(app.bursts.begin(), app.bursts.end(), [](const std::vector<Path>& b) { return b.size() > 1; }));
    return c;
}

const QuickCounts& App::folder_counts() {
    if (!counts) counts = quick_counts(*this);
    return *counts;
}

// ---------------------------------------------------------------------------- compare set

void App::toggle_compare() {
    if (view_mode == model::ViewMode::Compare) {
        close_compare();
        return;
    }
    const std::optional<Path> photo = current_photo();
    if (!photo) return;
    std::span<const Path> burst;
    if (auto it = burst_index.find(*photo); it != burst_index.end() && it->second < bursts.size())
        burst = bursts[it->second];
    std::optional<work::CompareSet> set = work::enter_compare(*photo, burst, displayed, current_index);
    if (!set) return;
    compare_panes = set->panes;
    compare_focused = set->focused;
    compare_first = set->first;
    compare_list = std::move(set->list);
    loupe_zoom = 1.0f;
    loupe_pan = {0.0f, 0.0f};
    cancel_crop();
    view_mode = model::ViewMode::Compare;
}

void App::close_compare() {
    if (compare_focused < compare_list.size()) {
        auto it = std::find(displayed.begin(), displayed.end(), compare_list[compare_focused]);
        if (it != displayed.end()) current_index = static_cast<std::size_t>(it - displayed.begin());
    }
    compare_list.clear();
    // Back in the grid the selection is the current photo, not a member of a burst band.
    band_list.reset();
    view_mode = model::ViewMode::Grid;
}

// ---------------------------------------------------------------------------------- moves

void App::move_by(std::int32_t delta) {
    if (view_mode == model::ViewMode::Compare) {
        work::move_compare_focus(compare_focused, compare_first, compare_panes, compare_list.size(), delta);
        return;
    }
    if (!band_list) {
        if (displayed.empty()) return;
        current_index = work::wrap_position(current_index.value_or(0), delta, displayed.size());
        return;
    }
    if (band_list->empty()) return;
    band_position = work::wrap_position(band_position, delta, band_list->size());
    auto it = std::find(displayed.begin(), displayed.end(), (*band_list)[band_position]);
    if (it != displayed.end()) current_index = static_cast<std::size_t>(it - displayed.begin());
}

// --------------------------------------------------------------------------------- bursts

void App::group_bursts_now() {
    info_arrived = false;
    last_grouping = std::chrono::steady_clock::now();
    work::BurstGroups groups = work::group_by_capture_time(folder_photos, photo_info);
    bursts = std::move(groups.bursts);
    burst_index = std::move(groups.index);
    // Only the count of bursts changed: the others are kept, not counted again over the folder
    // (summaries arrive, and bursts are grouped again, every half second of a large opening).
    std::optional<QuickCounts> kept = counts;
    if (group_bursts) rebuild_displayed();
    counts = kept;
    if (counts)
        counts->bursts = static_cast<std::size_t>(
            std::count_if(bursts.begin(), bursts.end(), [](const std::vector<Path>& b) { return b.size() > 1; }));
}

void group_bursts_if_due(App& app) {
    if (work::grouping_due(app.info_arrived, app.last_grouping, std::chrono::steady_clock::now()))
        app.group_bursts_now();
}

}  // namespace app
