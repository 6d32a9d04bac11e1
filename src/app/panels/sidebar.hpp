#pragma once
// What the left sidebar shows besides its controls: the folder row's text (its counters are
// `App::folder_counts`).
#include <cstddef>
#include <optional>
#include <string>

#include "app/state/common.hpp"

namespace app {

class App;

// The folder's last component when it has one that is valid UTF-8 (a trailing separator does
// not count as a component); nothing for no folder, a root, or a name that is not text.
std::optional<std::string> folder_display_name(const std::optional<Path>& folder);

}  // namespace app
