/*
 * Runs a model download on a detached thread that reports through a channel, while `App` keeps the
 * receiver, a shared cancel flag and the model's name. A set `ai_pull_text` is what counts as a
 * running download, both for refusing a second one and for cancelling.
 */
#include "app/actions/ai_pull.hpp"

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

#include "ai/pull.hpp"
#include "app/app.hpp"
#include "base/log.hpp"
#include "i18n.hpp"
#include "shell/context.hpp"

namespace app {

namespace {

// Every line sent wakes the UI thread's loop, so progress shows without user input.
std::pair<base::Sender<ai::PullLine>, base::Receiver<ai::PullLine>> waking_line_channel() {
    orva::shell::Waker waker;
    if (const orva::shell::Context* ctx = orva::shell::Context::current()) waker = ctx->waker();
    return base::channel<ai::PullLine>([waker] {
        if (waker) waker.wake();
    });
}

}  // namespace

bool start_model_pull(App& app, std::string name) {
    if (app.ai_pull_text || !ai::is_valid_model_name(name)) return false;
    auto [tx, rx] = waking_line_channel();
    // Shared ownership keeps the flag alive for the detached thread even after `App` lets go of
    // its own copy.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    ai::OllamaClient client(app.ollama_endpoint, app.ollama_timeouts);
    try {
        std::thread([client = std::move(client), name, tx = std::move(tx), cancel] {
            // An exception leaving a thread's function would end the program, so it becomes a last
            // line on the channel instead.
            try {
                ai::pull_model_worker(client, name, tx, cancel.get());
            } catch (...) {
                base::log_current_exception("downloading a model");
                tx.send(ai::PullLine{std::string(ai::kPullStreamError), true});
            }
        }).detach();
    } catch (...) {
        base::log_current_exception("starting a model download");
        return false;
    }
    // Set after the thread has started, so a failed start leaves the app's state as it was.
    app.pull_receiver = std::move(rx);
    app.pull_cancel = std::move(cancel);
    app.ai_pull_text = std::move(name);
    app.pull_status = orva::tr("Démarrage…", "Starting…");
    return true;
}

void cancel_model_pull(App& app) {
    if (app.ai_pull_text && app.pull_cancel) app.pull_cancel->store(true);
}

}  // namespace app
