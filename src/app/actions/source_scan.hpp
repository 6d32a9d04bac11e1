#pragma once
#include "app/state/common.hpp"

namespace app {

class App;

// Starts a scan of the source folder of an ingest: remembers the root as `ingest_source`,
// empties `source_files`, sets `scan_running` and awaits the scan's list on a new
// `scan_receiver` (a scan still running is forgotten).
void start_source_scan(App& app, Path root);

}  // namespace app
