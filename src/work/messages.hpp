#pragma once
// Messages from the decode threads and pipeline jobs to the UI thread, and the decode queue.
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "base/path_map.hpp"
#include "decoder/image_types.hpp"
#include "info/photo_info.hpp"

namespace work {

struct DecodeResult {
    std::filesystem::path path;
    std::variant<decoder::PixelImage, std::string> result;  // the image, or an error text
};

struct InfoResult {
    std::filesystem::path path;
    info::PhotoInfo info;
};

// A render job's answer: the image rendered with `params`, or, when the job failed, no image
// and the error's text (so that whoever waits for the render learns that it is over).
struct AdjustedPreview {
    std::filesystem::path path;
    decoder::PixelImage image;
    decoder::AdjustParams params;
    bool lo = false;
    std::optional<std::string> error;
};

// The Auto job's answer: the proposed values and the preview rendered with them, or the error's
// text when the job failed.
struct AutoPreview {
    std::filesystem::path path;
    decoder::PixelImage image;
    decoder::AdjustParams params;
    std::optional<std::string> error;
};

// A queued thumbnail: its position in the displayed list when queued is its priority.
struct DecodeJob {
    std::size_t position = 0;
};

// Jobs of the decode threads and the grid's visible range, under one mutex.
struct DecodeQueue {
    std::mutex mutex;
    std::condition_variable wake;
    base::PathMap<DecodeJob> jobs;
    std::size_t visible_first = 0;
    std::size_t visible_end = 0;
    bool shutdown = false;
    // Decoded thumbnails on their way to the UI thread (taken or being decoded, not yet taken
    // in). The threads take no job while `max_undelivered` of them are: the UI takes in only a
    // few per frame, and decoded images piling up in the channel would cost memory and hold
    // the rows in view behind photos far away.
    std::size_t undelivered = 0;
    std::size_t max_undelivered = 128;
};

}  // namespace work
