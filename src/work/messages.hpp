#pragma once
// Messages from the decode threads and pipeline jobs to the UI thread, and the decode queue.
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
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

struct AdjustedPreview {
    std::filesystem::path path;
    decoder::PixelImage image;
    decoder::AdjustParams params;
    bool lo = false;
};

struct AutoPreview {
    std::filesystem::path path;
    decoder::PixelImage image;
    decoder::AdjustParams params;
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
};

}  // namespace work
