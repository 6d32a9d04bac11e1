// The loupe's start of full-size adjusted renders and Auto jobs, and the recency of the renders.
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

#include "app/app.hpp"
#include "work/render_jobs.hpp"

namespace app {

namespace {

constexpr auto kHiRenderRest = std::chrono::milliseconds(40);

// The photo's develop values when they want a full-size render: not all zero, not those of its
// render in `adjusted_hi`, not those whose render failed.
std::optional<model::AdjustParams> hi_render_wanted(const App& app, const Path& photo) {
    auto values = app.develop_values.find(photo);
    if (values == app.develop_values.end() || values->second == model::AdjustParams{}) return std::nullopt;
    const model::AdjustParams& params = values->second;
    if (auto it = app.adjusted_hi.find(photo); it != app.adjusted_hi.end() && it->second.first == params) return std::nullopt;
    if (auto it = app.hi_render_failed.find(photo); it != app.hi_render_failed.end() && it->second == params)
        return std::nullopt;
    return params;
}

}  // namespace

void App::touch_adjusted_hi(const Path& photo) {
    if (!adjusted_hi.contains(photo)) return;
    adjusted_hi_recent.touch(photo);
}

bool App::start_hi_render_if_due(const Path& photo, Instant now) {
    const std::optional<model::AdjustParams> wanted = hi_render_wanted(*this, photo);
    if (!wanted) return false;
    const model::AdjustParams params = *wanted;
    if (hi_render_in_flight || slider_dragging || now - last_develop_change <= kHiRenderRest) return false;
    if (rename_paths.contains(photo)) return false;  // its file is moving
    hi_render_in_flight = true;
    if (auto base = base_images.find(photo); base != base_images.end() && base->second)
        work::spawn_rerender_job(render_channel.tx, photo, base->second, params, false);
    else
        work::spawn_render_job(render_channel.tx, photo, params, false);
    return true;
}

std::optional<Instant> App::hi_render_waits_until(const Path& photo) const {
    if (hi_render_in_flight || slider_dragging || !hi_render_wanted(*this, photo)) return std::nullopt;
    // The gate asks for more than the quiet time: the first instant past it.
    return last_develop_change + kHiRenderRest + Instant::duration(1);
}

bool App::start_auto_if_due(const Path& photo) {
    if (!loupe_overlays[3] || auto_textures.contains(photo) || auto_pending.contains(photo)) return false;
    if (rename_paths.contains(photo)) return false;  // its file is moving
    auto_pending.insert(photo);
    std::shared_ptr<const decoder::PixelImage> preview;
    if (auto base = base_images.find(photo); base != base_images.end()) preview = base->second;
    work::spawn_auto_tone_job(auto_channel.tx, photo, std::move(preview));
    return true;
}

}  // namespace app
