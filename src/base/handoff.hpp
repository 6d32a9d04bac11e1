#pragma once
// Hand-offs between threads that the thread sanitizer cannot see by itself: those made inside a
// library it does not instrument (oneTBB's task queues and its fork-join). The thread that hands
// work over marks a token (any address the two sides share) with `handed_over` before the
// hand-off; the thread that takes it marks the same token with `taken_over` before it touches
// the work. Whatever the first did before its mark then counts as done before whatever the
// second does after its own, as for a release and an acquire. Outside a TSan build both are
// nothing.
#if defined(__SANITIZE_THREAD__)
#define VISTRELO_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VISTRELO_TSAN 1
#endif
#endif

#if defined(VISTRELO_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

namespace base {

#if defined(VISTRELO_TSAN)
inline void handed_over(const void* token) { __tsan_release(const_cast<void*>(token)); }
inline void taken_over(const void* token) { __tsan_acquire(const_cast<void*>(token)); }
#else
inline void handed_over(const void*) {}
inline void taken_over(const void*) {}
#endif

}  // namespace base
