#pragma once
// The one application state record. Built once by the shell's application creator, touched
// only on the UI thread; workers share with it only channel ends, cancel flags and the decode
// queue. Its fields live in the plain records of state/, one per concern; App is their union,
// so every view names a field as `app.thumbnails`, whichever record holds it. Opening a
// folder replaces the FolderSession part as a whole.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/core/app_init.hpp"
#include "app/core/settings.hpp"
#include "app/state/ai_state.hpp"
#include "app/state/common.hpp"
#include "app/state/file_jobs.hpp"
#include "app/state/folder_session.hpp"
#include "app/state/pipeline.hpp"
#include "app/state/view_state.hpp"
#include "app/state/windows_state.hpp"
#include "shell/application.hpp"

namespace app {

// After a failed save (a write-locked card, a full disk, a folder gone) the autosave tries
// again at this pace, drawing a frame for it while the window is idle.
inline constexpr std::chrono::milliseconds kSaveRetryWait{5000};

struct BackgroundSave;
struct OtherFolderWrites;

class App : public orva::shell::Application,
            public FolderSession,
            public ViewState,
            public WindowFlags,
            public FileJobs,
            public AiState,
            public Pipeline {
public:
    // Builds the record: fonts, image loaders, theme, channels, patterns, card watcher.
    static std::unique_ptr<App> create(orva::shell::Context& ctx, AppInit init);
    // Tells the folder's workers to stop, as the quit does: an App let go without it leaves no
    // decode thread waiting for ever.
    ~App() override;

    void update(orva::shell::Context& ctx) override;
    void save() override {}
    void on_exit() override;

    // ---- persistence and timers
    Settings settings;
    // The last save that had something to write could not write all of it (the status bar
    // says so and names the first failure); the autosave then retries at a slower pace.
    bool save_failed = false;
    // What the last failed save could not write: "file: reason" lines, first failure first.
    std::vector<std::string> save_errors;
    Instant last_save;
    // How long the autosave waits after a failed save before it tries again (tests shorten it).
    std::chrono::milliseconds save_retry_wait = kSaveRetryWait;
    // The autosave being written off the UI thread (actions/folder.cpp); every other save waits
    // for its end first.
    std::shared_ptr<BackgroundSave> background_save;
    // The writes a file job brings to other folders than the open one (actions/other_folders.cpp).
    std::shared_ptr<OtherFolderWrites> other_folder_writes;
    // Its threads not yet ended (one may still be telling the window after its save was taken in);
    // the program's end waits for none left.
    std::shared_ptr<std::atomic<int>> save_threads_running = std::make_shared<std::atomic<int>>(0);

    // The part of the record that belongs to the open folder.
    FolderSession& session() { return *this; }
    const FolderSession& session() const { return *this; }

    // ---- operations of the frame (filled by their own modules)
    // Saves and leaves the open folder, then reads `folder` off the UI thread: it shows at a
    // later frame (`folder_opening` is set meanwhile).
    void open_folder(const std::filesystem::path& folder);
    void save_folder();
    void rebuild_displayed();

    // ---- saving and opening a folder (actions/folder.cpp)
    // A change that the photo's sidecar must get (entry, crop or develop values): raises
    // `sidecars_dirty` and records the photo.
    void mark_sidecar_dirty(const Path& photo);
    // A change of the catalogue file's content: raises `catalog_dirty` (and has the folder's
    // counts made again).
    void mark_catalog_dirty();
    // The quick collections' counts over the folder: counted when first asked for after a
    // change of the entries, the folder's photos or the bursts (each of which goes through
    // `mark_catalog_dirty`, `rebuild_displayed` or `group_bursts_now`), kept otherwise.
    const QuickCounts& folder_counts();
    // Whether the autosave step saves at `now`: later than `autosave_after(slider_held)`.
    bool autosave_due(Instant now) const;
    // The instant after which the autosave saves what is unsaved: 500 ms after the last save
    // when `catalog_dirty` is set; with only `sidecars_dirty`, 500 ms after both the last save
    // and the last develop change, and never while a slider is down; after a failed save,
    // `save_retry_wait` after it whichever flag is set. None when nothing is unsaved, or while a
    // rename runs (its end saves).
    std::optional<Instant> autosave_after(bool slider_down) const;

    // ---- closing the window (actions/quit.cpp)
    // Lets the window close at once unless the last save failed (a save is tried first when
    // something is unsaved) or a file job runs; then the quit question is shown instead.
    bool may_close(orva::shell::Context& ctx) override;

    // ---- per-photo actions, displayed list, compare set, bursts, crop tool and keys
    //      (actions/, frame/keyboard.cpp)
    // The photo every per-photo action acts on: the focused compare photo in the Compare
    // view, else the band's photo, else the selection of the displayed list; none otherwise.
    std::optional<Path> current_photo() const;
    // Each changes the current photo's entry (created when absent), marks it for saving and
    // rebuilds the displayed list; without a current photo they do nothing.
    void set_rating(std::uint8_t n);       // 0 clears the rating; no toggle
    void set_color_label(std::uint8_t n);  // the photo's own label again removes it
    void toggle_tagged();
    void toggle_reject();
    // Starts the crop tool on the current photo with its stored crop (nothing without one).
    void start_crop();
    // Stores `crop_rect` (or removes the crop when it is the full frame within 0.001) on the
    // photo the tool was started on, and leaves the tool.
    void apply_crop();
    // Leaves the crop tool without storing anything.
    void cancel_crop();
    // Leaves the crop tool when the view left the loupe or the current photo is no longer
    // the one the tool was started on.
    void leave_crop_if_moved();
    // The photo's stored crop, or the full frame.
    model::CropRect crop_for_path(const Path& path) const;
    // Enters the Compare view with the current photo's burst (else the displayed list), or
    // leaves it when shown.
    void toggle_compare();
    // Leaves the Compare view for the grid, selecting the focused photo when displayed.
    void close_compare();
    // An arrow move, wrapping: the compare focus, else the band position, else the selection.
    void move_by(std::int32_t delta);
    // Regroups the bursts from the capture times known now.
    void group_bursts_now();

    // ---- the loupe's full-size and Auto renders (frame/renders.cpp)
    // Full-size adjusted renders are kept for this many photos (`adjusted_hi_recent`).
    static constexpr std::size_t kAdjustedHiKept = 4;
    // The loupe drew the photo's full-size render: it becomes the most recently used.
    void touch_adjusted_hi(const Path& photo);
    // Starts the full-size render of the photo's develop values when they are not all zero,
    // differ from those of its render in `adjusted_hi` and have not failed to render, no
    // full-size render is in flight, no slider is dragged and more than 40 ms have passed
    // since the last develop change: from its decoded preview in `base_images` when there is
    // one, else from the file. Sets `hi_render_in_flight`; true when a render was started.
    bool start_hi_render_if_due(const Path& photo, Instant now);
    // When the photo's full-size render waits for nothing but the quiet time after the last
    // develop change: the first instant at which `start_hi_render_if_due` starts it. None when
    // it is not wanted (values all zero, already rendered or failed) or waits for something
    // else (a render in flight, a slider dragged).
    std::optional<Instant> hi_render_waits_until(const Path& photo) const;
    // Starts the Auto job for the photo while the loupe's Auto toggle is on and the photo has
    // neither an Auto texture nor an Auto job pending; true when a job was started.
    bool start_auto_if_due(const Path& photo);

private:
    App() = default;
};

// The quick collections' counts made afresh by a walk of the folder's photos, with four entry
// look-ups per photo (what `App::folder_counts` keeps between changes).
QuickCounts quick_counts(const App& app);

// The earliest instant 60 s before `now` that the clock can represent.
Instant sixty_seconds_before(Instant now);

}  // namespace app
