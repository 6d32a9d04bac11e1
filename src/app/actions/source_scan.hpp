#pragma once
#include <vector>

#include "app/state/common.hpp"
#include "base/channel.hpp"

namespace app {

class App;

// Starts a scan of the source folder of an ingest: remembers the root as `ingest_source`,
// empties `source_files`, sets `scan_running` and awaits the scan's list on a new
// `scan_receiver` (a scan still running is forgotten).
void start_source_scan(App& app, Path root);

// Thread body of a scan: sends once every supported photo under `root` (links not followed,
// unreadable entries skipped), in walk order.
void source_scan_worker(base::Sender<std::vector<Path>> tx, const Path& root);

}  // namespace app
