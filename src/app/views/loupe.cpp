#include "app/views/loupe.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "app/app.hpp"
#include "app/frame/previews.hpp"
#include "imgui.h"

namespace app {

void loupe_view(App& app, orva::shell::Context&, orva::shell::Rect area) {
    const std::optional<Path> photo = app.current_photo();
    if (!photo) return;
    orva::shell::Texture texture = app.preview_cache.get(*photo);
    if (!texture)
        if (const orva::shell::Texture* thumb = thumbnail_texture(app, *photo)) texture = *thumb;
    if (!texture) return;

    const model::CropRect crop = app.crop_for_path(*photo);
    const float vw = (crop.right - crop.left) * static_cast<float>(texture.width());
    const float vh = (crop.bottom - crop.top) * static_cast<float>(texture.height());
    if (!(vw > 0.0f) || !(vh > 0.0f) || !(area.w > 0.0f) || !(area.h > 0.0f)) return;
    float fit = std::min(area.w / vw, area.h / vh);
    if (std::isnan(fit)) fit = area.w / vw;
    const ImVec2 size(vw * fit, vh * fit);
    const ImVec2 min(area.x + (area.w - size.x) * 0.5f, area.y + (area.h - size.y) * 0.5f);
    ImGui::GetWindowDrawList()->AddImage(texture.id(), min, ImVec2(min.x + size.x, min.y + size.y),
                                         ImVec2(crop.left, crop.top), ImVec2(crop.right, crop.bottom));
}

}  // namespace app
