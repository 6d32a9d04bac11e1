#pragma once
// The band under the central view: the filmstrip of the displayed photos, or the burst band of
// the loupe's burst with its "keep this photo" action.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>

#include "shell/context.hpp"

namespace app {

class App;

// Geometry of the strip, in points: cells, the space between them and at both ends.
inline constexpr float kFilmCellWidth = 112.0f;
inline constexpr float kFilmCellHeight = 72.0f;
inline constexpr float kFilmCellSpacing = 6.0f;
inline constexpr float kFilmStripEnds = 14.0f;

// What the cells of one frame show and what they report.
struct FilmCells {
    std::span<const std::filesystem::path> list;  // the photos of the strip, in order
    std::optional<std::size_t> current;           // the current cell, outlined
    bool scroll_to_current = false;               // bring the current cell into view, centred
    std::optional<std::size_t> clicked;           // out: the cell clicked in this frame
};

// Draws the cells in view into the current scroll area: the photo's small picture
// (`small_cell_texture`), its position, colour label and stars, a veil on rejected photos and
// the outline of the current cell. A click writes the cell into `clicked`; a double-click also
// opens the loupe. The vertical mouse wheel scrolls the strip sideways.
void film_band_cells(App& app, orva::shell::Context& ctx, FilmCells& cells);

// The photo "keep this photo" keeps: the current photo when it is a member of the burst; none
// otherwise (the action then does nothing and its button is disabled).
std::optional<std::filesystem::path> kept_burst_photo(const App& app, std::span<const std::filesystem::path> burst);

// Rejects every member of the burst but the kept photo, creating the entries that are missing;
// the kept photo's own flags stay as they are. Marks the catalogue and the sidecar of every
// member it changed, then rebuilds the displayed list. False, changing nothing, when there is
// no kept photo.
bool keep_burst_photo(App& app, std::span<const std::filesystem::path> burst);

}  // namespace app
