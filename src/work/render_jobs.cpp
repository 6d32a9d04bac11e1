/*
 * Each job body gets an image, by decoding or from a shared preview, applies develop values to it
 * and sends the outcome through a channel sender. Expected decode errors and thrown exceptions
 * both end in the `error` field of the same message type, so no exception from the work leaves a
 * body. The spawn functions only move their arguments into a closure and queue it through
 * `run_on_pool`. Bodies move `path` late, because the catch blocks still need it.
 */
#include "work/render_jobs.hpp"

#include <exception>
#include <string>
#include <utility>
#include <variant>

#include "base/language.hpp"
#include "base/log.hpp"
#include "base/os_file.hpp"
#include "decoder/auto_tone.hpp"
#include "decoder/decode.hpp"
#include "decoder/develop.hpp"
#include "work/pool.hpp"

namespace work {

namespace {

// Must be called from inside a catch block: the bare `throw` rethrows the exception being handled,
// and with none active it would end the process.
std::string current_error_text() {
    try {
        throw;
    } catch (const std::exception& e) {
        return base::os::exception_text(e);
    } catch (...) {
        return base::tr("erreur inconnue", "unknown error");
    }
}

// Sends without letting anything escape the job: a message that cannot be queued is lost, as
// one whose receiver is gone.
template <class Message>
void send_quietly(const base::Sender<Message>& tx, Message message) {
    try {
        tx.send(std::move(message));
    } catch (...) {
        base::log_current_exception("a pipeline job could not send its answer");
    }
}

// Echoes `path`, `params` and `lo` as a successful answer does; `image` stays default-built, so
// `error` is what tells the two apart.
void send_render_failure(const base::Sender<AdjustedPreview>& tx, std::filesystem::path path,
                         const model::AdjustParams& params, bool lo, std::string error) {
    AdjustedPreview out;
    out.path = std::move(path);
    out.params = params;
    out.lo = lo;
    out.error = std::move(error);
    send_quietly(tx, std::move(out));
}

// Queues a job on the shared pool. The pool keeps its functions const, so the job's inputs are
// moved out of a holder when it runs: a job lets go of what it owns as soon as it is done with it.
template <class Job>
void run_on_pool(Job job) {
    // `spawn` calls its job as const, while the closures given here are mutable. A const
    // shared_ptr still gives write access to what it points to, which lets the job be moved out.
    auto holder = std::make_shared<Job>(std::move(job));
    spawn([holder] {
        // Leaves the holder with a moved-from job, so a queued closure can run only once.
        Job run = std::move(*holder);
        run();
    });
}

}  // namespace

void render_job(base::Sender<AdjustedPreview> tx, std::filesystem::path path, model::AdjustParams params, bool lo) {
    try {
        decoder::ImageResult decoded = decoder::load_preview(path);
        if (auto* error = std::get_if<std::string>(&decoded)) {
            send_render_failure(tx, std::move(path), params, lo, std::move(*error));
            return;
        }
        AdjustedPreview out;
        out.image = decoder::apply_adjustments(std::get<decoder::PixelImage>(decoded), params);
        // Moved only after the decode and the render: an exception from either still finds the
        // path whole for the failure message.
        out.path = std::move(path);
        out.params = params;
        out.lo = lo;
        send_quietly(tx, std::move(out));
    } catch (...) {
        send_render_failure(tx, std::move(path), params, lo, current_error_text());
    }
}

void rerender_job(base::Sender<AdjustedPreview> tx, std::filesystem::path path,
                  std::shared_ptr<const decoder::PixelImage> preview, model::AdjustParams params, bool lo) {
    try {
        // A null preview is answered as an error; there is no fallback to decoding as in
        // `auto_tone_job`.
        if (!preview) {
            send_render_failure(tx, std::move(path), params, lo, "no decoded preview to render");
            return;
        }
        AdjustedPreview out;
        out.image = decoder::apply_adjustments(*preview, params);
        preview.reset();
        out.path = std::move(path);
        out.params = params;
        out.lo = lo;
        send_quietly(tx, std::move(out));
    } catch (...) {
        // An exception from the render skips the release above, so the share is dropped here too
        // before the answer goes out.
        preview.reset();
        send_render_failure(tx, std::move(path), params, lo, current_error_text());
    }
}

void auto_tone_job(base::Sender<AutoPreview> tx, std::filesystem::path path,
                   std::shared_ptr<const decoder::PixelImage> preview) {
    try {
        decoder::PixelImage base;
        if (preview) {
            // The shared image is const and may have other holders, so it is copied; the share is
            // then released before the slower work begins.
            base = *preview;
            preview.reset();
        } else {
            decoder::ImageResult decoded = decoder::load_preview(path);
            if (auto* error = std::get_if<std::string>(&decoded)) {
                AutoPreview out;
                out.path = std::move(path);
                out.error = std::move(*error);
                send_quietly(tx, std::move(out));
                return;
            }
            // The decoded image belongs to this job alone, so it is moved out of the variant
            // without copying pixels.
            base = std::move(std::get<decoder::PixelImage>(decoded));
        }
        AutoPreview out;
        out.params = decoder::auto_tone_params(base);
        // Uses the values just stored in `out`, so the image and the parameters sent together
        // match.
        out.image = decoder::apply_adjustments(base, out.params);
        out.path = std::move(path);
        send_quietly(tx, std::move(out));
    } catch (...) {
        preview.reset();
        AutoPreview out;
        out.path = std::move(path);
        out.error = current_error_text();
        send_quietly(tx, std::move(out));
    }
}

void spawn_render_job(base::Sender<AdjustedPreview> tx, std::filesystem::path path, model::AdjustParams params,
                      bool lo) {
    // `mutable` lets the body move the captures on; without it they would be const and `std::move`
    // would copy them.
    run_on_pool([tx = std::move(tx), path = std::move(path), params, lo]() mutable {
        render_job(std::move(tx), std::move(path), params, lo);
    });
}

void spawn_rerender_job(base::Sender<AdjustedPreview> tx, std::filesystem::path path,
                        std::shared_ptr<const decoder::PixelImage> preview, model::AdjustParams params, bool lo) {
    run_on_pool([tx = std::move(tx), path = std::move(path), preview = std::move(preview), params, lo]() mutable {
        rerender_job(std::move(tx), std::move(path), std::move(preview), params, lo);
    });
}

void spawn_auto_tone_job(base::Sender<AutoPreview> tx, std::filesystem::path path,
                         std::shared_ptr<const decoder::PixelImage> preview) {
    run_on_pool([tx = std::move(tx), path = std::move(path), preview = std::move(preview)]() mutable {
        auto_tone_job(std::move(tx), std::move(path), std::move(preview));
    });
}

}  // namespace work
