#pragma once

namespace app {

class App;

// True when an ingest can start: no file job runs, the source scan has ended with photos, and
// the destination (and, with the backup on, the backup folder) is chosen.
bool can_start_ingest(const App& app);

// Starts the ingest of `source_files` into `ingest_destination` as the one file job: resets the
// job display and `last_ingest_folder`, then runs the ingest worker on a thread of its own.
// Does nothing and returns false when can_start_ingest is false.
bool start_ingest(App& app);

}  // namespace app
