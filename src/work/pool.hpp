#pragma once
// The process-wide work-stealing pool: one oneTBB arena that every pipeline job and every
// row-parallel loop of the program runs in.
#include <tbb/task_arena.h>

namespace work {

// The one arena of the process (never destroyed: jobs may still run in it while the process
// ends).
tbb::task_arena& pool();

// Runs `job` on the pool without waiting for it. The arena calls the job as a const object,
// so it must be callable as const; it must not let an exception escape.
template <class F>
void spawn(F&& job) {
    pool().enqueue(static_cast<F&&>(job));
}

// Makes the pool ready for the first preview, so that it costs what later ones do: every worker
// thread started and the decoder's large buffers made. It takes a moment: the application
// calls it off its UI thread at start-up (`prepare_pool_soon`).
void prepare_pool();
// The same on a thread of its own; returns at once.
void prepare_pool_soon();

}  // namespace work
