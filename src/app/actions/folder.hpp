#pragma once
// Opening and saving a folder (App::open_folder, App::save_folder) and the stop of the open
// folder's workers.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/state/common.hpp"
#include "xmp/sidecar.hpp"

namespace app {

// Why a sidecar was left as it is, in the user's language, for the status bar and job errors.
std::string sidecar_failure_reason(const xmp::SidecarFailure& failure);

class App;

// The autosave of the frame: what is unsaved of the open folder is taken now and written on a
// thread of its own; nothing when a save is being written already (its end wakes the frame loop).
void start_background_save(App& app);
// Waits until every thread of those saves has ended, the last of them told (at the program's end,
// before the window goes).
void wait_for_save_threads(const App& app);
// Takes in the end of the save written in the background, waiting for it when `wait`: what
// could not be written is unsaved again, and the failures are shown. False when none had ended
// (or none was running).
bool take_background_save(App& app, bool wait);
// What is unsaved of the open folder as a file job starts, for the job's own thread to write
// before its first step (so that the files it takes carry the latest changes, and the UI thread
// writes nothing); it stands as the save written in the background meanwhile. Empty when
// nothing is unsaved. A save already being written is waited for first.
std::function<void()> save_before_job(App& app);
// Whether the save written in the background writes this sidecar: until it has ended, the file
// on disk may not hold the values it carries.
bool sidecar_being_written(const App& app, const Path& sidecar);

// Tells the open folder's workers to stop without waiting for them: the decode queue is
// stopped and the info loader cancelled; both are dropped from the record.
void stop_folder_workers(App& app);

// Starts the open folder's workers: a new decode queue holding the displayed photos, a new
// thumbnail channel with its decode threads, and an info loader over `info_photos`.
void start_folder_workers(App& app, std::vector<Path> info_photos);

// Starts them again after the folder's files changed names under them: the old workers are
// stopped, the result channels of the on-demand jobs made anew (answers still on their way are
// lost with the old ones, and nothing stays pending), and the info loader reads the photos
// without a summary.
void restart_folder_workers(App& app);

// Once the folder being opened is read off the UI thread (its journals settled first): tells the
// user what its journals held (the rename window, the status bar's notice) and shows the folder,
// or opens the one asked for meanwhile. Nothing while it is still being read (frame/intake.cpp
// calls it every frame).
void take_folder_opening(App& app);

// Waits for the save of the folder left that the thread of the opening under way writes, if
// any: a job that may write into that folder, and the program's end, come after it.
void wait_left_folder_saved(const App& app);

// Quitting while a folder is opened waits up to `limit` for the opening's end: settling its
// journals moves and removes files, which a cut can leave for the next opening but had better not.
void wait_folder_opening_for_quit(App& app, std::chrono::milliseconds limit);

}  // namespace app
