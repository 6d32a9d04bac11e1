#pragma once
// Opening and saving a folder (App::open_folder, App::save_folder) and the stop of the open
// folder's workers.
namespace app {

class App;

// Tells the open folder's workers to stop without waiting for them: the decode queue is
// stopped and the info loader cancelled; both are dropped from the record.
void stop_folder_workers(App& app);

}  // namespace app
