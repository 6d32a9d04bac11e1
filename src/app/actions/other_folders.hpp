#pragma once
// Writes a file job brings to folders other than the open one: the entries of photos it copied
// or moved there (their catalogue files, read afresh and written whole) and, at its end, the
// changes that came too late for its worker to new photos there (their entries and sidecars).
// They are written in the order given, on a thread of their own, so that the frame calls no
// file system; the frame takes in what each gave back. A catalogue of such a folder may be large
// (a million entries is a 110 MB file), and a slow card takes its time.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/state/common.hpp"
#include "base/file_id.hpp"
#include "transfer/job.hpp"
#include "work/catalog.hpp"

namespace app {

class App;

// The state shared with the writing thread (other_folders.cpp).
struct OtherFolderWrites;

// Queues the catalogue changes of `folder` (not the open one); with `unless_rename_unsettled`,
// none is written while a rename journal is left there.
enum class CatalogWrite { always, unless_rename_unsettled };
void write_catalog_elsewhere(App& app, const Path& folder, std::vector<work::CatalogChange> changes,
                             CatalogWrite when = CatalogWrite::always);

// Queues a late change for its new photo, outside the open folder as far as its path tells: the
// writing thread checks the folder's identity against `open_folder_id` first, and one found to be
// the open folder after all (spelt another way) comes back to be taken into its memory.
void write_late_elsewhere(App& app, transfer::LateChange late);

// Takes in what the writes done meanwhile gave back: their failures are the file job's errors,
// their unwritten changes are kept (`unwritten_late`) and told as a failed save, and a change for
// the open folder goes into its memory.
void take_other_folder_results(App& app);

// Whether a write is queued, being written, or its result not yet taken in.
bool other_folder_writes_pending(const App& app);

// Waits until every write queued so far is written (for another thread that must come after them:
// an opening, a job's first step). Holds nothing of the application.
using OtherFolderDrain = std::shared_ptr<OtherFolderWrites>;
OtherFolderDrain other_folder_drain(const App& app);
void wait_written(const OtherFolderDrain& drain);

// Waits until every write is written and takes their results in (at the program's end, or
// before a job whose worker the application does not start on a thread of its own).
void wait_other_folder_writes(App& app);

}  // namespace app
