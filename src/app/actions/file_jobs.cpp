#include "app/actions/file_jobs.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <functional>
#include <thread>
#include <utility>

#include "app/app.hpp"
#include "app/frame/steps.hpp"
#include "base/log.hpp"
#include "i18n.hpp"

namespace app {

namespace {

// Without asking the file system (the worker compares the folders' identities and refuses
// each photo of a move into its own folder written another way).
bool same_folder(const Path& a, const Path& b) { return a.lexically_normal() == b.lexically_normal(); }

}  // namespace

std::pair<base::Sender<transfer::JobProgress>, base::Receiver<transfer::JobProgress>> waking_progress_channel() {
    orva::shell::Waker waker;
    if (const orva::shell::Context* ctx = orva::shell::Context::current()) waker = ctx->waker();
    return base::channel<transfer::JobProgress>([waker] {
        if (waker) waker.wake();
    });
}

transfer::RunningJob start_transfer(transfer::TransferMode mode, std::vector<transfer::TransferItem> items,
                                    Path dest_dir, bool include_sidecars, std::uint32_t max_long_edge,
                                    std::uint8_t quality, transfer::PlaceOptions place,
                                    std::optional<base::FileId> open_folder) {
    auto [tx, rx] = waking_progress_channel();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    transfer::TransferJob job;
    job.progress = std::move(tx);
    job.items = std::move(items);
    job.dest_dir = std::move(dest_dir);
    job.cancel = cancel;
    job.max_long_edge = max_long_edge;
    job.quality = quality;
    job.include_sidecars = include_sidecars;
    job.mode = mode;
    job.open_folder = open_folder;
    const Path written = job.dest_dir;
    job.place = std::move(place);
    start_job_thread([job = std::move(job)]() mutable { transfer::transfer_worker(std::move(job)); });
    return transfer::RunningJob{std::move(rx), std::move(cancel), mode, written};
}

void start_job_thread(std::function<void()> body) {
    try {
        std::thread([body = std::move(body)] {
            try {
                body();
            } catch (...) {
                // The channel closes with the job: the intake ends it without a final record.
                base::log_current_exception("running a file job");
            }
        }).detach();
    } catch (...) {
        base::log_current_exception("starting a file job");
        std::abort();
    }
}

std::optional<std::string> start_file_job(App& app, transfer::TransferMode mode, const std::vector<ScopeItem>& scope,
                                          const Path& dest_dir, bool include_sidecars, std::uint32_t max_long_edge,
                                          std::uint8_t quality) {
    if (app.file_job) return std::string(orva::tr("Une tâche est déjà en cours", "A job is already running"));
    const bool into_open = app.current_folder && same_folder(*app.current_folder, dest_dir);
    if (mode == transfer::TransferMode::Move && into_open) {
        std::string why = orva::tr("Déplacement refusé : la destination est le dossier ouvert",
                                   "Move refused: the destination is the open folder");
        app.job_errors = {why};
        return why;
    }
    app.job_done = 0;
    app.job_total = scope.size();
    app.job_file_name.clear();
    app.job_errors.clear();
    std::vector<transfer::TransferItem> items;
    items.reserve(scope.size());
    for (const ScopeItem& s : scope) items.push_back({s.path, s.entry});
    transfer::PlaceOptions place;
    place.cache_base = app.thumbnail_cache_base;
    app.open_refused.reset();
    app.file_job = start_transfer(mode, std::move(items), dest_dir, include_sidecars, max_long_edge, quality,
                                  std::move(place), app.current_folder_id);
    return std::nullopt;
}

std::optional<std::string> refuse_open_during_job(const App& app, const Path& folder) {
    if (!app.file_job) return std::nullopt;
    const transfer::TransferMode mode = app.file_job->mode;
    if (mode != transfer::TransferMode::Copy && mode != transfer::TransferMode::Move) return std::nullopt;
    if (!base::same_file(base::file_id(folder), base::file_id(app.file_job->dest_dir))) return std::nullopt;
    return std::string(orva::tr("Ouverture refusée : une copie ou un déplacement écrit dans ce dossier ; "
                                "ouvrez-le à la fin de la tâche",
                                "Opening refused: a copy or move is writing into this folder; "
                                "open it once the job has ended"));
}

bool end_file_job_for_quit(App& app, std::chrono::milliseconds limit) {
    if (!app.file_job) return true;
    if (app.file_job->cancel) app.file_job->cancel->store(true);
    const bool open_after = std::exchange(app.open_after_ingest, false);
    // A rename is waited for until its final record, which comes once every photo, sidecar and
    // entry agree: saving before would write the values under names the files no longer have.
    const bool rename = app.file_job->mode == transfer::TransferMode::Rename;
    const auto deadline = std::chrono::steady_clock::now() + (rename ? std::max<std::chrono::milliseconds>(limit, kQuitRenameWait) : limit);
    for (;;) {
        take_file_job_records(app);
        if (!app.file_job || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    app.open_after_ingest = open_after;
    const bool ended = !app.file_job;
    if (!ended) base::log_warning("quitting: the file job did not end in time");
    // A rename that never ended keeps its slot, so that the last save holds back: the folder's
    // next opening finishes it from its journal.
    if (!rename) app.file_job.reset();
    return ended;
}

}  // namespace app
