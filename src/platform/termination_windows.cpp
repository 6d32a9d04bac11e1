// Console control events (Ctrl+C, Ctrl+Break, the console closing, logoff, shutdown) are the
// termination requests of a Windows process; the window's own close button is the toolkit's.
#include "platform/termination.hpp"

#include "platform/win32_windows.hpp"

#include <atomic>
#include <thread>

namespace platform {

namespace {

std::atomic<int> g_requests{0};
std::atomic<HANDLE> g_request_event{nullptr};

BOOL WINAPI on_console_event(DWORD type) {
    switch (type) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT: break;
        default: return FALSE;
    }
    // The system calls this on a thread of its own; the request is handed to our watcher.
    if (g_requests.fetch_add(1) > 0) ::TerminateProcess(::GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    if (HANDLE event = g_request_event.load()) ::SetEvent(event);
    // After these three the system ends the process as soon as the handler returns: wait here
    // while the program closes the normal way (it ends the process itself, or the system does
    // after its time-out).
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) ::Sleep(INFINITE);
    return TRUE;
}

}  // namespace

void watch_termination_requests(std::function<void()> on_request) {
    HANDLE event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!event) return;
    g_request_event.store(event);
    std::thread([event, on_request = std::move(on_request)] {
        if (::WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0 && on_request) on_request();
    }).detach();
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

}  // namespace platform
