#pragma once
// The process-wide work-stealing pool: one oneTBB arena that every pipeline job and every
// row-parallel loop of the program runs in.
#include <tbb/task_arena.h>

#include <type_traits>

#include "base/handoff.hpp"

namespace work {

// The one arena of the process (never destroyed: jobs may still run in it while the process
// ends).
tbb::task_arena& pool();

// Runs `job` on the pool without waiting for it. The arena calls the job as a const object,
// so it must be callable as const; it must not let an exception escape.
#if defined(VISTRELO_TSAN)
namespace detail {
// Under the thread sanitizer the job is made on the heap before its hand-off is marked, and the
// arena's task holds only its address: the arena writes and reads that task unseen, so the one
// read of it here is left out of the sanitizer's view too.
template <class J>
struct HandedJob {
    J* job;
    __attribute__((no_sanitize("thread"), noinline)) void operator()() const { run(job); }
    __attribute__((noinline)) static void run(J* held) {
        base::taken_over(held);
        (*held)();
        delete held;
    }
};
}  // namespace detail
#endif

template <class F>
void spawn(F&& job) {
#if defined(VISTRELO_TSAN)
    using J = std::decay_t<F>;
    J* held = new J(static_cast<F&&>(job));
    base::handed_over(held);
    pool().enqueue(detail::HandedJob<J>{held});
#else
    pool().enqueue(static_cast<F&&>(job));
#endif
}

// Makes the pool ready for the first preview, so that it costs what later ones do: every worker
// thread started and the decoder's large buffers made. It takes a moment: the application
// calls it off its UI thread at start-up (`prepare_pool_soon`).
void prepare_pool();
// The same on a thread of its own; returns at once.
void prepare_pool_soon();

}  // namespace work
