#pragma once
// The caption under a grid thumbnail.
#include <cstddef>
#include <string>

#include "app/state/common.hpp"

namespace app {

class App;

// The thumbnail label pattern expanded for the photo at `index` of the displayed list: its
// EXIF summary when known, sequence number index + 1 and its stars.
std::string expand_caption(App& app, const Path& photo, std::size_t index);

// The photo's file name as every view shows it (grid captions, status bar, loupe card, compare
// panes): its bytes with each one outside a well-formed UTF-8 sequence shown as U+FFFD; the
// empty text when it has none.
std::string caption_file_name(const Path& photo);

}  // namespace app
