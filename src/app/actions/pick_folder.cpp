#include "app/actions/pick_folder.hpp"

#include "app/app.hpp"
#include "platform/folder_picker.hpp"
#include "shell/context.hpp"

namespace app {

std::optional<Path> pick_folder_for(App& app) {
    // The dialog holds the UI thread: keys and clicks meant for it must not reach the photos
    // once it closes.
    orva::shell::Context* ctx = orva::shell::Context::current();
    if (ctx) ctx->begin_modal();
    std::optional<Path> chosen = app.folder_picker ? app.folder_picker() : platform::pick_folder();
    if (ctx) ctx->end_modal();
    return chosen;
}

void pick_and_open_folder(App& app) {
    std::optional<Path> chosen = pick_folder_for(app);
    if (!chosen) return;
    app.folder_to_open = std::move(*chosen);
    if (orva::shell::Context* ctx = orva::shell::Context::current()) ctx->request_repaint();
}

}  // namespace app
