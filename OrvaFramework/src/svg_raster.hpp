#pragma once
// The rasteriser of the embedded line drawings, the same code on every system. It reads the
// part of SVG such drawings are made of: <svg> with a viewBox, <g>, <path> (all path
// commands), <circle>, <ellipse>, <line>, <rect> (rounded corners too), <polyline> and
// <polygon>; solid paints, fill, stroke and group opacities, the non-zero and even-odd fill
// rules, and strokes with round caps and round joins. Anything else (transforms, styles,
// gradients, text, other caps or joins, entities) makes the whole drawing fail instead of
// being drawn differently from what it says.
#include <optional>
#include <string_view>

#include "shell/texture.hpp"

namespace orva {

// Renders an SVG text fitted into a pixels × pixels square (centred, aspect kept): straight
// (not premultiplied) RGBA, rows from the top. Nothing for an unreadable or unsupported text
// or a size outside 1..4096.
std::optional<shell::RgbaImage> rasterize_svg(std::string_view svg, int pixels);

}  // namespace orva
