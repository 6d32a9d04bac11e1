#pragma once
// Termination requests from outside (the session ending, `kill`, Ctrl+C in a terminal): the
// program closes its window the normal way, so that unsaved work is written first.
// Linux: SIGTERM, SIGINT and SIGHUP. Windows: the console control events (Ctrl+C, Ctrl+Break,
// the console closing, logoff and shutdown); a second request ends the process with
// STATUS_CONTROL_C_EXIT.
#include <functional>

namespace platform {

// Call once on the main thread before any other thread starts: blocks the termination
// signals in every thread (Linux) and hands the requests to a watcher thread, which calls
// `on_request` (from that thread) for the first one. A second request ends the process at once.
void watch_termination_requests(std::function<void()> on_request);

}  // namespace platform
