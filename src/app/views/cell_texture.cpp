/*
 * Picks the texture a small cell draws, falling back from an exact render to older or plainer
 * ones. The develop values are read first, then the render kept in `adjusted_lo`, and only then is
 * a new one made from `small_base_images`. `adjusted_lo` holds one render per photo beside the
 * values that made it, so changed values show up as a failed comparison.
 */
#include "app/views/cell_texture.hpp"

#include "app/app.hpp"
#include "app/frame/previews.hpp"
#include "app/frame/steps.hpp"
#include "app/ui/colors.hpp"
#include "app/ui/upload.hpp"
#include "decoder/develop.hpp"
#include "icons.hpp"
#include "theme.hpp"
#include "work/texture_names.hpp"

namespace app {

const orva::shell::Texture* small_cell_texture(App& app, orva::shell::Context& ctx, const std::filesystem::path& photo) {
    const orva::shell::Texture* plain = thumbnail_texture(app, photo);
    auto values = app.develop_values.find(photo);
    if (values == app.develop_values.end() || values->second == model::AdjustParams{}) return plain;
    const model::AdjustParams& params = values->second;

    auto lo = app.adjusted_lo.find(photo);
    if (lo != app.adjusted_lo.end() && lo->second.first == params && lo->second.second) return &lo->second.second;

    if (auto small = app.small_base_images.find(photo); small != app.small_base_images.end() && small->second) {
        decoder::PixelImage rendered = decoder::apply_adjustments(*small->second, params);
        if (std::optional<orva::shell::Texture> texture =
                upload_image(ctx, work::small_render_texture_name(photo, params), std::move(rendered))) {
            // Storing the values with the texture lets the next call with equal values return
            // early instead of rendering again.
            auto [it, inserted] = app.adjusted_lo.insert_or_assign(photo, std::make_pair(params, std::move(*texture)));
            return &it->second.second;
        }
    } else {
        request_small_base(app, photo);
    }

    // Reached without a small copy or when the upload gave no texture: an outdated render is
    // preferred to the unedited thumbnail.
    if (lo != app.adjusted_lo.end() && lo->second.second) return &lo->second.second;
    if (auto hi = app.adjusted_hi.find(photo); hi != app.adjusted_hi.end() && hi->second.second)
        return &hi->second.second;
    return plain;
}

void draw_thumbnail_failure(ImDrawList* dl, ImVec2 min, ImVec2 max, float rounding) {
    constexpr float kIcon = 22.0f;
    dl->AddRectFilled(min, max, orva::slot_color(ui::kDangerSoftFill), rounding);
    orva::draw_icon(dl, "triangle-alert",
                    ImVec2(min.x + (max.x - min.x - kIcon) * 0.5f, min.y + (max.y - min.y - kIcon) * 0.5f), kIcon,
                    orva::slot_color(ui::kDanger));
}

}  // namespace app
