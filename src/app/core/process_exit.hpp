#pragma once
// Ending the process without running static destructors, so that detached worker threads that
// still use static objects cannot crash it on the way out.

namespace app {

// Flushes the standard output and error streams (C and C++), then ends the process with
// `status` at once: no atexit handlers, no static or thread-local destructors.
[[noreturn]] void end_process(int status);

}  // namespace app
