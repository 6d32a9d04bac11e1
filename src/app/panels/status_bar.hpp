#pragma once
// What the status bar shows, computed from the application record; status_bar draws it.
#include <optional>
#include <string>

#include "transfer/job.hpp"

namespace app {

class App;

struct ProgressItem {
    std::string text;
    float fraction = 0;
};

// "{current} / {count}" in the displayed list; the current position is 0 without a current photo.
std::string status_position(const App& app);
// File name of the current photo; nothing when there is no current photo inside the displayed
// list, an empty text when the name is not valid UTF-8.
std::optional<std::string> status_file_name(const App& app);
// "Miniatures {} / {}" while displayed photos still wait for their thumbnail.
std::optional<ProgressItem> thumbnail_progress(const App& app);
// "{kind} {} / {}" while a file job with a known total runs.
std::optional<ProgressItem> job_progress(const App& app);
// "Échec de l'enregistrement" / "Saving failed" while the last save could not write everything.
std::optional<std::string> save_failure_text(const App& app);
// The tooltip of that text: one "file: reason" line per write that failed, as the last save
// reported them; nothing without a failure.
std::optional<std::string> save_failure_details(const App& app);
// The notice of what the recoveries at folder openings left to read ("{} message(s) de reprise"),
// none when there is nothing; a click on it opens their list.
std::optional<std::string> opening_notes_text(const App& app);
// Name of a job's kind in the current language.
const char* job_kind_name(transfer::TransferMode mode);

}  // namespace app
