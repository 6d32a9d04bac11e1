#pragma once
// Which hosted windows are open, and the About window's own state. The windows themselves and
// their table are in windows/.
#include <functional>
#include <optional>
#include <string_view>

#include "app/state/common.hpp"

namespace app {

struct WindowFlags {
    bool about_open = true;
    bool hide_about_checkbox = false;
    std::optional<Texture> about_logo;
    bool show_ai_console = false;
    bool show_transfer = false;
    bool show_export = false;
    bool show_rename = false;
    bool show_display = false;
    bool show_ingest = false;
    // The quit question (actions/quit.cpp): shown while the window was asked to close with a
    // failed save or a file job running; `quit_after_job` once the user chose to let the job
    // finish; `quit_retry_failed` once a save tried from it failed again.
    bool show_quit = false;
    bool quit_after_job = false;
    bool quit_retry_failed = false;
    // A save tried from the question is being written: its failure sets `quit_retry_failed`.
    bool quit_retrying = false;
    // The folder dialog behind every "open a folder" control (see pick_folder_for): empty
    // means the platform's native picker. Tests put a fake here so that no dialog opens.
    std::function<std::optional<Path>()> folder_picker;
    // Opens a web address (the Local AI section's download page): empty means the platform's
    // browser. Tests put a fake here so that no browser starts.
    std::function<void(std::string_view)> url_opener;
};

}  // namespace app
