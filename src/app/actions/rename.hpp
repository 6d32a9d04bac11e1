#pragma once
// The batch rename of the open folder: its plan made off the UI thread whenever what it is made
// from changes, the start of the rename as the one running file job, and the carrying over of
// everything the application keeps per photo once the job's final record has come.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/state/common.hpp"
#include "app/state/file_jobs.hpp"
#include "transfer/job.hpp"

namespace app {

class App;

// What the plan of the rename scope is made from now: the scope's photos with their EXIF
// summaries (when read) and stars, the pattern and the first sequence number.
RenameRequest rename_request(const App& app);

// Whether two requests give the same plan (the same photos, summaries, stars and pattern).
bool same_request(const RenameRequest& a, const RenameRequest& b);

// The request of the current inputs: the last one made while the pattern, first number, scope,
// current photo and `scope_changes` stay the same, else a new one.
std::shared_ptr<const RenameRequest> current_rename_request(App& app);

// Whether the plan held is the one of `current_rename_request`'s last answer.
bool rename_plan_shown_is_current(const App& app);

// Once a frame while the rename window is open: takes in a plan that came back, and starts the
// planning of the current request on a thread of its own when no plan is in flight and the
// last plan (or the one in flight) was made for other inputs. One plan at a time; its answer
// wakes the UI thread.
void keep_rename_plan(App& app);

// The last plan, when it was made for the current request; none while a newer one is due.
const transfer::RenamePlan* current_rename_plan(const App& app);

// Starts the rename of the scope as the file job: refused (the reason returned, nothing
// started) while a job runs, while the plan of the current request has not come back, when it
// has conflicts or no item, and without an open folder. Clears `rename_errors`.
std::optional<std::string> start_rename(App& app);

// The rename's part of the file-job intake, at the job's end: every photo renamed (`renamed`:
// old path, new path) is carried to its new path in every per-photo record at once, the folder
// list is made again from the pairs, the catalogue saved and then, when the job sent its final
// record (`complete`) and the save succeeded, the journal removed. `errors` (the job's error
// lines) become `rename_errors`. Nothing is carried over when the folder was left meanwhile.
// After a cancel (`cancelled`), `rename_cancelled` tells how many photos were renamed before it.
void finish_rename(App& app, const std::vector<std::pair<Path, Path>>& renamed, std::vector<std::string> errors,
                   bool complete, bool cancelled = false);

// Whether a running rename stops a folder from being opened now (its photos change names under
// the open folder's records, which the opening would reset before they are saved): the reason,
// for the user, or none.
std::optional<std::string> rename_blocks_opening(const App& app);

}  // namespace app
