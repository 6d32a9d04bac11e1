// The frame's look at the local AI: the server checks (made off the UI thread, at most every
// 10 s), the start of the worker, the model list, model downloads, and the worker's console
// messages and answers. Nothing here waits: every channel is read until it is empty.
#include <chrono>
#include <utility>
#include <vector>

#include "ai/pull.hpp"
#include "ai/tasks.hpp"
#include "app/actions/ai_intake.hpp"
#include "app/actions/ai_requests.hpp"
#include "app/app.hpp"
#include "app/frame/steps.hpp"
#include "base/log.hpp"
#include "i18n.hpp"

namespace app {
namespace {

using orva::shell::Context;

constexpr std::chrono::seconds kCheckSpacing{10};

void start_worker(App& app, Context& ctx) {
    if (!app.ai_worker) app.ai_worker.emplace();
    ai::AiWorkerConfig config;
    config.endpoint = app.ollama_endpoint;
    config.timeouts = app.ollama_timeouts;
    config.load_image = ai::default_burst_loader(app.thumbnail_cache_base);
    config.english = [] { return orva::english(); };
    const orva::shell::Waker waker = ctx.waker();
    try {
        app.ai_link = ai::start_ai_worker(std::move(config), [waker] { if (waker) waker.wake(); },
                                          app.ai_worker->pending);
    } catch (...) {
        // Tried again at the next successful check.
        base::log_current_exception("starting the AI worker");
    }
}

void take_models(App& app, std::vector<ai::OllamaModel> models) {
    app.ai_models = std::move(models);
    app.ai_models_fetched = true;
    // A chosen model stays chosen, even one no longer installed.
    if (!app.ai_model.empty()) return;
    for (const ai::OllamaModel& m : app.ai_models) {
        if (ai::is_vision_model(m.name)) {
            app.ai_model = m.name;
            return;
        }
    }
}

// The answer of the running check, once it has come (a check whose thread ended without one
// found no server).
void take_check_answer(App& app, Context& ctx) {
    if (!app.ai_check_receiver) return;
    std::optional<AiCheckAnswer> answer = app.ai_check_receiver->try_recv();
    if (!answer) {
        if (!app.ai_check_receiver->disconnected()) return;
        answer = AiCheckAnswer{};
    }
    app.ai_check_receiver.reset();
    app.ollama_status = answer->running ? ai::OllamaStatus::Running : ai::OllamaStatus::NotRunning;
    app.last_ai_check = std::chrono::steady_clock::now();
    if (!answer->running) return;
    if (!app.ai_link) start_worker(app, ctx);
    if (answer->models) take_models(app, std::move(*answer->models));
    // The list was asked for again while this check ran: fetch it now rather than in 10 s.
    if (!app.ai_models_fetched) start_ai_check(app);
}

// More than 10 s since the last check ended (a time after now counts as no time); written
// without a difference of the two, which overflows for the earliest representable time.
bool check_due(const App& app) { return app.last_ai_check < std::chrono::steady_clock::now() - kCheckSpacing; }

// The lines of the running download. Its closing line (told by its kind, whatever its text)
// ends it: the receiver is dropped and the model list fetched again.
void take_pull_lines(App& app, Context& ctx) {
    if (!app.pull_receiver) return;
    bool took = false, ended = false;
    while (std::optional<ai::PullLine> line = app.pull_receiver->try_recv()) {
        took = true;
        app.pull_status = std::move(line->text);
        if (line->closing) {
            ended = true;
            break;
        }
    }
    // A download thread gone without its closing line ends the download all the same.
    if (!ended && app.pull_receiver->disconnected()) ended = true;
    if (ended) {
        app.pull_receiver.reset();
        app.ai_pull_text.reset();
        app.ai_models_fetched = false;
        if (!app.ai_check_receiver) start_ai_check(app);
    }
    if (took || ended) ctx.request_repaint();
}

// Console messages first: a request's last message comes before its answer.
void take_worker_messages(App& app, Context& ctx) {
    if (!app.ai_link) return;
    std::vector<ai::AiConsoleEntry> messages;
    while (std::optional<ai::AiConsoleEntry> m = app.ai_link->console.try_recv()) messages.push_back(std::move(*m));
    std::vector<ai::AiResult> results;
    while (std::optional<ai::AiResult> r = app.ai_link->results.try_recv()) results.push_back(std::move(*r));
    for (ai::AiConsoleEntry& m : messages) take_ai_console_message(app, std::move(m));
    for (ai::AiResult& r : results) take_ai_result(app, std::move(r));
    // While requests are outstanding the frame's schedule repaints at its own pace.
    if (!messages.empty() || !results.empty()) ctx.request_repaint();
}

}  // namespace

void poll_ai(App& app, Context& ctx) {
    take_check_answer(app, ctx);
    if (!app.ai_check_receiver && check_due(app)) start_ai_check(app);
    take_pull_lines(app, ctx);
    take_worker_messages(app, ctx);
    send_waiting_ai_requests(app);
}

}  // namespace app
