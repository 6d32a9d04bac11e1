/*
 * Turns termination signals into ordinary calls on a detached thread that takes them one at a
 * time.
 */
#include "platform/termination.hpp"

#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <thread>

namespace platform {

void watch_termination_requests(std::function<void()> on_request) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    // Comes before the thread is created, which inherits this mask; sigwait needs the signals
    // blocked.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set, on_request = std::move(on_request)] {
        int requests = 0;
        for (;;) {
            int sig = 0;
            if (sigwait(&set, &sig) != 0) continue;
            if (++requests == 1) {
                if (on_request) on_request();
            } else {
                // Skips destructors and atexit handlers; SIGINT (2) gives status 130.
                std::_Exit(128 + sig);
            }
        }
    }).detach();
}

}  // namespace platform
