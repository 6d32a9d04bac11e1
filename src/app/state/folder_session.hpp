#pragma once
// Everything that belongs to the open folder. Opening a folder replaces this record as a whole
// (after saving and stopping its workers), so nothing of the folder left behind can survive by
// being forgotten: a new per-folder field goes here and is reset with the rest.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/state/common.hpp"
#include "app/state/folder_counts.hpp"
#include "app/state/image_state.hpp"
#include "app/state/preview_cache.hpp"
#include "base/channel.hpp"
#include "base/file_id.hpp"
#include "base/path_map.hpp"
#include "base/shared_path_map.hpp"
#include "base/recency.hpp"
#include "decoder/image_types.hpp"
#include "info/photo_info.hpp"
#include "model/develop.hpp"
#include "model/image_meta.hpp"
#include "model/view_types.hpp"
#include "work/decode_queue.hpp"
#include "work/messages.hpp"

namespace app {

struct AutoResult {
    Texture texture;
    model::AdjustParams params;
};

// One read of a photo file's size on the pool: the read's number and its answer (none when the
// file could not be queried).
struct FileSizeRead {
    Path path;
    std::uint64_t number = 0;
    std::optional<std::uintmax_t> size;
};

// The file size the metadata section shows. It is read on the pool, never on the UI thread, and
// only when something may have changed it: when the photo is shown, when the window gains the
// focus and after the program's own file jobs; nothing reads it, or draws a frame, while the
// window just sits there. At most one read per photo runs, so a hung read of one photo holds
// one job and never holds back another photo's read.
struct FileSizeWatch {
    std::optional<Path> shown;           // the photo whose size is shown
    std::optional<std::uintmax_t> size;  // the answer of `wanted`; none: unknown or failed
    std::uint64_t wanted = 0;            // number of the read whose answer is shown
    std::uint64_t started = 0;           // number of the last read started
    base::PathMap<std::uint64_t> reading;  // photos whose read has not answered, with its number
    bool again = false;                  // read `shown` again once its running read answers
    bool stale = false;                  // the program wrote files: read `shown` again
    std::uint64_t focus_gains = 0;       // the window's focus gains seen
    base::Sender<FileSizeRead> tx;
    std::optional<base::Receiver<FileSizeRead>> rx;  // made with the first read
};

struct FolderSession {
    // ---- the folder, its photos and the selection
    std::optional<Path> current_folder;
    // Its identity on disk, taken when it was opened: the file jobs' records name their folders
    // by identity, whatever the spelling of their paths.
    std::optional<base::FileId> current_folder_id;
    std::vector<Path> folder_photos;
    std::vector<Path> displayed;
    std::optional<std::size_t> current_index;
    std::vector<std::vector<Path>> bursts;
    base::PathMap<std::size_t> burst_index;
    bool info_arrived = false;
    // The quick collections' counts over the folder, made again once after a change of the
    // entries, the folder's photos or the bursts rather than every frame; none while due
    // (see `App::folder_counts`).
    std::optional<QuickCounts> counts;
    // Rebuilds of the displayed list since the folder was opened.
    std::uint64_t displayed_rebuilds = 0;
    std::optional<std::vector<Path>> band_list;
    std::size_t band_position = 0;
    // The grid has not yet been scrolled to the current photo of this folder: a folder opens
    // with its current photo in view, whatever the grid showed of the folder before.
    bool grid_scroll_due = true;
    std::vector<Path> compare_list;
    std::size_t compare_first = 0;
    std::size_t compare_focused = 0;
    // The current cell the filmstrip last scrolled to (its position in the strip's list and its
    // photo): the strip scrolls only when its current cell is another one, so a strip scrolled
    // by hand stays where the user left it.
    std::optional<std::pair<std::size_t, Path>> film_scrolled_to;
    model::ViewMode view_mode = model::ViewMode::Grid;
    bool crop_mode = false;
    // The photo the crop tool was started on: a crop is stored on it and on no other.
    std::optional<Path> crop_photo;

    // ---- per-photo metadata
    base::SharedPathMap<model::ImageMeta> catalog_entries;
    base::PathMap<info::PhotoInfo> photo_info;
    base::PathSet info_pending;
    base::PathMap<model::AdjustParams> develop_values;
    base::PathMap<model::CropRect> crops;
    // The current photo's file size as the metadata section shows it, read off the UI thread.
    FileSizeWatch file_size_watch;

    // ---- unsaved changes of the folder
    bool catalog_dirty = false;
    bool sidecars_dirty = false;
    // Photos whose sidecar the next save must write; a failed write keeps its photos here.
    base::PathSet sidecar_dirty_photos;
    // A rename of the folder ended without its catalogue saved: its journal goes with the first
    // save that writes the catalogue.
    bool rename_journal_due = false;
    // Photos of the folder were moved out: the list of them (transfer::moved_out_path) goes with
    // the first save that writes the catalogue once the move has ended.
    bool moved_out_due = false;

    // ---- images of the folder
    base::PathMap<Texture> thumbnails;
    base::PathMap<std::string> thumbnail_errors;
    std::uint64_t outstanding_thumbnails = 0;
    // The displayed photos still waiting for a thumbnail as the last rebuild of the displayed
    // list found them, less those taken in since: `outstanding_thumbnails` is its size.
    base::PathSet thumbnails_waiting;
    // Photos shown outside the grid whose thumbnails were queued since the last rebuild of the
    // displayed list (which replaces the queue's jobs).
    base::PathSet shown_thumbnails_queued;
    PreviewCache preview_cache;
    base::PathSet preview_pending;
    // The preview jobs the views asked for, each with the flag its job reads before it works
    // and when a view last asked for it; `preview_asks` orders the asks.
    base::PathMap<PreviewWish> preview_wishes;
    std::uint64_t preview_asks = 0;
    // Decoded previews taken from their channel and waiting for their upload (still pending).
    std::vector<work::DecodeResult> previews_ready;
    // Photos whose preview failed: asked for again only once their file changed or after a
    // frame in which no view asked for them.
    base::PathMap<PreviewFailure> preview_failures;
    base::PathMap<decoder::Histogram> histograms;
    base::PathMap<decoder::SharpnessGrid> sharpness_grids;
    base::PathMap<decoder::ClippingGrid> clipping_grids;
    base::PathMap<std::shared_ptr<const decoder::PixelImage>> base_images;
    base::PathMap<std::shared_ptr<const decoder::PixelImage>> small_base_images;
    base::PathRecency recent_bases;
    // The photos of `small_base_images`, least recently decoded first.
    base::PathRecency recent_small_bases;
    base::PathMap<std::pair<model::AdjustParams, Texture>> adjusted_lo;
    base::PathMap<std::pair<model::AdjustParams, Texture>> adjusted_hi;
    // The photos of `adjusted_hi`, least recently used first: full-size renders are kept for a
    // few photos only.
    base::PathRecency adjusted_hi_recent;
    // Per photo, the develop values whose full-size render failed: not tried again until the
    // values change or the folder is opened again.
    base::PathMap<model::AdjustParams> hi_render_failed;
    bool hi_render_in_flight = false;
    base::PathMap<AutoResult> auto_textures;
    base::PathRecency auto_recent;
    base::PathSet auto_pending;
    // Thumbnail textures: what is loaded and the reloads of released ones. A released
    // thumbnail is an entry of `thumbnails` with an empty handle (see `thumbnail_texture`).
    ThumbnailBudget thumbnail_budget;

    // ---- workers of the folder (started detached; they stop through these)
    std::shared_ptr<work::DecodeQueue> decode_queue;
    std::optional<base::Receiver<work::DecodeResult>> thumbnail_receiver;
    std::shared_ptr<std::atomic<bool>> info_loader_cancel;
};

}  // namespace app
