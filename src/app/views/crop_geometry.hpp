#pragma once
// The crop rectangle's geometry, apart from drawing: where a press lands (a corner, the inside
// or nothing), what a drag of a corner or of the whole rectangle does, and the reshape of an
// aspect-ratio pick. Every edit ends with the rectangle inside the photo (0 … 1) and each side
// at least `kMinCropSide`: a side that came out too short grows, and a rectangle that then
// passes an edge of the photo is moved back inside instead of being cut.
#include <cstdint>
#include <optional>

#include "model/view_types.hpp"
#include "shell/context.hpp"

namespace app {

inline constexpr float kMinCropSide = 0.05f;     // of the photo's width and of its height
inline constexpr float kCropHandleRadius = 14.0f;  // px around a corner that grab it

// What a drag edits: the whole rectangle or one corner.
enum CropHandleId : std::int8_t {
    kCropNone = -1,
    kCropMove = 0,
    kCropTopLeft = 1,
    kCropTopRight = 2,
    kCropBottomLeft = 3,
    kCropBottomRight = 4,
};

// The handle under a press at (px, py) over the photo drawn whole at `image`: the first corner
// (top-left, top-right, bottom-left, bottom-right) nearer than kCropHandleRadius, else the
// inside (edges included), else none.
std::int8_t crop_handle_at(const model::CropRect& crop, orva::shell::Rect image, float px, float py);

// The rectangle after `handle` moved by (dx, dy), in fractions of the photo's width and height,
// over a photo drawn at `ws` × `hs` pixels. A corner drag with `ratio` (width over height in
// image pixels) then takes the height the dragged width asks, anchored at the opposite edge,
// and the width the resulting height gives back. Unchanged for no handle or a drawn size
// without area.
model::CropRect crop_drag(model::CropRect crop, std::int8_t handle, float dx, float dy, std::optional<float> ratio,
                          float ws, float hs);

// The rectangle reshaped to `ratio` from its top-left corner, keeping its width unless the
// height this asks would pass the photo's bottom edge. Unchanged for a drawn size without area
// or a ratio that is not a positive number.
model::CropRect crop_pick_ratio(model::CropRect crop, float ratio, float ws, float hs);

// `crop` inside the photo with each side at least kMinCropSide: a short side grows at its right
// (or bottom) end when `grow_right` (`grow_down`), else at its left (top) end, and the rectangle
// then slides back inside the photo when it passes an edge.
model::CropRect crop_kept_inside(model::CropRect crop, bool grow_right, bool grow_down);

}  // namespace app
