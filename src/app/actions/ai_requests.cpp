// Until the AI worker exists (it is started by the first successful server check), there is
// nobody to send a request to: both requests end at their first step.
#include "app/actions/ai_requests.hpp"

#include "app/app.hpp"

namespace app {

void submit_to_ai(App& app, Path, ai::AiTask) {
    if (!app.ai_worker || app.ai_model.empty()) return;
}

void submit_burst_to_ai(App& app, std::vector<Path>) {
    if (!app.ai_worker || app.ai_model.empty()) return;
}

}  // namespace app
