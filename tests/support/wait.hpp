#pragma once
// Polling for what other threads do, with a bound so that a test that goes wrong still ends.
#include <chrono>
#include <functional>
#include <thread>

namespace testing_support {

// Calls `done` every millisecond until it is true (then true) or `limit` has passed (false).
// The default bound is generous: a loaded two-core machine runs the suite in parallel.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace testing_support
