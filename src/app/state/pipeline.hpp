#pragma once
// What the image pipeline needs for the life of the program: the result channels of its jobs
// (a send wakes the run loop), the decoders they run, the thumbnail disk cache's folder and the
// texture budget.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "app/state/common.hpp"
#include "app/state/image_state.hpp"
#include "base/channel.hpp"
#include "work/decode_threads.hpp"
#include "work/info_loader.hpp"
#include "work/messages.hpp"

namespace app {

template <class T>
struct ChannelPair {
    base::Sender<T> tx;
    base::Receiver<T> rx;
};

struct Pipeline {
    ChannelPair<work::DecodeResult> preview_channel;
    ChannelPair<work::InfoResult> info_channel;
    ChannelPair<work::AutoPreview> auto_channel;
    ChannelPair<work::AdjustedPreview> render_channel;
    // Decoders of the jobs; empty means the program's own (decoder::load_preview, the
    // thumbnail loader over `thumbnail_cache_base`, info::read_photo_info). Tests and
    // benchmarks put fakes here.
    work::ImageLoader preview_loader;
    work::ImageLoader thumbnail_loader;
    work::InfoReader info_reader;
    // How the metadata section reads a photo file's size (on the pool); empty means the file
    // system's, following links. Tests put fakes here.
    std::function<std::optional<std::uintmax_t>(const std::filesystem::path&)> file_size_reader;
    // The per-user cache folder the thumbnail disk cache lives under; none: no disk cache.
    std::optional<std::filesystem::path> thumbnail_cache_base;
    std::size_t thumbnail_budget_bytes = kThumbnailTextureBudget;
    // The monotonic clock the loupe reads for the quiet time before a full-size render; empty
    // means std::chrono::steady_clock::now. Tests put a fake here.
    std::function<Instant()> clock;
    // The time a frame may spend uploading decoded previews and thumbnails (past the first
    // one), measured on `clock`; what is left waits for the next frames.
    std::chrono::microseconds preview_upload_budget{4000};
    std::chrono::microseconds thumbnail_upload_budget{4000};
    // Frames counted by `poll_previews`, for telling a photo asked for frame after frame from
    // one asked for anew.
    std::uint64_t preview_frame = 0;
    // Checks, on the pool, of the files of failed previews that views keep asking for: at most
    // one per photo every `failed_preview_recheck`. The channel is made with the first intake.
    base::Sender<work::StampRead> stamp_tx;
    std::optional<base::Receiver<work::StampRead>> stamp_rx;
    std::chrono::milliseconds failed_preview_recheck{2000};
    // The pool was asked to make itself ready for the first preview, in the update after the
    // first one: by then the first frame is on the screen, and the preparation no longer
    // competes with it.
    bool first_update_done = false;
    bool pool_prepared = false;
    // The desktop's light/dark preference, read every frame (a cached value, no system call);
    // empty: unknown. Tests put a fake here.
    std::function<std::optional<bool>()> dark_preference;
    // A folder the user chose during the last frame, opened before anything of the next one.
    std::optional<std::filesystem::path> folder_to_open;
};

}  // namespace app
