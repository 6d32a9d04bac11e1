#pragma once
// How the user looks at photos: criteria of the displayed list, thumbnail size, loupe and crop
// tool settings, open inspector sections. Kept across folder openings (the loupe resets its
// zoom and pan itself when its photo changes).
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "app/state/common.hpp"
#include "model/view_types.hpp"

namespace app {

struct ViewState {
    std::string search_text;
    model::PhotoFilter filter;
    model::SortKey sort_key = model::SortKey::FileName;
    bool group_bursts = false;
    Instant last_grouping;
    std::size_t compare_panes = 2;
    float thumbnail_size = 200.0f;
    std::string thumbnail_label_pattern;
    float loupe_zoom = 1.0f;
    std::array<float, 2> loupe_pan{0.0f, 0.0f};
    std::array<bool, 4> loupe_overlays{false, false, false, false};  // blur, highlights, shadows, Auto
    std::optional<Path> loupe_last_path;
    model::CropRect crop_rect;
    std::optional<float> crop_ratio;
    std::int8_t crop_handle = -1;
    std::map<std::string, bool> section_collapsed;
    bool slider_dragging = false;
    // A develop slider was held during the last frame's panels (`slider_dragging` as they
    // left it, read by the autosave before the panels run again).
    bool slider_held = false;
    Instant last_develop_change;
    // The photo whose context menu is open: the menu acts on it wherever the list moves it.
    std::optional<Path> context_menu_photo;
};

}  // namespace app
