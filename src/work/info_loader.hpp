#pragma once
// The info loader of an open folder: one thread that reads the EXIF summary of every photo of
// the folder, in list order, and sends each to the UI thread.
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "base/channel.hpp"
#include "work/messages.hpp"

namespace work {

// Starts the loader over `photos` (a copy of the whole folder list) with a sender of the info
// channel and a share of its cancel flag; returns its handle, or nothing when no thread was
// started. The loader looks at the flag before each photo and ends when it is set, when a
// send fails or at the end of the list.
std::optional<std::thread> start_info_loader(std::vector<std::filesystem::path> photos,
                                             base::Sender<InfoResult> results,
                                             std::shared_ptr<std::atomic<bool>> cancel);

}  // namespace work
