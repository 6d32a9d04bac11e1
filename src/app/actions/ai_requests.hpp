#pragma once
// The requests the views send to the local AI assistant. Without a running worker and a chosen
// model they do nothing (the menus offer them only when both are there).
#include <utility>
#include <vector>

#include "ai/types.hpp"
#include "app/state/common.hpp"

namespace app {

class App;

// One photo and one task (describe, rate, develop, all). The image sent is the photo's full
// decoded preview, or its small copy when that is at least `ai_resolution` on its long edge;
// without either the request waits (the console shows it) and goes once the preview arrives.
void submit_to_ai(App& app, Path photo, ai::AiTask task);
// The best photo of a burst: its members in their stored order.
void submit_burst_to_ai(App& app, std::vector<Path> members);

// The "Check Ollama" button: the status goes back to Checking, the model list is fetched
// again, and a server check starts now (off the UI thread), whatever the time since the last.
void request_ai_check(App& app);
// The console's cancel control: ends the running AI request (its console entry says so); when
// none runs, the requests waiting for their preview are ended instead.
void cancel_ai_job(App& app);

// Photos renamed or moved within the folder (old path, new path): the answers still to come
// and the requests still waiting follow them.
void rename_ai_requests(App& app, const std::vector<std::pair<Path, Path>>& moves);

// ---- for the frame's AI step (frame/ai_poll.cpp)
// Starts a server check on a thread of its own; its answer comes through `ai_check_receiver`.
// A check still running is forgotten.
void start_ai_check(App& app);
// Sends the waiting requests whose image has arrived; ends those whose photo left the folder
// or whose preview failed.
void send_waiting_ai_requests(App& app);

}  // namespace app
