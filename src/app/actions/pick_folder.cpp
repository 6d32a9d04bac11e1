#include "app/actions/pick_folder.hpp"

#include "app/app.hpp"
#include "platform/folder_picker.hpp"

namespace app {

std::optional<Path> pick_folder_for(App& app) {
    if (app.folder_picker) return app.folder_picker();
    return platform::pick_folder();
}

}  // namespace app
