#pragma once
// The process-wide work-stealing pool: one oneTBB arena that every pipeline job and every
// row-parallel loop of the program runs in.
#include <tbb/task_arena.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <type_traits>

#include "base/handoff.hpp"

namespace work {

// The one arena of the process (never destroyed: jobs may still run in it while the process
// ends).
tbb::task_arena& pool();

namespace detail {
// The jobs handed to the pool by `spawn` that have not ended yet.
std::atomic<std::size_t>& jobs_in_pool();

// A job is made on the heap and the arena's task holds only its address, so that the job and
// what it holds are gone (and counted out) as soon as it has run. Under the thread sanitizer
// the hand-off is marked: the arena writes and reads its task unseen, so the one read of it
// here is left out of the sanitizer's view too.
template <class J>
struct HeldJob {
    J* job;
#if defined(VISTRELO_TSAN)
    __attribute__((no_sanitize("thread"), noinline))
#endif
    void operator()() const { run(job); }
    __attribute__((noinline)) static void run(J* held) {
        base::taken_over(held);
        (*held)();
        delete held;
        jobs_in_pool().fetch_sub(1, std::memory_order_release);
    }
};
}  // namespace detail

// Runs `job` on the pool without waiting for it. The arena calls the job as a const object,
// so it must be callable as const; it must not let an exception escape.
template <class F>
void spawn(F&& job) {
    using J = std::decay_t<F>;
    J* held = new J(static_cast<F&&>(job));
    detail::jobs_in_pool().fetch_add(1, std::memory_order_relaxed);
    base::handed_over(held);
    try {
        pool().enqueue(detail::HeldJob<J>{held});
    } catch (...) {
        detail::jobs_in_pool().fetch_sub(1, std::memory_order_relaxed);
        delete held;
        throw;
    }
}

// Waits until every job handed over by `spawn` has ended and let go of what it held, for at
// most `bound`; false when some are still queued or running then. The pool lives as long as
// the process, so this is how a test sees its jobs end before the next (and before the leak
// check at the process's end).
bool wait_for_jobs(std::chrono::milliseconds bound);

// Makes the pool ready for the first preview, so that it costs what later ones do: every worker
// thread started and the decoder's large buffers made. It takes a moment: the application
// calls it off its UI thread at start-up (`prepare_pool_soon`).
void prepare_pool();
// The same on a thread of its own; returns at once.
void prepare_pool_soon();

}  // namespace work
