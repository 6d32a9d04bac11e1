#pragma once
// The requests the views send to the local AI assistant. Without a running worker and a chosen
// model they do nothing (the menus offer them only when both are there).
#include <vector>

#include "ai/types.hpp"
#include "app/state/common.hpp"

namespace app {

class App;

// One photo and one task (describe, rate, develop, all).
void submit_to_ai(App& app, Path photo, ai::AiTask task);
// The best photo of a burst: its members in their stored order.
void submit_burst_to_ai(App& app, std::vector<Path> members);

}  // namespace app
