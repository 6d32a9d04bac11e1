#pragma once
// Pieces shared by the windows that start a file job (copy / move, export, ingest): the
// destination-folder row, the start-button row at the foot of the window and the progress of
// the running job with its Cancel button and its latest errors.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/state/common.hpp"
#include "widgets.hpp"

namespace app {

class App;

namespace ui {

// `pattern` with its first "{}" replaced by `n` (the counts of the button and error texts).
std::string with_count(std::string_view pattern, std::size_t n);

// A "Target folder…" button that opens the folder picker (a chosen folder replaces `folder`,
// a cancelled one leaves it), then the folder's path in monospace, or "No folder chosen".
void target_folder_row(App& app, std::optional<Path>& folder);

// The start button of a window, greyed and not clickable unless `enabled`, and an optional
// note below it in its tone's colour. True in the frame the button was clicked.
bool dialog_action_row(bool enabled, std::string_view text, std::string_view icon,
                       std::optional<std::pair<orva::Tone, std::string_view>> note = std::nullopt);

// While a job runs: its progress bar with "done / total", the current file name and a Cancel
// button that raises the job's cancel flag. Whether or not a job runs: the number of errors of
// the current or last job and its three newest error texts, newest first.
// The block keeps one height, job or not, so that the start button below never moves.
void job_progress_block(App& app);
// The room of the running job's progress, left empty.
void job_block_space();

// The window content's common frame: the minimum width and the accent header; true when
// its close button was clicked.
bool file_window_header(float min_width, const char* icon, int tint, const char* title);

// 4 of space, a line across the window and 6 of space, above the start row.
void start_row_separator();

}  // namespace ui
}  // namespace app
