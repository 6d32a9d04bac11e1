#pragma once
// Starting a copy, move or JPEG export as the one running file job of the application.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/state/common.hpp"
#include "app/state/file_jobs.hpp"
#include "base/channel.hpp"
#include "base/file_id.hpp"
#include "app/ui/batch_scope.hpp"
#include "transfer/job.hpp"
#include "transfer/placement.hpp"
#include "transfer/transfer_worker.hpp"

namespace app {

class App;

// A channel for a file job's progress records; every record sent wakes the UI thread's loop.
std::pair<base::Sender<transfer::JobProgress>, base::Receiver<transfer::JobProgress>> waking_progress_channel();

// Starts `transfer_worker` on its own thread over the items, with a new channel and a cancel
// flag false; the thread is never joined. A thread that cannot be started ends the process.
// `first`, when given, runs on that thread before the worker (the save of the open folder).
transfer::RunningJob start_transfer(transfer::TransferMode mode, std::vector<transfer::TransferItem> items,
                                    Path dest_dir, bool include_sidecars, std::uint32_t max_long_edge,
                                    std::uint8_t quality, transfer::PlaceOptions place = {},
                                    std::optional<base::FileId> open_folder = std::nullopt,
                                    std::function<void()> first = {});

// Runs a file job's worker on a thread of its own, never joined; an exception it throws is
// logged (its channel then closes without a final record). A thread that cannot be started
// ends the process.
void start_job_thread(std::function<void()> body);

// The report of a job being started, for its window: the folder open now (none for an ingest)
// and the number of photos given. Replaces that window's last report.
void begin_job_report(App& app, transfer::TransferMode mode, std::size_t total);

// A start refused before anything ran: its window's report says why.
void refuse_job(App& app, transfer::TransferMode mode, std::string why);

// A window's start of a file job over `scope`: refused (the reason returned, nothing started)
// while a job runs, and for a move into the open folder itself, whose photos would only be
// renamed beside themselves. Otherwise resets the progress fields and the errors, starts the
// worker and stores it in `file_job`.
std::optional<std::string> start_file_job(App& app, transfer::TransferMode mode, const std::vector<ScopeItem>& scope,
                                          const Path& dest_dir, bool include_sidecars, std::uint32_t max_long_edge,
                                          std::uint8_t quality);

// While a copy or move runs: the entries of the job's photos changed in the application are
// published for its worker (file_jobs' `live`), the folder is saved when the worker waits for a
// photo's sidecar, and a change the worker had no more use for is kept for the job's end.
void serve_live_values(App& app);

// A change to `photo` while a copy or move runs, published for its worker at once: the worker may
// come to the photo before the frame's next serve_live_values, and would otherwise take it with
// the entry it had at the job's start (a save meanwhile puts the change in its sidecar only).
void publish_change(App& app, const Path& photo);

// The record of a copy's or move's photo has come (`created`: its new file, if any): later changes
// stay with the source. A change the worker took the photo without is kept for the job's end.
void photo_left_job(App& app, const Path& photo, const std::optional<Path>& created);

// The open folder is left while a copy or move runs: a photo of it the worker has not taken yet
// whose sidecar could not be saved (a full disk, a read-only folder) takes its values from
// memory, which forgets them now, to the job's end.
void keep_unsaved_for_job(App& app);

// At a copy's or move's end: the changes that came too late for its worker are written to the
// new photos (their catalogue entry and sidecar, or the open folder's memory).
// What could not be written (a full disk, a read-only folder) is kept (`unwritten_late`) and
// written again with every save (`take_unwritten_late`, then the save's thread), or taken into
// memory when its folder is opened.
void bring_late_changes(App& app, transfer::RunningJob& job);

// The kept changes: those of the open folder's listed photos go into its memory now (its save
// writes them); the others are given back, for a save's thread to write to their folder's
// catalogue and sidecar (`write_kept_late_now`).
std::vector<transfer::LateChange> take_unwritten_late(App& app);

// What writing kept changes off the UI thread gave: the errors, the changes that still cannot be
// written, and those whose folder turned out to be the open one (`open_folder_id`), spelt
// another way.
struct LateWritten {
    std::vector<std::string> errors;
    std::vector<transfer::LateChange> unwritten;
    std::vector<transfer::LateChange> for_open_folder;
};
// Writes one, on any thread, into `out`: to its photo's files, unless its folder is the open one
// after all.
void write_late_elsewhere_now(transfer::LateChange late, const std::optional<base::FileId>& open_folder_id,
                              LateWritten& out);
// The same for kept changes retried; one whose photo is gone (moved, renamed, deleted outside) is
// dropped, there being nothing left to give it to.
LateWritten write_kept_late_now(std::vector<transfer::LateChange> late, const std::optional<base::FileId>& open_folder_id);
// Takes in, on the UI thread, the changes such writes gave back: one for the open folder (still
// the one of `open_folder_id`) into its memory, the others kept (`keep_unwritten_late`).
void take_late_written(App& app, LateWritten& written, const std::optional<base::FileId>& open_folder_id);
// Keeps a change for later saves, in place of one kept before for the same photo.
void keep_unwritten_late(App& app, transfer::LateChange late);

// Whether `folder` may not be opened now, and why: a copy or move is writing into it (its
// catalogue is merged into on disk, and the photos still coming would be missing from the
// opening). Called first by App::open_folder, where the file system may be asked.
std::optional<std::string> refuse_open_during_job(const App& app, const Path& folder);

// How long quitting waits at most for a rename (whose cancel stops it at once in its first
// phase; its second phase runs to its end).
inline constexpr std::chrono::minutes kQuitRenameWait{5};

// Quitting with a file job running: its cancel flag is set, and its records are taken in, as a
// frame would, until its final record comes (the worker finishes the photo in progress first,
// so no copy is left half-made and a moved photo's entry reaches the model before the folder's
// last save) or `limit` has passed; then the job slot is released. A rename is waited for up to
// `kQuitRenameWait` whatever `limit`, and keeps its slot if it still has not ended (the save then
// holds back). An ingest's end opens no folder here. True when the job ended (or none ran),
// false when the wait ran out.
bool end_file_job_for_quit(App& app, std::chrono::milliseconds limit = kQuitJobWait);

}  // namespace app
