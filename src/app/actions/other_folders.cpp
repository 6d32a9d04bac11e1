/*
 * Runs catalogue and late-change writes one after another on a detached thread and brings their
 * results back to the application. queue() appends a closure and starts a thread only when none is
 * at work; write_queue() runs the closures outside the lock, stores each result and wakes the
 * frame loop. take_other_folder_results() then merges the results into App, which the closures
 * themselves never touch. The shared state is guarded by its mutex `m`, and waiting for the writes
 * to end does not take their results in.
 */
#include "app/actions/other_folders.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "app/actions/file_jobs.hpp"
#include "app/app.hpp"
#include "base/log.hpp"
#include "base/os_file.hpp"
#include "shell/context.hpp"
#include "transfer/job_files.hpp"
#include "transfer/rename.hpp"

namespace app {

namespace {

// What one write gave back: its errors, and for a late change, the change when it could not be
// written or its folder is the open one (identity `open_folder_id`) after all.
struct OtherFolderResult {
    LateWritten written;
    // The identity as it was when the write was queued, so the result is judged against the same
    // folder the write was, even if another has been opened since.
    std::optional<base::FileId> open_folder_id;
};

}  // namespace

struct OtherFolderWrites {
    std::mutex m;
    std::condition_variable idle;
    std::deque<std::function<OtherFolderResult()>> queued;
    std::vector<OtherFolderResult> results;
    // Changes only under `m`, together with the look at or push to `queued`.
    bool writing = false;  // a thread takes the queue
    orva::shell::Waker waker;
};

namespace {

std::shared_ptr<OtherFolderWrites>& writes_of(App& app) {
    if (!app.other_folder_writes) app.other_folder_writes = std::make_shared<OtherFolderWrites>();
    return app.other_folder_writes;
}

// Runs the queue until it is empty; each result wakes the frame loop.
void write_queue(const std::shared_ptr<OtherFolderWrites>& w) {
    for (;;) {
        std::function<OtherFolderResult()> next;
        orva::shell::Waker tell;
        {
            std::lock_guard lock(w->m);
            if (w->queued.empty()) {
                // Cleared under the same lock that found the queue empty: a concurrent queue()
                // either pushed before and is served here, or sees false and starts a new thread.
                // Split in two, a write could be left with nobody to take it.
                w->writing = false;
                w->idle.notify_all();
                return;
            }
            next = std::move(w->queued.front());
            w->queued.pop_front();
            tell = w->waker;
        }
        OtherFolderResult r;
        // A standard exception becomes an error text, so the writes behind this one still run.
        try {
            r = next();
        } catch (const std::exception& e) {
            r.written.errors.push_back(base::os::exception_text(e));
        }
        {
            // Stored before the wake, so that the woken frame finds it.
            std::lock_guard lock(w->m);
            w->results.push_back(std::move(r));
        }
        if (tell) tell.wake();
    }
}

void queue(App& app, std::function<OtherFolderResult()> write) {
    const std::shared_ptr<OtherFolderWrites>& w = writes_of(app);
    bool start = false;
    {
        std::lock_guard lock(w->m);
        if (const orva::shell::Context* ctx = orva::shell::Context::current()) w->waker = ctx->waker();
        w->queued.push_back(std::move(write));
        // The old value decides: the first call finds false and starts a thread, a second one
        // during the writing finds true and leaves its write to that thread.
        start = !std::exchange(w->writing, true);
    }
    if (!start) return;
    try {
        // The thread owns a share of the state, which therefore outlives App's own pointer if need
        // be.
        std::thread([w] { write_queue(w); }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: written here.
        write_queue(w);
    }
}

}  // namespace

void write_catalog_elsewhere(App& app, const Path& folder, std::vector<work::CatalogChange> changes,
                             CatalogWrite when) {
    queue(app, [folder, changes = std::move(changes), when] {
        OtherFolderResult r;
        // Tested when the write's turn comes, not when it is queued; a skipped write gives back no
        // error.
        if (when == CatalogWrite::unless_rename_unsettled && transfer::taken(transfer::rename_journal_path(folder)))
            return r;
        if (std::string err = work::change_catalog(folder, changes); !err.empty())
            r.written.errors.push_back((folder / work::kCatalogFileName).string() + " : " + err);
        return r;
    });
}

void write_late_elsewhere(App& app, transfer::LateChange late) {
    const std::optional<base::FileId> open_id = app.current_folder ? app.current_folder_id : std::nullopt;
    queue(app, [late = std::move(late), open_id]() mutable {
        OtherFolderResult r;
        r.open_folder_id = open_id;
        write_late_elsewhere_now(std::move(late), open_id, r.written);
        return r;
    });
}

void take_other_folder_results(App& app) {
    if (!app.other_folder_writes) return;
    std::vector<OtherFolderResult> results;
    {
        std::lock_guard lock(app.other_folder_writes->m);
        // Swapped out so that the merging below runs without the lock and does not hold up the
        // writing thread.
        results.swap(app.other_folder_writes->results);
    }
    for (OtherFolderResult& r : results) {
        const std::vector<std::string>& errors = r.written.errors;
        app.job_errors.insert(app.job_errors.end(), errors.begin(), errors.end());
        // A change not written is unsaved, as a failed save leaves one: the status bar tells it
        // until a save writes it.
        if (!r.written.unwritten.empty()) {
            app.save_failed = true;
            app.save_errors.insert(app.save_errors.end(), errors.begin(), errors.end());
        }
        take_late_written(app, r.written, r.open_folder_id);
    }
}

bool other_folder_writes_pending(const App& app) {
    if (!app.other_folder_writes) return false;
    // All three are needed. For a single write, `queued` is empty once it is popped but `writing`
    // is still true; after it ends `writing` is false but `results` holds one entry until the
    // frame takes it.
    std::lock_guard lock(app.other_folder_writes->m);
    return app.other_folder_writes->writing || !app.other_folder_writes->queued.empty() ||
           !app.other_folder_writes->results.empty();
}

// Null when nothing was ever queued, in which case wait_written returns at once.
OtherFolderDrain other_folder_drain(const App& app) { return app.other_folder_writes; }

void wait_written(const OtherFolderDrain& drain) {
    if (!drain) return;
    std::unique_lock lock(drain->m);
    // Writes queued during the wait prolong it if they arrive before the queue runs dry.
    drain->idle.wait(lock, [&] { return !drain->writing && drain->queued.empty(); });
}

void wait_other_folder_writes(App& app) {
    wait_written(other_folder_drain(app));
    take_other_folder_results(app);
}

}  // namespace app
