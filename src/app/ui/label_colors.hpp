#pragma once
// The fixed colours of the five colour labels (1 red, 2 yellow, 3 green, 4 blue, 5 purple):
// the same in every palette, so a label reads the same in every theme.
#include <cstdint>
#include <optional>

#include "imgui.h"

namespace app::ui {

// The label's colour; no label, or a value outside 1..5, is fully transparent.
inline ImU32 label_colour(std::optional<std::uint8_t> label) {
    if (!label) return IM_COL32(0, 0, 0, 0);
    switch (*label) {
        case 1: return IM_COL32(226, 109, 109, 255);
        case 2: return IM_COL32(228, 193, 88, 255);
        case 3: return IM_COL32(111, 195, 135, 255);
        case 4: return IM_COL32(106, 167, 232, 255);
        case 5: return IM_COL32(180, 140, 224, 255);
        default: return IM_COL32(0, 0, 0, 0);
    }
}

}  // namespace app::ui
