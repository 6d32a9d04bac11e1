#pragma once
// The folder dialog of the views' "open a folder" controls.
#include <optional>

#include "app/state/common.hpp"

namespace app {

class App;

// Asks the user for a folder: through `folder_picker` when one is set, else the platform's
// native picker (no title, no starting folder; the UI thread waits while it is open).
// Nothing when the user cancelled.
std::optional<Path> pick_folder_for(App& app);

}  // namespace app
