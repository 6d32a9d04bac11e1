/*
 * Runs the decode loop on detached threads that share one queue and send each photo's image or
 * error text through a channel. A loader's exception becomes an error text, so the loop goes on to
 * the next photo. The loop ends when the queue hands out no path or a send fails.
 */
#include "work/decode_threads.hpp"

#include <thread>
#include <utility>

#include "base/language.hpp"
#include "base/log.hpp"
#include "decoder/thumb_cache.hpp"
#include "base/os_file.hpp"

namespace work {

const char* decode_panic_text() { return base::tr("erreur interne pendant le décodage", "panic during decode"); }

ImageLoader thumbnail_loader(std::optional<std::filesystem::path> cache_base) {
    return [cache_base = std::move(cache_base)](const std::filesystem::path& p) {
        return decoder::load_thumbnail(p, cache_base);
    };
}

std::variant<decoder::PixelImage, std::string> load_guarded(const ImageLoader& load, const std::filesystem::path& path) {
    // An exception inside one decode costs only that photo.
    try {
        return load(path);
    } catch (...) {
        base::log_current_exception("decoding", base::os::name_bytes(path));
    }
    return std::string(decode_panic_text());
}

void decode_worker(const std::shared_ptr<DecodeQueue>& queue, const base::Sender<DecodeResult>& results,
                   const ImageLoader& load) {
    while (std::optional<std::filesystem::path> path = queue->wait_for_job()) {
        DecodeResult result{*path, load_guarded(load, *path)};
        // An error text gives back at once the place that `wait_for_job` counted; an image keeps
        // its place until `delivered` is called. Tested before the send because the result is
        // moved from there.
        if (std::holds_alternative<std::string>(result.result)) queue->not_delivered();
        if (!results.send(std::move(result))) return;
    }
}

void start_decode_threads(const std::shared_ptr<DecodeQueue>& queue, const base::Sender<DecodeResult>& results,
                          ImageLoader load, std::size_t count) {
    // Captures are copies, since a detached thread may outlive the caller's arguments.
    for (std::size_t i = 0; i < count; ++i)
        std::thread([queue, results, load] {
            // An exception leaving a thread's function would end the whole program through
            // std::terminate.
            try {
                decode_worker(queue, results, load);
            } catch (...) {
                base::log_current_exception("a decode thread ended");
            }
        }).detach();
}

}  // namespace work
