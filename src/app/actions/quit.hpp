#pragma once
// Closing the window without losing work in silence: what keeps the window from closing at
// once (a save that failed, a file job still running), and the record of a job that quitting
// cut short, which the next start names once.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/state/common.hpp"
#include "transfer/job.hpp"

namespace app {

class App;

// What the quit question is about; nothing of it: the window closes at once.
struct QuitConcerns {
    bool save_failed = false;  // the last save failed and its changes are still unsaved
    bool job_running = false;  // a file job (ingest, copy, move, export, rename) runs
    bool any() const { return save_failed || job_running; }
};
QuitConcerns quit_concerns(const App& app);

// The record of a job cut short by quitting, kept in the settings folder until the next start.
inline constexpr std::string_view kInterruptedJobFile = "interrupted_job.txt";

struct InterruptedJob {
    transfer::TransferMode mode = transfer::TransferMode::Copy;
    std::size_t done = 0;   // photos handled before it stopped
    std::size_t total = 0;  // photos it was given
    Path destination;       // where it wrote (the folder renamed, for a rename); may be empty
    bool operator==(const InterruptedJob&) const = default;
};

// The record's file content, and back (none when it is not such a record).
std::string interrupted_job_record(const InterruptedJob& job);
std::optional<InterruptedJob> parse_interrupted_job(std::string_view text);

// The job as the next start names it, in the current language.
std::string interrupted_job_notice(const InterruptedJob& job);

// The job running now, as the record would name it if quitting cut it short at this point.
std::optional<InterruptedJob> running_job_record(const App& app);

// Writes the record into the settings folder (a failure is logged, nothing more).
void record_interrupted_job(const InterruptedJob& job);

// At start: the notice of the record the last run left, which is then removed; none without
// one (an unreadable record is removed too).
std::optional<std::string> take_interrupted_job_notice();

}  // namespace app
