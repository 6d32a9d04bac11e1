#pragma once
// Pieces shared by the windows that start a file job (copy / move, export, rename, ingest): the
// destination-folder row, the start-button row at the foot of the window, the progress of the
// running job with its Cancel button and the report of the window's last job.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/state/common.hpp"
#include "app/state/file_jobs.hpp"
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

// While a job runs (of any window): its progress bar with "done / total", the current file name
// and a Cancel button that raises the job's cancel flag. The row keeps one height, job or not,
// so that the start button below never moves.
void job_progress_row(App& app);
// The room of the running job's progress, left empty.
void job_block_space();

// The report of the window's last job, when it belongs to the open folder (an ingest's always):
// once it ended, the sentence saying how (done, failed, cancelled or stopped, with its counts);
// running or not, the number of its errors and every error line, newest first, in an area that
// scrolls.
void job_report_block(App& app, JobWindow window);

// The window's last job report, or none when there is none or it belongs to another folder.
const JobReport* shown_job_report(const App& app, JobWindow window);

// job_progress_row, then job_report_block.
void job_progress_block(App& app, JobWindow window);

// The window content's common frame: the minimum width and the accent header; true when
// its close button was clicked.
bool file_window_header(float min_width, const char* icon, int tint, const char* title);

// 4 of space, a line across the window and 6 of space, above the start row.
void start_row_separator();

}  // namespace ui
}  // namespace app
