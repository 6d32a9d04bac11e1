// The frame's look at the local AI: server checks, the worker's answers, model downloads.
// Nothing to take in while no AI worker exists (local-AI module).
#include "app/frame/steps.hpp"

namespace app {

void poll_ai(App&, orva::shell::Context&) {}

}  // namespace app
