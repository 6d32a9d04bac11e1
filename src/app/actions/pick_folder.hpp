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

// Asks the user for a folder as above and opens it at the start of the next frame, which is
// drawn at once: the frame of the click, begun with the folder before, is drawn wholly as it
// was, and the next one wholly with the new folder.
void pick_and_open_folder(App& app);

}  // namespace app
