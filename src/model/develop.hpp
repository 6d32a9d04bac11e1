#pragma once
// The thirteen develop values of a photo, as the sidecars store them and the renderer applies
// them.
namespace model {

// All zero means no adjustment.
struct AdjustParams {
    float brightness = 0;  // exposure in EV
    float highlights = 0, shadows = 0, whites = 0, blacks = 0, contrast = 0;
    float temperature = 0, tint = 0, vibrance = 0, saturation = 0;
    float texture = 0, clarity = 0, dehaze = 0;
    bool operator==(const AdjustParams&) const = default;
};

}  // namespace model
