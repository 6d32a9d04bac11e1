#include "work/decode_threads.hpp"

#include <exception>
#include <limits>
#include <mutex>
#include <utility>

#include "decoder/thumb_cache.hpp"

namespace work {

std::int64_t job_score(std::uint64_t index, std::uint64_t first, std::uint64_t end) {
    constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 4);
    const auto j = static_cast<std::int64_t>(std::min(index, kMax));
    const auto f = static_cast<std::int64_t>(std::min(first, kMax));
    const auto e = static_cast<std::int64_t>(std::min(end, kMax));
    if (j >= f && j < e) return 1'000'000'000 - j;
    if (j < f) return j - f;
    return e - j;
}

std::optional<std::filesystem::path> take_best_job(DecodeQueue& queue) {
    auto best = queue.jobs.end();
    std::int64_t best_score = std::numeric_limits<std::int64_t>::min();
    for (auto it = queue.jobs.begin(); it != queue.jobs.end(); ++it) {
        const std::int64_t s = job_score(it->second.position, queue.visible_first, queue.visible_end);
        if (best == queue.jobs.end() || s > best_score) {
            best = it;
            best_score = s;
        }
    }
    if (best == queue.jobs.end()) return std::nullopt;
    std::filesystem::path path = best->first;
    queue.jobs.erase(best);
    return path;
}

std::variant<decoder::PixelImage, std::string> load_guarded(const ImageLoader& load, const std::filesystem::path& path) {
    // A fatal error inside one decode costs only that photo; fatal_error has logged it already.
    try {
        return load(path);
    } catch (...) {
        return std::string(kDecodePanic);
    }
}

void decode_worker(const std::shared_ptr<DecodeQueue>& queue, const base::Sender<DecodeResult>& results,
                   const ImageLoader& load) {
    for (;;) {
        std::filesystem::path path;
        {
            std::unique_lock lock(queue->mutex);
            for (;;) {
                if (queue->shutdown) return;
                if (queue->undelivered < queue->max_undelivered)
                    if (std::optional<std::filesystem::path> next = take_best_job(*queue)) {
                        path = std::move(*next);
                        ++queue->undelivered;
                        break;
                    }
                queue->wake.wait(lock);
            }
        }
        DecodeResult result{path, load_guarded(load, path)};
        // An error text is small: only decoded images count as on their way.
        if (std::holds_alternative<std::string>(result.result)) thumbnail_delivered(*queue);
        if (!results.send(std::move(result))) return;
    }
}

std::vector<std::thread> start_decode_threads(const std::shared_ptr<DecodeQueue>& queue,
                                              const base::Sender<DecodeResult>& results) {
    return start_decode_threads(queue, results, [](const std::filesystem::path& p) { return decoder::load_thumbnail(p); });
}

std::vector<std::thread> start_decode_threads(const std::shared_ptr<DecodeQueue>& queue,
                                              const base::Sender<DecodeResult>& results, ImageLoader load,
                                              std::size_t count) {
    std::vector<std::thread> threads;
    threads.reserve(count);
    try {
        for (std::size_t i = 0; i < count; ++i)
            threads.emplace_back([queue, results, load] {
                try {
                    decode_worker(queue, results, load);
                } catch (...) {
                    // Only the queue's own locking can throw here; the thread ends quietly.
                }
            });
    } catch (...) {
        // A thread that cannot start: the ones already running must not end the process when
        // their handles go.
        for (std::thread& t : threads) t.detach();
        throw;
    }
    return threads;
}

void set_visible_range(DecodeQueue& queue, std::uint64_t first, std::uint64_t end) {
    bool wake = false;
    {
        std::lock_guard lock(queue.mutex);
        if (queue.visible_first == first && queue.visible_end == end) return;
        queue.visible_first = first;
        queue.visible_end = end;
        wake = !queue.jobs.empty();
    }
    if (wake) queue.wake.notify_all();
}

void thumbnail_delivered(DecodeQueue& queue) {
    bool was_full = false;
    {
        std::lock_guard lock(queue.mutex);
        if (queue.undelivered == 0) return;
        was_full = queue.undelivered >= queue.max_undelivered;
        --queue.undelivered;
    }
    if (was_full) queue.wake.notify_all();
}

void stop_queue(DecodeQueue& queue) {
    {
        std::lock_guard lock(queue.mutex);
        queue.shutdown = true;
    }
    queue.wake.notify_all();
}

}  // namespace work
