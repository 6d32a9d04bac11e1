#include "work/pool.hpp"

#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/log.hpp"
#include "decoder/raw_buffer.hpp"
#include "decoder/resample.hpp"

namespace work {

// The resampler and the develop renderer split their rows over this same arena.
tbb::task_arena& pool() { return decoder::pipeline_arena(); }

namespace detail {
std::atomic<std::size_t>& jobs_in_pool() {
    static std::atomic<std::size_t> count{0};
    return count;
}
}  // namespace detail

bool wait_for_jobs(std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (detail::jobs_in_pool().load(std::memory_order_acquire) != 0) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void prepare_pool() {
    tbb::task_arena& arena = pool();
    arena.initialize();
    const int threads = arena.max_concurrency();
    // One task per thread, each waiting (briefly) for all the others to have begun, so that
    // every worker thread of the arena is started and has taken part once.
    std::atomic<int> begun{0};
    arena.execute([&] {
        tbb::parallel_for(
            0, threads, 1,
            [&](int) {
                begun.fetch_add(1);
                const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
                while (begun.load() < threads && std::chrono::steady_clock::now() < end) std::this_thread::yield();
            },
            tbb::simple_partitioner());
    });
    decoder::prepare_large_buffers();
}

void prepare_pool_soon() {
    try {
        std::thread([] {
            try {
                prepare_pool();
            } catch (...) {
                base::log_current_exception("making the pool ready");
            }
        }).detach();
    } catch (...) {
        // No thread: the first preview makes what it needs itself.
        base::log_current_exception("starting the pool's preparation");
    }
}

}  // namespace work
