/*
 * Turns presses, drags and ratio picks into new crop rectangles, working on values alone and
 * keeping no state between calls. The id that crop_handle_at returns is what crop_drag takes as
 * its handle. Both editing functions compute their sides first and finish in crop_kept_inside,
 * which repairs each axis separately through keep_axis. Since that last step knows nothing of the
 * ratio, a side it has to grow can leave the proportions slightly off.
 */
#include "app/views/crop_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace app {

namespace {

// When `lo` exceeds `hi` the result is `hi`, and a NaN `v` gives `lo`.
float clamp(float v, float lo, float hi) { return std::min(hi, std::max(lo, v)); }

bool has_area(float ws, float hs) { return std::isfinite(ws) && std::isfinite(hs) && ws > 0.0f && hs > 0.0f; }

// One axis of the rectangle, [lo, hi], inside 0 … 1 and at least kMinCropSide long.
void keep_axis(float& lo, float& hi, bool grow_high) {
    // An axis with a NaN or infinite end cannot be repaired, so it becomes the photo's full
    // extent.
    if (!std::isfinite(lo) || !std::isfinite(hi)) {
        lo = 0.0f;
        hi = 1.0f;
        return;
    }
    const float size = clamp(hi - lo, kMinCropSide, 1.0f);
    if (grow_high)
        hi = lo + size;
    else
        lo = hi - size;
    if (lo < 0.0f) {
        lo = 0.0f;
        hi = size;
    }
    // Sliding keeps the length: 0.98 to 0.99 growing high becomes 0.98 to 1.03, then 0.95 to 1.
    if (hi > 1.0f) {
        hi = 1.0f;
        lo = 1.0f - size;
    }
    lo = std::max(lo, 0.0f);
    // Rounding can leave the side a hair below the minimum: widen it by the last bits.
    while (hi - lo < kMinCropSide) {
        if (hi < 1.0f)
            hi = std::nextafter(hi, 2.0f);
        else
            lo = std::nextafter(lo, -1.0f);
    }
}

}  // namespace

std::int8_t crop_handle_at(const model::CropRect& crop, orva::shell::Rect image, float px, float py) {
    const float x0 = image.x + image.w * crop.left, y0 = image.y + image.h * crop.top;
    const float x1 = image.x + image.w * crop.right, y1 = image.y + image.h * crop.bottom;
    const struct {
        float x, y;
        std::int8_t id;
    } corners[] = {{x0, y0, kCropTopLeft}, {x1, y0, kCropTopRight}, {x0, y1, kCropBottomLeft}, {x1, y1, kCropBottomRight}};
    for (const auto& c : corners)
        if (std::hypot(px - c.x, py - c.y) < kCropHandleRadius) return c.id;
    if (x0 <= px && px <= x1 && y0 <= py && py <= y1) return kCropMove;
    return kCropNone;
}

model::CropRect crop_kept_inside(model::CropRect crop, bool grow_right, bool grow_down) {
    keep_axis(crop.left, crop.right, grow_right);
    keep_axis(crop.top, crop.bottom, grow_down);
    return crop;
}

model::CropRect crop_drag(model::CropRect crop, std::int8_t handle, float dx, float dy, std::optional<float> ratio,
                          float ws, float hs) {
    if (handle < kCropMove || handle > kCropBottomRight || !has_area(ws, hs)) return crop;
    if (!std::isfinite(dx)) dx = 0.0f;
    if (!std::isfinite(dy)) dy = 0.0f;
    float l = crop.left, t = crop.top, r = crop.right, b = crop.bottom;
    const bool left = handle == kCropTopLeft || handle == kCropBottomLeft;
    const bool top = handle == kCropTopLeft || handle == kCropTopRight;
    if (handle == kCropMove) {
        const float w = r - l, h = b - t;
        // The limit is 1 minus the size, so a move stops at the edge without shrinking: width 0.4
        // at 0.5 moved by 0.3 stops at 0.6.
        l = clamp(l + dx, 0.0f, 1.0f - w);
        t = clamp(t + dy, 0.0f, 1.0f - h);
        return crop_kept_inside({l, t, l + w, t + h}, true, true);
    }
    // Each dragged side stops kMinCropSide short of its opposite, so a corner cannot cross over.
    if (left)
        l = clamp(l + dx, 0.0f, r - kMinCropSide);
    else
        r = clamp(r + dx, l + kMinCropSide, 1.0f);
    if (top)
        t = clamp(t + dy, 0.0f, b - kMinCropSide);
    else
        b = clamp(b + dy, t + kMinCropSide, 1.0f);
    if (ratio && std::isfinite(*ratio) && *ratio > 0.0f) {
        const float q = *ratio;
        // The height comes from the width alone, so with a ratio the vertical drag has no effect.
        // `ws` and `hs` convert between fractions and pixels: width 0.4 at 600 × 400 with ratio 1
        // asks for height 0.6.
        const float h = std::min(1.0f, std::max(kMinCropSide, (r - l) * ws / (q * hs)));
        if (top)
            t = std::max(0.0f, b - h);
        else
            b = std::min(1.0f, t + h);
        // The height may have been cut at the photo's edge, so the width is derived again: if only
        // 0.5 was left in that example, it becomes 0.333.
        const float w = hs * q * (b - t) / ws;
        if (left)
            l = std::max(0.0f, r - w);
        else
            r = std::min(1.0f, l + w);
    }
    // The dragged corner's sides are the ones that grow when too short.
    return crop_kept_inside({l, t, r, b}, !left, !top);
}

model::CropRect crop_pick_ratio(model::CropRect crop, float ratio, float ws, float hs) {
    if (!has_area(ws, hs) || !std::isfinite(ratio) || !(ratio > 0.0f)) return crop;
    const float l = crop.left, t = crop.top;
    const float b = std::min(1.0f, t + std::min(1.0f, std::max(kMinCropSide, (crop.right - l) * ws / (ratio * hs))));
    const float r = std::min(1.0f, l + hs * ratio * (b - t) / ws);
    return crop_kept_inside({l, t, r, b}, true, true);
}

}  // namespace app
