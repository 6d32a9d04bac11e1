// The start of an ingest from the application state.
#include "app/actions/ingest.hpp"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "app/actions/file_jobs.hpp"
#include "app/app.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "ingest/ingest_worker.hpp"

namespace app {

// The backup folder counts only while the backup is on, so with it off a missing folder blocks
// nothing. start_ingest relies on the destination test here when it dereferences
// `ingest_destination`.
bool can_start_ingest(const App& app) {
    return !app.file_job && !app.source_files.empty() && !app.scan_running && app.ingest_destination &&
           (!app.ingest_backup || app.ingest_backup_folder);
}

bool start_ingest(App& app) {
    if (!can_start_ingest(app)) return false;
    begin_job_report(app, transfer::TransferMode::Ingest, app.source_files.size());
    app.job_done = 0;
    app.job_total = app.source_files.size();
    app.job_file_name.clear();
    app.job_errors.clear();
    app.last_ingest_folder.reset();

    auto [tx, rx] = waking_progress_channel();
    // One flag with two owners: the job gets a copy of the pointer and `file_job` the other, so a
    // cancel set through `file_job` reaches the job already handed to the worker.
    auto cancel = std::make_shared<std::atomic<bool>>(false);

    ingest::IngestJob job;
    job.progress = std::move(tx);
    job.files = app.source_files;
    job.dest_root = *app.ingest_destination;
    job.subfolder_pattern = std::string(base::trim_unicode_space(app.ingest_subfolder_pattern));
    job.name_pattern = std::string(base::trim_unicode_space(app.ingest_name_pattern));
    // With the backup off, `backup_root` keeps its default even if a folder is still chosen.
    if (app.ingest_backup) job.backup_root = app.ingest_backup_folder;
    job.seq_start = app.ingest_seq_start;
    job.cancel = cancel;
    job.place.cache_base = app.thumbnail_cache_base;
    try {
        ingest::start(std::move(job));
    } catch (...) {
        // No thread for the job: the program cannot go on safely.
        base::log_current_exception("starting the ingest");
        std::abort();
    }

    // Set only once the worker has started; from here can_start_ingest returns false, which keeps
    // a second job from starting.
    app.file_job = transfer::RunningJob{std::move(rx), std::move(cancel), transfer::TransferMode::Ingest};
    return true;
}

}  // namespace app
