/*
 * Walks a folder's photo list on one detached thread, sending a summary for each photo through a
 * channel. A failed read is logged and yields an empty summary, so the walk continues and that
 * photo still gets a result. The thread owns its list, sender and reader, and shares only the
 * cancel flag.
 */
#include "work/info_loader.hpp"

#include <thread>
#include <utility>

#include "base/log.hpp"
#include "base/os_file.hpp"

namespace work {

info::PhotoInfo read_info_guarded(const InfoReader& read, const std::filesystem::path& path) {
    try {
        return read(path);
    } catch (...) {
        base::log_current_exception("reading the EXIF summary of", base::os::name_bytes(path));
    }
    return {};
}

void info_loader_worker(const std::vector<std::filesystem::path>& photos, const base::Sender<InfoResult>& results,
                        const std::atomic<bool>& cancel, const InfoReader& read) {
    for (const std::filesystem::path& photo : photos) {
        // Looked at only between photos: a read already under way when the flag is set is finished
        // and its summary still sent.
        if (cancel.load(std::memory_order_acquire)) return;
        if (!results.send(InfoResult{photo, read_info_guarded(read, photo)})) return;
    }
}

void start_info_loader(std::vector<std::filesystem::path> photos, base::Sender<InfoResult> results,
                       std::shared_ptr<std::atomic<bool>> cancel) {
    start_info_loader(std::move(photos), std::move(results), std::move(cancel),
                      [](const std::filesystem::path& p) { return info::read_photo_info(p); });
}

void start_info_loader(std::vector<std::filesystem::path> photos, base::Sender<InfoResult> results,
                       std::shared_ptr<std::atomic<bool>> cancel, InfoReader read) {
    // The worker dereferences the flag, so a null one is replaced by a private flag that nobody
    // sets.
    if (!cancel) cancel = std::make_shared<std::atomic<bool>>(false);
    std::thread([photos = std::move(photos), results = std::move(results), cancel = std::move(cancel),
                 read = std::move(read)] {
        // Catches what the per-photo guard does not cover, such as an exception while copying a
        // path or sending.
        try {
            info_loader_worker(photos, results, *cancel, read);
        } catch (...) {
            base::log_current_exception("the info loader ended");
        }
    }).detach();
}

}  // namespace work
