#pragma once
// The widgets the inspector's sections are made of (histogram legend, develop sliders, the
// Reset button, rating stars, colour swatches, flag rows) and the values they show, apart
// from the sections so that each can be drawn and checked on its own.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "decoder/image_types.hpp"
#include "imgui.h"

namespace app {

class App;

// ---- histogram (inspector/histogram.cpp)

// Height of the plot area of the histogram section.
inline constexpr float kHistogramHeight = 100.0f;

// The common vertical scale of the three curves: the largest count of bins 1 to 62 of any
// channel, at least 1. Bins 0 and 63 are left out so that clipped black or white does not
// flatten the curves.
std::uint32_t histogram_scale(const decoder::Histogram& histogram);
// Mean level of each channel in percent of 255, from the middle value of each bin: 0 for a
// channel without counts.
std::array<std::uint32_t, 3> histogram_means(const decoder::Histogram& histogram);
// The legend label of one channel: "R  50 %" (no-break space before "%") in French, "R  50%"
// in English; "R —" without a mean.
std::string histogram_legend_text(std::string_view letter, std::optional<std::uint32_t> mean);
// The legend row: for red, green and blue a dot, the label and 6 of space.
void histogram_legend(const std::optional<std::array<std::uint32_t, 3>>& means);

// ---- develop sliders (inspector/adjustments.cpp)

// A range of at most 50 moves in steps of 0.01 shown with two decimals; a wider one in steps
// of 1 shown without decimals.
float slider_step(float min, float max);
unsigned slider_decimals(float min, float max);
// The value text: signed ("+0,35", "−12") when not exactly 0, else 0 with the slider's decimals.
std::string slider_value_text(float value, float min, float max);

// One painted slider: label, track (clicks and drags set the value, snapped to the step; a
// double-click sets 0) and value text. Sets `changed` when it changed the value and
// `dragging` while the track is dragged. The track is noted as `note_key`.
void adjust_slider_body(std::string_view label, const std::string& note_key, float min, float max, float& value,
                        bool& changed, bool& dragging);
// adjust_slider_body in a row of the standard interaction height, with the App's
// `slider_dragging`; true when the value changed.
bool adjust_slider(App& app, std::string_view label, const std::string& note_key, float& value, float min, float max);
// The full-width Reset button, disabled unless the stored values are not all zero; true on
// a click.
bool adjust_reset_button(bool has_values);

// The frame and the image rectangle of the grid preview for a texture of tex_w × tex_h in
// `available` width: the frame as wide as the panel (at least 60) and 80 to 200 high, the
// image fitted inside and centred. Offsets are from the frame's top-left corner.
struct PreviewBox {
    float width = 0, height = 0;
    ImVec2 image_min{0, 0}, image_max{0, 0};
};
PreviewBox grid_preview_box(float available, float tex_w, float tex_h);

// ---- rating and flags (inspector/rating.cpp)

// Five star buttons filled up to `stars`; a click calls App::set_rating (0 for the star of the
// current rating).
void rating_stars(App& app, std::uint8_t stars);
// Five colour swatches, `color` selected; a click calls App::set_color_label.
void colour_label_picker(App& app, std::optional<std::uint8_t> color);
// A full-width flag row: icon, label and key hint, in `colour` on `soft_fill` while active.
// Noted as `note_key`; true on a click.
bool toggle_row(const std::string& note_key, std::string_view icon, std::string_view label, std::string_view key_hint,
                bool active, ImU32 colour, ImU32 soft_fill);

}  // namespace app
