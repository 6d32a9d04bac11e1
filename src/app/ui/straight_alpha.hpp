#pragma once
// Colours handed to the draw lists are straight, not premultiplied: the renderer blends each
// shape as colour × alpha + background × (1 − alpha). A colour drawn at partial opacity keeps
// its red, green and blue and changes only its alpha; scaling the channels as well would
// weaken it a second time.
#include <cstdint>

#include "imgui.h"

namespace app::ui {

// `colour` with its alpha replaced by `alpha` (0-255).
inline ImU32 with_alpha(ImU32 colour, std::uint8_t alpha) {
    return (colour & ~IM_COL32_A_MASK) | (static_cast<ImU32>(alpha) << IM_COL32_A_SHIFT);
}

}  // namespace app::ui
