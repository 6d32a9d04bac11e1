/*
 * Keeps the last known preference in one atomic, written by the background thread through store()
 * and read by callers without a lock. Either public function starts that thread on first use. The
 * listener sits behind its own mutex.
 */
#include "platform/dark_mode.hpp"

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/dark_mode_source.hpp"

namespace platform {

namespace {

std::atomic<int> g_scheme{-1};  // -1 unknown, 0 light, 1 dark
std::mutex g_listener_mutex;
std::function<void()> g_listener;

void start_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        try {
            std::thread(dark_source::watch_system_preference).detach();
        } catch (...) {
            // No thread: the preference stays unknown.
        }
    });
}

}  // namespace

void dark_source::store(std::optional<bool> value) {
    const int v = value ? (*value ? 1 : 0) : -1;
    // Swapping and comparing in one step means a repeated reading wakes nobody.
    if (g_scheme.exchange(v, std::memory_order_acq_rel) == v) return;
    std::lock_guard lock(g_listener_mutex);
    // Runs under the lock, so the callback must not call watch_dark_preference.
    if (g_listener) g_listener();
}

std::optional<bool> prefers_dark() {
    start_once();
    const int v = g_scheme.load(std::memory_order_acquire);
    if (v < 0) return std::nullopt;
    return v == 1;
}

void watch_dark_preference(std::function<void()> on_change) {
    {
        std::lock_guard lock(g_listener_mutex);
        g_listener = std::move(on_change);
    }
    start_once();
}

}  // namespace platform
