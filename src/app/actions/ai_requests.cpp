/*
 * Sends AI requests to the worker and parks in `ai_waiting` those whose photo has no image large
 * enough yet. A parked request keeps its id and its open console row, and
 * `send_waiting_ai_requests` tries it again on each call until it is sent, fails or is cancelled.
 * Requests the worker accepted are recorded in `ai_sent_photos` by id, as pairs of path text and
 * current path, which renames keep up to date for the answer. Server checks run apart from this,
 * each on a detached thread that answers through its own channel.
 */
#include "app/actions/ai_requests.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include "ai/image_encoding.hpp"
#include "ai/ollama_client.hpp"
#include "ai/tasks.hpp"
#include "app/actions/ai_intake.hpp"
#include "app/app.hpp"
#include "app/frame/steps.hpp"
#include "base/log.hpp"
#include "base/os_file.hpp"
#include "i18n.hpp"
#include "work/request_jobs.hpp"

namespace app {
namespace {

// What a worker thread calls after posting an answer: the run loop draws the next frame.
std::function<void()> run_loop_waker() {
    // Fetched here, in the caller's thread, and copied into the callback. Without a current
    // context the waker stays empty and the callback does nothing.
    orva::shell::Waker waker;
    if (const orva::shell::Context* ctx = orva::shell::Context::current()) waker = ctx->waker();
    return [waker] {
        if (waker) waker.wake();
    };
}

// The image the request can be sent with: the full decoded preview, else the small copy when
// it is not smaller than the resolution asked for.
const decoder::PixelImage* image_for_ai(const App& app, const Path& photo) {
    // The full preview is taken whatever its size, and the map may hold an empty pointer. The
    // result points into the app's image maps, so use it before they change.
    if (auto it = app.base_images.find(photo); it != app.base_images.end() && it->second) return it->second.get();
    if (auto it = app.small_base_images.find(photo); it != app.small_base_images.end() && it->second) {
        const decoder::PixelImage& small = *it->second;
        // The long edge decides: for a resolution of 1024, a small copy of 1024×683 will do and
        // one of 800×600 won't.
        if (std::max(small.width, small.height) >= app.ai_resolution) return &small;
    }
    return nullptr;
}

// Has the photo's full preview decoded again unless that is under way.
void ask_for_full_image(App& app, const Path& photo) {
    // Waiting requests come through here again on every pass, so a decode under way must not be
    // queued twice. The last branch spawns its job directly and therefore sets the pending mark
    // itself.
    if (app.preview_pending.contains(photo)) return;
    if (!app.preview_cache.contains(photo)) {
        request_preview(app, photo);
    } else if (!app.small_base_images.contains(photo)) {
        request_small_base(app, photo);
    } else {
        // Its texture and small copy are kept, its full image no longer.
        app.preview_pending.insert(photo);
        work::spawn_preview_job(app.preview_channel.tx, photo, app.preview_loader);
    }
}

std::string name_of(const Path& photo) { return ai::console_name_of(base::os::name_bytes(photo)); }

// The caller brings the id, so a request that waited is sent under the id its console row already
// has. The image is encoded here, before the job is handed over.
void send_single(App& app, ai::AiRequestId id, const Path& photo, ai::AiTask task, const decoder::PixelImage& image) {
    ai::AiJob job{id, ai::AiSingleJob{base::os::name_bytes(photo), ai::encode_image_for_ai(image, app.ai_resolution), task,
                                      app.ai_model}};
    if (ai::submit_ai_job(*app.ai_link, std::move(job))) {
        // Recorded once the worker has accepted the job, so a refused one leaves no record that no
        // answer would ever remove.
        app.ai_sent_photos[id] = {{base::os::name_bytes(photo), photo}};
        return;
    }
    add_ai_console_note(app, id, name_of(photo),
                        orva::tr("Le service IA s'est arrêté : la demande n'est pas envoyée.",
                                 "The AI worker has stopped: the request was not sent."));
}

}  // namespace

void submit_to_ai(App& app, Path photo, ai::AiTask task) {
    if (!app.ai_link || app.ai_model.empty()) return;
    // Drawn before it is known whether the request can go at once, since the waiting row and the
    // later job must share it.
    const ai::AiRequestId id = app.ai_link->new_id();
    app.show_ai_console = true;
    if (const decoder::PixelImage* image = image_for_ai(app, photo)) {
        send_single(app, id, photo, task, *image);
        return;
    }
    // The worker hasn't heard of this request yet, so its row is opened here; the worker's first
    // message finds it by id and carries on in it.
    ai::AiConsoleEntry row;
    row.id = id;
    row.time = ai::console_time_text(std::chrono::system_clock::now());
    row.name = name_of(photo);
    row.prompt = std::string(ai::task_settings(task).prompt);
    row.response = orva::tr("En attente de l'aperçu de la photo…", "Waiting for the photo's preview…");
    row.streaming = true;
    take_ai_console_message(app, std::move(row));
    app.ai_waiting.push_back(AiWaitingRequest{id, photo, task});
    ask_for_full_image(app, photo);
}

void submit_burst_to_ai(App& app, std::vector<Path> members) {
    if (!app.ai_link || app.ai_model.empty() || members.empty()) return;
    ai::AiBurstJob burst;
    burst.model = app.ai_model;
    burst.max_edge = app.ai_resolution;
    std::vector<std::pair<std::string, Path>> sent;
    for (Path& p : members) {
        // The text is made before `p` is moved away on the next line. Each member is recorded,
        // including those beyond the number the worker will look at.
        burst.paths.push_back(base::os::name_bytes(p));
        sent.emplace_back(burst.paths.back(), std::move(p));
    }
    // Taken before `burst` is moved into the job. The count is capped, so a burst of 14 is named
    // for the ten photos that take part.
    const std::string name = ai::burst_name(std::min(burst.paths.size(), ai::kMaxBurstPhotos));
    app.show_ai_console = true;
    if (const std::optional<ai::AiRequestId> id = ai::submit_ai_job(*app.ai_link, ai::AiJob{0, std::move(burst)})) {
        app.ai_sent_photos[*id] = std::move(sent);
        return;
    }
    // No id came back, so 0 gives the note a row of its own.
    add_ai_console_note(app, 0, name,
                        orva::tr("Le service IA s'est arrêté : la demande n'est pas envoyée.",
                                 "The AI worker has stopped: the request was not sent."));
}

void request_ai_check(App& app) {
    app.ollama_status = ai::OllamaStatus::Checking;
    // Clearing this makes the check ask for the model list again, not just whether the server
    // runs.
    app.ai_models_fetched = false;
    start_ai_check(app);
}

// Stops the running job if there is one, and otherwise drops the waiting requests; a single call
// doesn't do both.
void cancel_ai_job(App& app) {
    if (app.ai_link) {
        if (const std::optional<ai::AiRequestId> running = app.ai_link->cancel->running()) {
            // Cancelling by id matters because the job may end between the two calls: the id then
            // no longer matches, and the next job isn't hit.
            app.ai_link->cancel->cancel(*running);
            return;
        }
    }
    for (const AiWaitingRequest& w : std::exchange(app.ai_waiting, {}))
        add_ai_console_note(app, w.id, name_of(w.photo), orva::tr("Annulé.", "Cancelled."));
}

// Each photo follows at most one move of the list. With the moves A to B and B to A, a photo at A
// ends at B instead of being sent back to A. The text as sent stays untouched, because the answer
// is matched by it.
void rename_ai_requests(App& app, const std::vector<std::pair<Path, Path>>& moves) {
    const auto follow = [&](Path& photo) {
        for (const auto& [from, to] : moves) {
            if (photo == from) {
                photo = to;
                return;
            }
        }
    };
    for (auto& [id, photos] : app.ai_sent_photos)
        for (auto& [as_sent, now] : photos) follow(now);
    for (AiWaitingRequest& w : app.ai_waiting) follow(w.photo);
}

void start_ai_check(App& app) {
    auto [tx, rx] = base::channel<AiCheckAnswer>(run_loop_waker());
    // Read before the thread starts; the thread works on copies and doesn't touch `App`.
    const bool with_models = !app.ai_models_fetched;
    const ai::OllamaClient client(app.ollama_endpoint, app.ollama_timeouts);
    try {
        std::thread([client, tx = std::move(tx), with_models] {
            try {
                AiCheckAnswer answer;
                answer.running = client.server_running();
                if (answer.running && with_models) answer.models = client.list_models().models;
                tx.send(std::move(answer));
            } catch (...) {
                // The channel closes without an answer: the check counts as failed.
                base::log_current_exception("checking the AI server");
            }
        }).detach();
    } catch (...) {
        // With no thread to answer, the check is settled here: the old receiver goes, the server
        // counts as not running and the time of the check is noted.
        base::log_current_exception("starting an AI server check");
        app.ai_check_receiver.reset();
        app.ollama_status = ai::OllamaStatus::NotRunning;
        app.last_ai_check = std::chrono::steady_clock::now();
        return;
    }
    // Replaces the receiver of an earlier check, whose late answer can then no longer be taken for
    // this one's.
    app.ai_check_receiver = std::move(rx);
}

void send_waiting_ai_requests(App& app) {
    if (app.ai_waiting.empty() || !app.ai_link) return;
    std::vector<AiWaitingRequest> still;
    // The list is emptied first and what must go on waiting is put back at the end, in the same
    // order. Nothing called in the loop may add to `ai_waiting`, as that last assignment would
    // overwrite it.
    for (AiWaitingRequest& w : std::exchange(app.ai_waiting, {})) {
        if (!photo_in_folder(app, w.photo)) {
            add_ai_console_note(app, w.id, name_of(w.photo),
                                orva::tr("Demande abandonnée : la photo n'est plus dans le dossier.",
                                         "Request dropped: the photo is no longer in the folder."));
        } else if (const decoder::PixelImage* image = image_for_ai(app, w.photo)) {
            // The model was set when the request was made but may have been cleared while it
            // waited.
            if (app.ai_model.empty())
                add_ai_console_note(app, w.id, name_of(w.photo),
                                    orva::tr("Aucun modèle choisi : la demande n'est pas envoyée.",
                                             "No model chosen: the request was not sent."));
            else
                send_single(app, w.id, w.photo, w.task, *image);
        } else if (auto failed = app.preview_failures.find(w.photo);
                   failed != app.preview_failures.end() && !app.preview_pending.contains(w.photo)) {
            // An earlier failure doesn't count while a new decode is pending; the request then
            // waits for that one's outcome.
            add_ai_console_note(app, w.id, name_of(w.photo),
                                std::string(orva::tr("Aperçu illisible : ", "Preview unreadable: ")) +
                                    failed->second.error);
        } else {
            ask_for_full_image(app, w.photo);
            still.push_back(std::move(w));
        }
    }
    app.ai_waiting = std::move(still);
}

}  // namespace app
