#pragma once
// The one application state record. Built once by the shell's application creator, touched
// only on the UI thread; workers share with it only channel ends, cancel flags and the
// decode queue.
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ai/types.hpp"
#include "app/preview_cache.hpp"
#include "app/previews.hpp"
#include "app/settings.hpp"
#include "base/channel.hpp"
#include "base/path_map.hpp"
#include "decoder/image_types.hpp"
#include "info/photo_info.hpp"
#include "ingest/card_watcher.hpp"
#include "shell/application.hpp"
#include "transfer/job.hpp"
#include "work/catalog_types.hpp"
#include "work/messages.hpp"
#include "work/decode_threads.hpp"
#include "work/info_loader.hpp"
#include "work/view_types.hpp"

namespace app {

using Instant = std::chrono::steady_clock::time_point;
using Path = std::filesystem::path;
using orva::shell::Texture;

struct AutoResult {
    Texture texture;
    decoder::AdjustParams params;
};

struct IptcForm {
    std::string creator, copyright, headline, caption, keywords, city, country;
};

template <class T>
struct ChannelPair {
    base::Sender<T> tx;
    base::Receiver<T> rx;
};

class App : public orva::shell::Application {
public:
    // Builds the record: fonts, image loaders, theme, channels, patterns, card watcher.
    static std::unique_ptr<App> create(orva::shell::Context& ctx, AppInit init);

    void update(orva::shell::Context& ctx) override;
    void save() override {}
    void on_exit() override;

    // ---- open folder, photo lists, filters and bursts
    std::optional<Path> current_folder;
    std::vector<Path> folder_photos;
    std::vector<Path> displayed;
    std::optional<std::size_t> current_index;
    std::string search_text;
    work::PhotoFilter filter;
    work::SortKey sort_key = work::SortKey::FileName;
    bool group_bursts = false;
    std::vector<std::vector<Path>> bursts;
    base::PathMap<std::size_t> burst_index;
    bool info_arrived = false;
    Instant last_grouping;
    std::optional<std::vector<Path>> band_list;
    std::size_t band_position = 0;
    std::vector<Path> compare_list;
    std::size_t compare_first = 0;
    std::size_t compare_focused = 0;
    std::size_t compare_panes = 2;

    // ---- per-photo maps
    base::PathMap<work::ImageMeta> catalog_entries;
    base::PathMap<info::PhotoInfo> photo_info;
    base::PathSet info_pending;
    base::PathMap<Texture> thumbnails;
    base::PathMap<std::string> thumbnail_errors;
    PreviewCache preview_cache;
    base::PathSet preview_pending;
    base::PathMap<decoder::Histogram> histograms;
    base::PathMap<decoder::SharpnessGrid> sharpness_grids;
    base::PathMap<decoder::ClippingGrid> clipping_grids;
    base::PathMap<std::shared_ptr<const decoder::PixelImage>> base_images;
    base::PathMap<std::shared_ptr<const decoder::PixelImage>> small_base_images;
    std::vector<Path> recent_bases;
    base::PathMap<decoder::AdjustParams> develop_values;
    base::PathMap<std::pair<decoder::AdjustParams, Texture>> adjusted_lo;
    base::PathMap<std::pair<decoder::AdjustParams, Texture>> adjusted_hi;
    base::PathMap<AutoResult> auto_textures;
    std::vector<Path> auto_recent;
    base::PathSet auto_pending;
    base::PathMap<work::CropRect> crops;

    // ---- view and tool state
    work::ViewMode view_mode = work::ViewMode::Grid;
    float thumbnail_size = 200.0f;
    std::string thumbnail_label_pattern;
    float loupe_zoom = 1.0f;
    std::array<float, 2> loupe_pan{0.0f, 0.0f};
    std::array<bool, 4> loupe_overlays{false, false, false, false};  // blur, highlights, shadows, Auto
    std::optional<Path> loupe_last_path;
    bool crop_mode = false;
    work::CropRect crop_rect;
    std::optional<float> crop_ratio;
    std::int8_t crop_handle = -1;
    std::map<std::string, bool> section_collapsed;
    std::uint64_t outstanding_thumbnails = 0;
    bool hi_render_in_flight = false;
    bool slider_dragging = false;

    // ---- window-open flags
    bool about_open = true;
    bool show_ai_console = false;
    bool show_transfer = false;
    bool show_export = false;
    bool show_rename = false;
    bool show_display = false;
    bool show_ingest = false;

    // ---- persistence and timers
    Settings settings;
    bool hide_about_checkbox = false;
    bool catalog_dirty = false;
    bool sidecars_dirty = false;
    Instant last_save;
    Instant last_develop_change;
    std::optional<Texture> about_logo;

    // ---- channel ends and worker handles
    ChannelPair<work::DecodeResult> preview_channel;
    ChannelPair<work::InfoResult> info_channel;
    ChannelPair<work::AutoPreview> auto_channel;
    ChannelPair<work::AdjustedPreview> render_channel;
    base::Receiver<std::vector<ingest::CardEntry>> card_receiver;
    std::optional<base::Receiver<work::DecodeResult>> thumbnail_receiver;
    std::shared_ptr<work::DecodeQueue> decode_queue;
    std::vector<std::thread> decode_threads;
    std::shared_ptr<std::atomic<bool>> info_loader_cancel;
    std::optional<std::thread> info_loader_thread;
    std::optional<transfer::RunningJob> file_job;
    std::optional<base::Receiver<std::vector<Path>>> scan_receiver;
    std::optional<ai::AiWorker> ai_worker;
    std::optional<base::Receiver<std::string>> pull_receiver;

    // ---- dialog state
    IptcForm iptc_form;
    transfer::BatchScope iptc_scope = transfer::BatchScope::Displayed;
    std::string rename_pattern;
    std::uint32_t rename_seq_start = 1;
    transfer::BatchScope rename_scope = transfer::BatchScope::Displayed;
    std::vector<std::string> rename_errors;
    std::string ingest_subfolder_pattern;
    std::string ingest_name_pattern;
    std::uint32_t ingest_seq_start = 1;
    std::optional<Path> ingest_source;
    std::optional<Path> ingest_destination;
    bool ingest_backup = false;
    std::optional<Path> ingest_backup_folder;
    bool open_after_ingest = true;
    std::vector<ingest::CardEntry> cards;
    bool card_list_seen = false;
    std::vector<Path> source_files;
    bool scan_running = false;
    std::optional<Path> last_ingest_folder;
    transfer::TransferMode transfer_mode = transfer::TransferMode::Copy;
    bool include_sidecars = true;
    transfer::BatchScope transfer_scope = transfer::BatchScope::Displayed;
    std::optional<Path> transfer_destination;
    transfer::BatchScope export_scope = transfer::BatchScope::Displayed;
    std::optional<Path> export_destination;
    std::uint32_t export_long_edge = 2048;
    std::uint8_t export_quality = 85;
    std::size_t job_done = 0, job_total = 0;
    std::string job_file_name;
    std::vector<std::string> job_errors;
    std::uint32_t ai_resolution = ai::kDefaultAiResolution;
    std::string ai_model;
    std::vector<ai::OllamaModel> ai_models;
    bool ai_models_fetched = false;
    ai::OllamaStatus ollama_status = ai::OllamaStatus::Checking;
    Instant last_ai_check;
    std::vector<ai::AiConsoleEntry> ai_console;
    std::string pull_status;
    std::optional<std::string> ai_pull_text;
    std::optional<std::vector<Path>> burst_rating_pending;

    // ---- operations of the frame (filled by their own modules)
    void open_folder(const std::filesystem::path& folder);
    void save_folder();
    void rebuild_displayed();

    // ---- saving and opening a folder (folder.cpp)
    // Photos whose sidecar the next save must write; a failed write keeps its photos here.
    base::PathSet sidecar_dirty_photos;
    // The last save that had something to write could not write all of it (the status bar
    // says so); the autosave then retries at a slower pace.
    bool save_failed = false;
    // A change that the photo's sidecar must get (entry, crop or develop values): raises
    // `sidecars_dirty` and records the photo.
    void mark_sidecar_dirty(const Path& photo);
    // A change of the catalogue file's content: raises `catalog_dirty`.
    void mark_catalog_dirty();
    // Whether the autosave step saves at `now`: `catalog_dirty` set and more than 500 ms since
    // the last save, or `sidecars_dirty` set, no slider held and more than 500 ms since both
    // the last develop change and the last save; after a failed save, either flag set and
    // more than 5 s since it.
    bool autosave_due(Instant now) const;

    // ---- per-photo actions, displayed list, compare set, bursts, crop tool and keys
    //      (photo_actions.cpp, keyboard.cpp)
    // The photo the crop tool was started on: a crop is stored on it and on no other.
    std::optional<Path> crop_photo;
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
    work::CropRect crop_for_path(const Path& path) const;
    // Enters the Compare view with the current photo's burst (else the displayed list), or
    // leaves it when shown.
    void toggle_compare();
    // Leaves the Compare view for the grid, selecting the focused photo when displayed.
    void close_compare();
    // An arrow move, wrapping: the compare focus, else the band position, else the selection.
    void move_by(std::int32_t delta);
    // Regroups the bursts from the capture times known now.
    void group_bursts_now();

    // ---- worker intake, render jobs and autosave (intake.cpp) -----------------------------
    // Full-size adjusted renders are kept for a few photos only, least recently used first
    // out: `adjusted_hi_recent` lists the photos of `adjusted_hi`, oldest first.
    static constexpr std::size_t kAdjustedHiKept = 4;
    std::vector<Path> adjusted_hi_recent;
    // Per photo, the develop values whose full-size render failed: not tried again until the
    // values change or the folder is opened again.
    base::PathMap<decoder::AdjustParams> hi_render_failed;
    // A develop slider was held during the last frame's panels (`slider_dragging` as they
    // left it, read by the autosave before the panels run again).
    bool slider_held = false;
    // The loupe drew the photo's full-size render: it becomes the most recently used.
    void touch_adjusted_hi(const Path& photo);
    // Starts the full-size render of the photo's develop values when they are not all zero,
    // differ from those of its render in `adjusted_hi` and have not failed to render, no
    // full-size render is in flight, no slider is dragged and more than 40 ms have passed
    // since the last develop change: from its decoded preview in `base_images` when there is
    // one, else from the file. Sets `hi_render_in_flight`; true when a render was started.
    bool start_hi_render_if_due(const Path& photo, Instant now);
    // Starts the Auto job for the photo while the loupe's Auto toggle is on and the photo has
    // neither an Auto texture nor an Auto job pending; true when a job was started.
    bool start_auto_if_due(const Path& photo);

    // ---- image pipeline on the UI thread: on-demand requests, preview intake, thumbnail
    //      texture budget (previews.cpp; functions in previews.hpp) ----------------------------
    // Decoders of the jobs started from the UI thread; empty means the program's own
    // (decoder::load_preview, decoder::load_thumbnail, info::read_photo_info). Tests and
    // benchmarks put fakes here.
    work::ImageLoader preview_loader;
    work::ImageLoader thumbnail_loader;
    work::InfoReader info_reader;
    // Frames counted by `poll_previews`, for telling a photo asked for frame after frame from
    // one asked for anew.
    std::uint64_t preview_frame = 0;
    // Photos whose preview failed: asked for again only once their file changed or after a
    // frame in which no view asked for them.
    base::PathMap<PreviewFailure> preview_failures;
    // Thumbnail textures: the budget in bytes, and the released textures' reloads. A released
    // thumbnail is an entry of `thumbnails` with an empty handle (see `thumbnail_texture`).
    std::size_t thumbnail_budget_bytes = kThumbnailTextureBudget;
    ThumbnailBudget thumbnail_budget;
    // The folder the state above belongs to, by its decode queue: when `decode_queue` is
    // another one (a folder was opened), the failures and reloads are forgotten.
    std::weak_ptr<work::DecodeQueue> image_state_queue;
    // ---- end of the image pipeline block ------------------------------------------------------

private:
    App() = default;
    void loupe_prefetch();
    void show_windows(orva::shell::Context& ctx);
};

// Starts a scan of the source folder of an ingest: remembers the root as `ingest_source`,
// empties `source_files`, sets `scan_running` and awaits the scan's list on a new
// `scan_receiver` (a scan still running is forgotten) (intake.cpp).
void start_source_scan(App& app, Path root);

// The earliest instant 60 s before `now` that the clock can represent.
Instant sixty_seconds_before(Instant now);

}  // namespace app
