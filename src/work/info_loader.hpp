#pragma once
// The info loader of an open folder: one thread that reads the EXIF summary of every photo of
// the folder, in list order, and sends each to the UI thread.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/channel.hpp"
#include "info/photo_info.hpp"
#include "work/messages.hpp"

namespace work {

// Reads one photo's EXIF summary; called from any thread.
using InfoReader = std::function<info::PhotoInfo(const std::filesystem::path&)>;

// `read(path)`; a summary with every field absent when it throws (logged as a warning).
info::PhotoInfo read_info_guarded(const InfoReader& read, const std::filesystem::path& path);

// The loader's body: for each photo in order, stops when `cancel` is set, else reads and sends
// its summary; stops when a send fails.
void info_loader_worker(const std::vector<std::filesystem::path>& photos, const base::Sender<InfoResult>& results,
                        const std::atomic<bool>& cancel, const InfoReader& read);

// Starts the detached loader over `photos` (a copy of the whole folder list) with a sender of
// the info channel and a share of its cancel flag. The loader looks at the flag before each
// photo and ends when it is set, when a send fails or at the end of the list. Summaries come
// from info::read_photo_info. Throws when the thread cannot be started.
void start_info_loader(std::vector<std::filesystem::path> photos, base::Sender<InfoResult> results,
                       std::shared_ptr<std::atomic<bool>> cancel);
// The same with another reader.
void start_info_loader(std::vector<std::filesystem::path> photos, base::Sender<InfoResult> results,
                       std::shared_ptr<std::atomic<bool>> cancel, InfoReader read);

}  // namespace work
