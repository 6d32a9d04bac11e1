#include "platform/folder_picker.hpp"

#include <gtk/gtk.h>

namespace platform {

namespace {

// GTK is started once, on the first call (from the UI thread). It must not change the
// process locale: numbers elsewhere rely on the "C" locale staying in place.
bool gtk_started() {
    static const bool started = [] {
        gtk_disable_setlocale();
        return gtk_init_check(nullptr, nullptr) != FALSE;
    }();
    return started;
}

void drain_gtk_events() {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

}  // namespace

std::optional<std::filesystem::path> pick_folder(const std::optional<std::filesystem::path>& start,
                                                 const std::string& title) {
    if (!gtk_started()) return std::nullopt;

    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.empty() ? nullptr : title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    if (!dialog) return std::nullopt;
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (start) {
        std::error_code ec;
        if (std::filesystem::is_directory(*start, ec)) gtk_file_chooser_set_current_folder(chooser, start->c_str());
    }

    std::optional<std::filesystem::path> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
            chosen = std::filesystem::path(name);
            g_free(name);
        }
    }
    g_object_unref(dialog);
    // Let GTK unmap and destroy the dialog now, not at some later call.
    drain_gtk_events();
    return chosen;
}

}  // namespace platform
