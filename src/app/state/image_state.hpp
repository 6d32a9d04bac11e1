#pragma once
// Records of the image pipeline on the UI thread: what is known of failed previews and the
// budget of thumbnail textures. Plain data; the code that uses it is in frame/previews.cpp.
#include <atomic>
#include <chrono>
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
#include "base/file_stamp.hpp"
#include "base/path_map.hpp"
#include "decoder/image_types.hpp"

namespace app {

// Bytes of thumbnail textures kept on the GPU: a 384 × 256 thumbnail takes 384 KiB, so about
// 680 of them. Photos in view and near it are kept even above it.
inline constexpr std::size_t kThumbnailTextureBudget = std::size_t{256} << 20;
// A release pass brings the thumbnail textures down to this share of the budget, so that
// passes stay rare while thumbnails keep arriving.
inline constexpr std::size_t kThumbnailLowWaterPercent = 75;
// Photos on each side of the current one whose thumbnails stay loaded (the filmstrip's).
inline constexpr std::size_t kCurrentNeighbours = 32;
// Small copies (at most 400 px, about 0.4 MB each) of decoded previews kept for the live
// renders of develop values, beyond those of the photos on screen.
inline constexpr std::size_t kSmallBasesKept = 64;
// Before the grid has reported its rows, the first photos of the list count as in view.
inline constexpr std::size_t kDefaultRowsInView = 64;

// What a photo file looked like when it was last examined: a change means it may decode now.
using FileStamp = base::FileStamp;

// A photo whose preview failed to decode: it is not asked for again while views keep asking
// for it frame after frame and its file stays as it was. Whether the file changed is found out
// by a job of the pool, never on the UI thread (a hung network folder would freeze the window).
struct PreviewFailure {
    std::optional<FileStamp> stamp;  // of the file as the failing job found it; none: not known
    std::uint64_t last_asked = 0;    // the last frame a view asked for it
    std::chrono::steady_clock::time_point next_check{};  // no check of its file starts before
    bool checking = false;           // a check of its file has not answered yet
    std::string error;               // what the decoder said, shown where the preview would be
};

// A preview job a view asked for. Its job reads `wanted` before it decodes and before its
// analyses; `frame` is the last frame a view asked for the photo, `order` the place of that ask
// among all asks.
struct PreviewWish {
    std::shared_ptr<std::atomic<bool>> wanted;
    std::uint64_t frame = 0;
    std::uint64_t order = 0;
};

// The answer of a thumbnail reload: the image or an error text; none when the photo had left
// the view before the job started.
struct ThumbnailReload {
    std::filesystem::path path;
    std::optional<std::variant<decoder::PixelImage, std::string>> result;
};

// Thumbnail textures released to keep within the budget stay in `thumbnails` as empty
// handles: the photo still counts as done, and its texture comes back from the disk cache
// when it returns into view.
struct ThumbnailBudget {
    base::Sender<ThumbnailReload> reload_tx;
    std::optional<base::Receiver<ThumbnailReload>> reload_rx;  // made with the first budget step
    // Reloads running, each with the flag that says it is still wanted.
    base::PathMap<std::shared_ptr<std::atomic<bool>>> reloading;
    // The photos whose thumbnail texture is loaded and the bytes of those textures, kept up to
    // date by every upload and release made here; counted again from `thumbnails` when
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
    // What `kept` was made from, so that it is made again only when that changed: the ranges,
    // the displayed list (its changes, storage and size), the burst band and the compare panes
    // with their neighbours.
    bool kept_valid = false;
    std::vector<std::pair<std::size_t, std::size_t>> next_ranges;
    std::uint64_t kept_scope_changes = 0;
    const void* kept_displayed_data = nullptr;
    std::size_t kept_displayed_size = 0;
    std::optional<std::vector<std::filesystem::path>> kept_band;
    std::vector<std::filesystem::path> kept_compare;
    std::uint64_t kept_builds = 0;
    // Position of each displayed photo, for releasing the farthest first; made again when the
    // displayed list looks different (its size, storage or ends changed).
    base::PathMap<std::size_t> positions;
    std::size_t positions_size = 0;
    const void* positions_data = nullptr;
    std::filesystem::path positions_front, positions_back;
};

}  // namespace app
