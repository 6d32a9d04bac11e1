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

// The photo's file name as shown in captions: the empty text when it has none or when it is
// not valid UTF-8.
std::string caption_file_name(const Path& photo);

}  // namespace app
