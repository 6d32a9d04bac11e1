#pragma once
// One photo of the grid: its picture (develop values and crop applied), the decode-failure
// tile, the reject hatch, the burst it leads, label, tagged badge, caption and stars, the
// current-photo outline and the context menu.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/state/common.hpp"
#include "shell/context.hpp"

namespace app {

class App;

// Height of the caption strip under the S × S thumbnail square.
inline constexpr float kCaptionStrip = 26.0f;

struct CellClicks {
    bool clicked = false;         // primary press on the cell
    bool double_clicked = false;  // the second press of a double-click (it also counts as a click)
};

// Draws the photo at `index` of the displayed list (below its length) in an S × (S + 26) cell
// at the cursor, S being `thumbnail_size`, and notes the cell as "cell/{index}".
CellClicks thumbnail_cell(App& app, orva::shell::Context& ctx, std::size_t index);

// Members of the photo's burst while bursts are grouped, else 1.
std::size_t burst_count(const App& app, const Path& photo);

// The caption of the photo at `index`, before shortening: its file name when the thumbnail
// label pattern, trimmed, is exactly "{filename}", else the pattern's expansion.
std::string cell_caption(App& app, const Path& photo, std::size_t index);

// The width a caption may take in a cell of side `size`: less with stars, which sit at the
// right end of the strip.
float caption_width_available(float size, std::uint8_t stars);

// The caption as shown in `available` points: whole when it fits or has fewer than 4
// characters; else its longest prefix (of at least 3 characters) that fits with "…" after it.
using TextWidth = std::function<float(std::string_view)>;
std::string shorten_caption(std::string_view text, float available, const TextWidth& width);

}  // namespace app
