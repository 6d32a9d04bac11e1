#pragma once
// The image pipeline on the UI thread: on-demand preview and summary requests, the intake of
// previews (analysis grids, base images, preview textures) and the budget of thumbnail
// textures. Everything here runs on the UI thread only.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "base/path_map.hpp"
#include "decoder/image_types.hpp"
#include "shell/context.hpp"

namespace app {

class App;

// Bytes of thumbnail textures kept on the GPU: a 384 × 256 thumbnail takes 384 KiB, so about
// 680 of them. Photos in view and near it are kept even above it.
inline constexpr std::size_t kThumbnailTextureBudget = std::size_t{256} << 20;
// A release pass brings the thumbnail textures down to this share of the budget, so that
// passes stay rare while thumbnails keep arriving.
inline constexpr std::size_t kThumbnailLowWaterPercent = 75;
// Photos on each side of the current one whose thumbnails stay loaded (the filmstrip's).
inline constexpr std::size_t kCurrentNeighbours = 32;
// Before the grid has reported its rows, the first photos of the list count as in view.
inline constexpr std::size_t kDefaultRowsInView = 64;

// What a photo file looked like when it was last examined: a change means it may decode now.
struct FileStamp {
    bool exists = false;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified{};
    bool operator==(const FileStamp&) const = default;
};
FileStamp file_stamp(const std::filesystem::path& file);

// A photo whose preview failed to decode: it is not asked for again while views keep asking
// for it frame after frame and its file stays as it was.
struct PreviewFailure {
    FileStamp stamp;               // of the file when the failure arrived
    std::uint64_t last_asked = 0;  // the last frame a view asked for it
    std::uint64_t checked = 0;     // the last frame its file was examined
};

// The answer of a thumbnail reload: the image or an error text; none when the photo had left
// the view before the job started.
struct ThumbnailReload {
    std::filesystem::path path;
    std::optional<std::variant<decoder::PixelImage, std::string>> result;
};

// Thumbnail textures released to keep within the budget stay in `App::thumbnails` as empty
// handles: the photo still counts as done, and its texture comes back from the disk cache
// when it returns into view.
struct ThumbnailBudget {
    base::Sender<ThumbnailReload> reload_tx;
    std::optional<base::Receiver<ThumbnailReload>> reload_rx;  // made with the first budget step
    // Reloads running, each with the flag that says it is still wanted.
    base::PathMap<std::shared_ptr<std::atomic<bool>>> reloading;
    // The photos whose thumbnail texture is loaded and the bytes of those textures, kept up to
    // date by every upload and release made here; counted again from `App::thumbnails` when
    // that map changed behind the budget's back (its size differs from `entries`), after a
    // folder change, and every `kRecountSteps` steps.
    base::PathSet live;
    std::size_t live_bytes = 0;
    std::size_t entries = 0;
    std::uint64_t steps = 0;
    static constexpr std::uint64_t kRecountSteps = 600;
    // Positions of `displayed` in view or near it, as half-open ranges, and all the photos kept
    // loaded (those and the burst band and the compare set).
    std::vector<std::pair<std::size_t, std::size_t>> keep_ranges;
    base::PathSet kept;
    // Position of each displayed photo, for releasing the farthest first; made again when the
    // displayed list looks different (its size, storage or ends changed).
    base::PathMap<std::size_t> positions;
    std::size_t positions_size = 0;
    const void* positions_data = nullptr;
    std::filesystem::path positions_front, positions_back;
};

// ---- steps of the frame

// Takes in every waiting preview: clears its pending mark; an error is remembered so that the
// photo is not decoded again every frame; an image gives the histogram, the two grids, the
// base images (the three most recent) and the preview texture in the preview cache. It also
// counts the frames for the requests. Called once per frame by the worker intake.
void poll_previews(App& app, orva::shell::Context& ctx);

// Keeps the thumbnail textures within `App::thumbnail_budget_bytes`: releases the textures of
// the photos farthest from the rows in view (never those in view or near it) and reloads, from
// the disk cache, the released thumbnails of the photos in view or near it. Takes in the
// reloads that finished. Called once per frame by the worker intake, after the thumbnails.
void keep_thumbnail_budget(App& app, orva::shell::Context& ctx);

// A thumbnail decoded by the decode threads: uploaded when the photo is in view or near it or
// when the budget has room, else recorded as released (done, loaded when it comes into view).
// False when the image's buffer does not match its size (nothing is stored then). The intake
// calls it for every image it takes from the thumbnail channel: it also tells the decode
// queue that the image was taken in, so that the threads decode more.
bool store_thumbnail(App& app, orva::shell::Context& ctx, const std::filesystem::path& photo,
                     decoder::PixelImage image);

// The photo's thumbnail texture when it is loaded; none when it has none, failed, or was
// released (it is then reloading or will be when it comes into view).
const orva::shell::Texture* thumbnail_texture(const App& app, const std::filesystem::path& photo);

// Bytes of the loaded thumbnail textures (width × height × 4 each).
std::size_t live_thumbnail_bytes(const App& app);

}  // namespace app
