// Opening a folder (listing, catalogue, sidecars, workers) and saving what is unsaved of it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/actions/file_jobs.hpp"
#include "app/actions/folder.hpp"
#include "app/actions/other_folders.hpp"
#include "app/actions/rename.hpp"
#include "app/app.hpp"
#include "app/core/crash_log.hpp"
#include "app/frame/steps.hpp"
#include "base/file_name_text.hpp"
#include "base/language.hpp"
#include "base/log.hpp"
#include "base/os_file.hpp"
#include "i18n.hpp"
#include "shell/context.hpp"
#include "transfer/live_values.hpp"
#include "transfer/move_journal.hpp"
#include "transfer/rename.hpp"
#include "transfer/rename_catalog.hpp"
#include "work/catalog.hpp"
#include "work/decode_threads.hpp"
#include "work/info_loader.hpp"
#include "work/listing.hpp"
#include "xmp/sidecar.hpp"

namespace app {

namespace {

// The autosave writes at most this often while changes keep coming.
constexpr auto kAutosaveSpacing = std::chrono::milliseconds(500);

// The photo path without its extension: two photos share a sidecar path (the photo path with
// its extension replaced) exactly when these are the same.
using PathView = std::basic_string_view<Path::value_type>;
#ifdef _WIN32
constexpr PathView kSeparators = L"/\\";
#else
constexpr PathView kSeparators = "/";
#endif

PathView sidecar_key(const Path& photo) {
    const PathView text(photo.native());
    const std::size_t slash = text.find_last_of(kSeparators);
    const PathView name = slash == PathView::npos ? text : text.substr(slash + 1);
    if ((name.size() == 1 && name[0] == '.') || (name.size() == 2 && name[0] == '.' && name[1] == '.')) return text;
    const std::size_t dot = name.rfind('.');
    if (dot == PathView::npos || dot == 0) return text;
    return text.substr(0, text.size() - (name.size() - dot));
}

// Positions in `photos`, in list order, of the changed photos and of every photo that shares a
// sidecar path with one of them. A changed photo that is no longer listed has none.
std::vector<std::size_t> photos_to_plan(const std::vector<Path>& photos, const base::PathSet& changed) {
    std::unordered_multimap<PathView, std::size_t> by_key;
    by_key.reserve(photos.size());
    for (std::size_t i = 0; i < photos.size(); ++i) by_key.emplace(sidecar_key(photos[i]), i);
    std::vector<std::size_t> out;
    for (const Path& photo : changed) {
        auto [first, last] = by_key.equal_range(sidecar_key(photo));
        bool listed = false;
        for (auto it = first; it != last; ++it) {
            out.push_back(it->second);
            listed = listed || photos[it->second] == photo;
        }
        // The same path written another way ("a//b.jpg"): found by comparing paths.
        if (!listed)
            for (std::size_t i = 0; i < photos.size(); ++i)
                if (photos[i] == photo) {
                    for (auto [it, end] = by_key.equal_range(sidecar_key(photos[i])); it != end; ++it)
                        out.push_back(it->second);
                    break;
                }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace

std::string sidecar_failure_reason(const xmp::SidecarFailure& failure) {
    switch (failure.kind) {
        case xmp::SidecarFailure::Kind::ReadOnly:
            return orva::tr("fichier en lecture seule, laissé tel quel", "read-only file, left as it is");
        case xmp::SidecarFailure::Kind::Unreadable:
            return orva::tr("fichier d'un autre programme illisible (XMP invalide ou trop grand), laissé tel quel",
                      "another program's file that cannot be read (invalid or too large XMP), left as it is");
        case xmp::SidecarFailure::Kind::System: break;
    }
    return failure.detail;
}


void App::mark_sidecar_dirty(const Path& photo) {
    sidecars_dirty = true;
    sidecar_dirty_photos.insert(photo);
    // A copy or move may not have reached the photo yet: it takes the photo as it is now.
    publish_change(*this, photo);
}

void App::mark_catalog_dirty() {
    catalog_dirty = true;
    counts.reset();
    ++scope_changes;
}

std::optional<Instant> App::autosave_after(bool slider_down) const {
    // A save being written: its end wakes the frame that takes it in and plans the next one.
    if (background_save) return std::nullopt;
    if (!catalog_dirty && !sidecars_dirty && unwritten_late.empty()) return std::nullopt;
    // A rename's end saves under the new names; nothing is saved while it runs.
    if (file_job && file_job->mode == transfer::TransferMode::Rename) return std::nullopt;
    if (save_failed) return last_save + save_retry_wait;
    if (catalog_dirty) return last_save + kAutosaveSpacing;
    // Develop values live only in the sidecars: once they have rested (no change for 500 ms,
    // no slider held), they are saved on their own rather than waiting for another change.
    if (slider_down) return std::nullopt;
    return std::max(last_save, last_develop_change) + kAutosaveSpacing;
}

bool App::autosave_due(Instant now) const {
    const std::optional<Instant> after = autosave_after(slider_held);
    return after && now > *after;
}

void schedule_autosave(App& app, orva::shell::Context& ctx) {
    // The slider state of this frame: the next frame starts from it.
    const std::optional<Instant> after = app.autosave_after(app.slider_dragging);
    if (!after) return;
    using std::chrono::milliseconds;
    const auto wait = std::chrono::ceil<milliseconds>(*after - std::chrono::steady_clock::now());
    // The autosave wants more than its spacing: the frame comes a millisecond after it.
    ctx.request_repaint_after(std::max(wait, milliseconds(0)) + milliseconds(1));
}

// What one save writes, taken from the folder's state on the UI thread (`take_save_work`),
// written on any thread (`write_save`), its outcome given back on the UI thread
// (`give_save_outcome`). What it takes is no longer marked unsaved meanwhile; a change made
// after it was taken is marked again and goes with the next save.
struct SaveWork {
    Path folder;
    // The catalogue's entries, when the catalogue is to be written.
    std::optional<base::SharedPathMap<model::ImageMeta>> catalog;
    // Whether it is a save of the open folder (else it writes only `late_elsewhere`).
    bool of_folder = true;
    // Changes kept for photos of other folders, written again (`open_folder_id`: the open one's).
    std::vector<transfer::LateChange> late_elsewhere;
    std::optional<base::FileId> open_folder_id;
    // The journals that go once the catalogue is written.
    bool finish_rename_journal = false;
    bool finish_moved_out = false;
    std::vector<xmp::SidecarPlan> sidecars;
    // For each sidecar plan, its changed photos: still unsaved when the plan fails.
    std::vector<std::vector<Path>> changed_photos;
    // Failures met while it was taken, told with its own.
    std::vector<std::string> errors;
};

struct SaveOutcome {
    bool catalog_failed = false;
    std::vector<std::string> errors;
    base::PathSet still_dirty;
    // Of `late_elsewhere`: what could still not be written, and what is the open folder's after all
    // (its errors are in `errors`).
    LateWritten late;
};

// A save written in the background: the frame's autosave writes there, so that the UI thread
// calls no file system while a folder is shown. A thread of its own writes it (the pool would do,
// but a process forked to be killed in the tests has none of the pool's threads); whoever takes
// its outcome waits for `done`. The thread holds the record while it runs and is never joined:
// the end of a thread that wrote a large catalogue gives its memory back to the system, which
// takes tens of milliseconds the frame need not wait for.
struct BackgroundSave {
    SaveWork work;
    SaveOutcome outcome;
    orva::shell::Waker waker;  // told once it is written
    std::atomic<bool> done{false};
    // Writes it on the calling thread, then tells the UI thread.
    void run();
    void wait() { done.wait(false, std::memory_order_acquire); }
};

namespace {

// Takes what is unsaved of the open folder; none when nothing is to be written.
std::optional<SaveWork> take_save_work(App& app, bool folder_left = false) {
    if (!app.catalog_dirty && !app.sidecars_dirty && app.unwritten_late.empty()) return std::nullopt;
    // While a rename runs, photos and sidecars change names under their paths: a sidecar written
    // now could land on another photo's. The job's end saves under the new names.
    if (app.file_job && app.file_job->mode == transfer::TransferMode::Rename) return std::nullopt;
    app.last_save = std::chrono::steady_clock::now();
    // What a file job could not bring to its new photos goes first: into memory for the photos
    // of the open folder, which this save then writes; the others go with it, to be written by
    // its thread.
    SaveWork work;
    work.late_elsewhere = take_unwritten_late(app);
    work.open_folder_id = app.current_folder ? app.current_folder_id : std::nullopt;
    if (!app.current_folder || (!app.catalog_dirty && !app.sidecars_dirty)) {
        if (!app.current_folder) {
            app.catalog_dirty = false;
            app.sidecars_dirty = false;
            app.sidecar_dirty_photos.clear();
        }
        if (work.late_elsewhere.empty()) {
            app.save_failed = false;
            app.save_errors.clear();
            return std::nullopt;
        }
        work.of_folder = false;
        return work;
    }
    work.folder = *app.current_folder;
    const bool moving = app.file_job && app.file_job->mode == transfer::TransferMode::Move && app.file_job->live;
    // The catalogue goes with every save, the sidecars with a save that has some to write.
    {
        // (A folder being left gives its entries to the save at the end, once the sidecar plans
        // have been made from them: nothing of them is copied.)
        if (!folder_left) work.catalog = app.catalog_entries;
        app.catalog_dirty = false;
        // A rename whose own save failed: the catalogue about to be written holds its new names.
        work.finish_rename_journal = std::exchange(app.rename_journal_due, false);
        // The photos a move took out have no entry in it any more, once the move has ended.
        if (app.moved_out_due && !moving) {
            work.finish_moved_out = true;
            app.moved_out_due = false;
        }
    }
    if (app.sidecars_dirty) {
        // The changed photos, with the photos that share a sidecar path with one of them so
        // that a shared sidecar is decided from all of its photos. Changed photos no longer
        // listed (moved away, renamed) are dropped: their sidecars are not written any more.
        std::vector<xmp::SidecarSource> sources;
        // A photo a move has taken may have left already: a sidecar written under its old name
        // would be read by a later file of that name. Its change goes with it (serve_live_values).
        base::PathSet leaving;
        for (std::size_t i : photos_to_plan(app.folder_photos, app.sidecar_dirty_photos)) {
            const Path& photo = app.folder_photos[i];
            if (moving && app.file_job->live->taken(photo)) {
                if (app.sidecar_dirty_photos.contains(photo)) leaving.insert(photo);
                continue;
            }
            xmp::SidecarSource s;
            s.photo = photo;
            if (auto it = app.catalog_entries.find(photo); it != app.catalog_entries.end()) s.entry = &it->second;
            if (auto it = app.develop_values.find(photo); it != app.develop_values.end()) s.develop = &it->second;
            if (auto it = app.crops.find(photo); it != app.crops.end()) s.crop = &it->second;
            s.changed = app.sidecar_dirty_photos.count(photo) != 0;
            sources.push_back(std::move(s));
        }
        work.sidecars = xmp::plan_sidecars(sources);
        for (const xmp::SidecarPlan& plan : work.sidecars) {
            std::vector<Path>& changed = work.changed_photos.emplace_back();
            for (std::size_t i : plan.photos)
                if (sources[i].changed) changed.push_back(sources[i].photo);
        }
        app.sidecar_dirty_photos = std::move(leaving);
        app.sidecars_dirty = !app.sidecar_dirty_photos.empty();
    }
    if (folder_left) work.catalog = std::move(app.catalog_entries);
    return work;
}

// Writes the catalogue file, then the sidecars; touches nothing of the application.
SaveOutcome write_save(const SaveWork& work) {
    SaveOutcome out;
    out.errors = work.errors;
    const auto failed = [&out](const Path& file, const std::string& reason) {
        out.errors.push_back(file.string() + ": " + reason);
    };
    try {
        if (!work.late_elsewhere.empty()) {
            out.late = write_kept_late_now(work.late_elsewhere, work.open_folder_id);
            out.errors.insert(out.errors.end(), out.late.errors.begin(), out.late.errors.end());
        }
        if (work.catalog) {
            if (std::string error = work::save_catalog(work.folder, *work.catalog); error.empty()) {
                if (work.finish_rename_journal) transfer::finish_rename_journal(work.folder);
                if (work.finish_moved_out) transfer::finish_moved_out(work.folder);
            } else {
                out.catalog_failed = true;
                failed(work.folder / work::kCatalogFileName, error);
            }
        }
        for (std::size_t k = 0; k < work.sidecars.size(); ++k) {
            const xmp::SidecarPlan& plan = work.sidecars[k];
            const std::optional<xmp::SidecarFailure> failure = xmp::apply_sidecar_plan(plan);
            if (!failure) continue;
            failed(plan.sidecar, sidecar_failure_reason(*failure));
            for (const Path& photo : work.changed_photos[k]) out.still_dirty.insert(photo);
        }
    } catch (const std::exception& e) {
        // Out of memory, say: nothing of what was not written counts as saved.
        if (out.late.unwritten.empty() && out.late.for_open_folder.empty()) out.late.unwritten = work.late_elsewhere;
        out.catalog_failed = work.catalog.has_value();
        for (const auto& changed : work.changed_photos)
            for (const Path& photo : changed) out.still_dirty.insert(photo);
        failed(work.folder, base::os::exception_text(e));
    }
    return out;
}

// What could not be written is unsaved again; the failures are the status bar's.
void give_save_outcome(App& app, const SaveWork& work, SaveOutcome outcome) {
    take_late_written(app, outcome.late, work.open_folder_id);
    if (!work.of_folder) {
        app.save_failed = !outcome.errors.empty();
        app.save_errors = std::move(outcome.errors);
        return;
    }
    if (app.current_folder != work.folder) {
        // The folder was left without its save being waited for: its failures can only be told.
        for (const std::string& e : outcome.errors) base::log_warning("not saved: " + e);
        return;
    }
    if (outcome.catalog_failed) {
        app.catalog_dirty = true;
        if (work.finish_rename_journal) app.rename_journal_due = true;
        if (work.finish_moved_out) app.moved_out_due = true;
    }
    app.sidecar_dirty_photos.merge(outcome.still_dirty);
    app.sidecars_dirty = !app.sidecar_dirty_photos.empty();
    app.save_failed = !outcome.errors.empty();
    app.save_errors = std::move(outcome.errors);
    // A copy or move waiting for a photo's save stops waiting while the saves fail.
    if (app.file_job && app.file_job->live) app.file_job->live->set_saves_failing(app.save_failed);
}

// The values of a folder's photos as its memory holds them.
struct FolderValues {
    const std::vector<Path>& photos;
    const base::SharedPathMap<model::ImageMeta>& entries;
    const base::PathMap<model::AdjustParams>& develop;
    const base::PathMap<model::CropRect>& crops;

    transfer::LateChange of(const Path& photo) const {
        transfer::LateChange carried;
        if (auto e = entries.find(photo); e != entries.end()) carried.entry = e->second;
        if (auto d = develop.find(photo); d != develop.end()) carried.develop = d->second;
        if (auto c = crops.find(photo); c != crops.end()) carried.crop = c->second;
        carried.dest = photo;
        return carried;
    }

    // The photos whose values a save of `folder` that failed may have left unwritten: those
    // whose entry differs from the one its catalogue file holds (when the catalogue was not
    // written) and those whose sidecar was not.
    std::vector<Path> unlike_disk(const Path& folder, bool catalog_unsaved, const base::PathSet& sidecar_unsaved) const {
        const base::PathMap<model::ImageMeta> on_disk = catalog_unsaved ? work::load_catalog(folder) : base::PathMap<model::ImageMeta>{};
        std::vector<Path> changed;
        for (const Path& photo : photos) {
            const auto in_memory = entries.find(photo);
            const auto stored = on_disk.find(photo);
            const bool entry_differs = in_memory == entries.end()
                                           ? stored != on_disk.end() && !stored->second.is_empty()
                                           : stored == on_disk.end() ? !in_memory->second.is_empty() : !(stored->second == in_memory->second);
            if ((catalog_unsaved && entry_differs) || sidecar_unsaved.contains(photo)) changed.push_back(photo);
        }
        return changed;
    }
};

// The save of a folder left for another, written by the opening's thread before it reads the
// new folder. The folder's values go with it (the catalogue in `work`), so that the UI thread
// neither writes nor copies them, and are freed there.
struct LeftFolder {
    SaveWork work;
    std::vector<Path> photos;
    base::PathMap<model::AdjustParams> develop;
    base::PathMap<model::CropRect> crops;
};

// Writes the save of the folder left; when it fails, takes the values it may have left
// unwritten, as the UI thread does for a folder left while a job runs.
LeftFolderSaved write_left_folder(LeftFolder& left) {
    SaveOutcome outcome = write_save(left.work);
    LeftFolderSaved saved;
    // Changes for other folders' photos still unwritten (or for the folder left) stay kept.
    for (auto* kept : {&outcome.late.unwritten, &outcome.late.for_open_folder})
        for (transfer::LateChange& late : *kept) saved.carried.push_back(std::move(late));
    // (A rename's catalogue that could not be written stays for the folder's next opening, which
    // settles its journal from the catalogue as it was.)
    const bool rename_due = outcome.catalog_failed && left.work.finish_rename_journal;
    if ((outcome.catalog_failed || !outcome.still_dirty.empty()) && !rename_due) {
        static const base::SharedPathMap<model::ImageMeta> none;
        const FolderValues values{left.photos, left.work.catalog ? *left.work.catalog : none, left.develop, left.crops};
        try {
            for (const Path& photo : values.unlike_disk(left.work.folder, outcome.catalog_failed, outcome.still_dirty))
                saved.carried.push_back(values.of(photo));
        } catch (const std::exception& e) {
            outcome.errors.push_back(base::os::exception_text(e));
        }
    }
    saved.errors = std::move(outcome.errors);
    return saved;
}

// Takes in how the save of the folder left went: its failures are the status bar's, as those of
// a save the UI thread waits for, and its unwritten values are kept.
void take_left_folder_saved(App& app, LeftFolderSaved saved) {
    app.save_failed = !saved.errors.empty();
    app.save_errors = std::move(saved.errors);
    for (transfer::LateChange& carried : saved.carried) keep_unwritten_late(app, std::move(carried));
}

}  // namespace

void BackgroundSave::run() {
    outcome = write_save(work);
    // Whoever waits may let go of the record once `done` is set: nothing of it is used after.
    const orva::shell::Waker tell = waker;
    done.store(true, std::memory_order_release);
    done.notify_all();
    if (tell) tell.wake();
}

namespace {

// What is unsaved of the open folder, as a save to be written off the UI thread; none when
// nothing is to be written.
std::shared_ptr<BackgroundSave> take_background_work(App& app) {
    std::optional<SaveWork> work = take_save_work(app);
    if (!work) return nullptr;
    auto save = std::make_shared<BackgroundSave>();
    save->work = std::move(*work);
    if (const orva::shell::Context* ctx = orva::shell::Context::current()) save->waker = ctx->waker();
    return save;
}

}  // namespace

bool take_background_save(App& app, bool wait) {
    if (!app.background_save) return false;
    if (!wait && !app.background_save->done.load(std::memory_order_acquire)) return false;
    const std::shared_ptr<BackgroundSave> save = std::move(app.background_save);
    save->wait();
    give_save_outcome(app, save->work, std::move(save->outcome));
    return true;
}

bool sidecar_being_written(const App& app, const Path& sidecar) {
    if (!app.background_save) return false;
    const std::vector<xmp::SidecarPlan>& plans = app.background_save->work.sidecars;
    return std::any_of(plans.begin(), plans.end(), [&](const xmp::SidecarPlan& p) { return p.sidecar == sidecar; });
}

namespace {

// Counts down one of the background save threads: it has told the window and let go of its record.
void save_thread_ended(std::atomic<int>& running) {
    if (running.fetch_sub(1, std::memory_order_acq_rel) == 1) running.notify_all();
}

}  // namespace

void start_background_save(App& app) {
    if (app.background_save) return;
    std::shared_ptr<BackgroundSave> save = take_background_work(app);
    if (!save) return;
    std::shared_ptr<std::atomic<int>> running = app.save_threads_running;
    running->fetch_add(1, std::memory_order_relaxed);
    try {
        std::thread([save, running]() mutable {
            save->run();
            save.reset();  // the last holder frees the catalogue's copy here, off the UI thread
            save_thread_ended(*running);
        }).detach();
    } catch (const std::system_error&) {
        save_thread_ended(*running);
        // No thread to be had: written here, as the other saves are.
        give_save_outcome(app, save->work, write_save(save->work));
        return;
    }
    app.background_save = std::move(save);
}

void wait_for_save_threads(const App& app) {
    std::atomic<int>& running = *app.save_threads_running;
    for (int n = running.load(std::memory_order_acquire); n != 0; n = running.load(std::memory_order_acquire))
        running.wait(n, std::memory_order_acquire);
}

std::function<void()> save_before_job(App& app) {
    // A save in flight writes the same files: it ends first (an autosave, a few ms as a rule).
    take_background_save(app, true);
    // So do the writes the last job brought to other folders (its destination, maybe this one's).
    OtherFolderDrain elsewhere = other_folder_drain(app);
    std::shared_ptr<BackgroundSave> save = take_background_work(app);
    if (save) app.background_save = save;
    if (!save && !elsewhere) return {};
    return [save = std::move(save), elsewhere = std::move(elsewhere)] {
        wait_written(elsewhere);
        if (save) save->run();
    };
}

// Writes the catalogue file, then the sidecars of the photos recorded as changed, and waits for
// it (after the save running in the background, if one is). A write that fails keeps its flag
// (and its photos recorded), so a later save writes it again.
void App::save_folder() {
    take_background_save(*this, true);
    std::optional<SaveWork> work = take_save_work(*this);
    if (!work) return;
    give_save_outcome(*this, *work, write_save(*work));
}

void stop_folder_workers(App& app) {
    if (std::shared_ptr<work::DecodeQueue> queue = std::move(app.decode_queue)) queue->stop();
    app.decode_queue.reset();
    if (std::shared_ptr<std::atomic<bool>> cancel = std::move(app.info_loader_cancel)) cancel->store(true);
    app.info_loader_cancel.reset();
}

void start_folder_workers(App& app, std::vector<Path> info_photos) {
    // 10. A new decode queue holding every displayed photo, by display position.
    auto queue = std::make_shared<work::DecodeQueue>();
    queue->replace_jobs(app.displayed);
    app.decode_queue = queue;

    // 11-12. A new thumbnail channel (late results of the previous folder are lost with the old
    // one), the decode threads and the info loader, all detached. A result sent wakes the run
    // loop.
    orva::shell::Waker waker;
    if (const orva::shell::Context* ctx = orva::shell::Context::current()) waker = ctx->waker();
    auto [thumb_tx, thumb_rx] = base::channel<work::DecodeResult>([waker] {
        if (waker) waker.wake();
    });
    app.thumbnail_receiver = std::move(thumb_rx);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    app.info_loader_cancel = cancel;
    try {
        work::start_decode_threads(queue, thumb_tx,
                                   app.thumbnail_loader ? app.thumbnail_loader
                                                        : work::thumbnail_loader(app.thumbnail_cache_base));
        work::start_info_loader(std::move(info_photos), app.info_channel.tx, std::move(cancel));
    } catch (const std::exception& e) {
        fatal_error((std::string("cannot start the workers of a folder: ") + e.what()).c_str());
    }
    // `thumb_tx` goes here: the channel closes once every decode thread has ended.
}

namespace {

template <class T>
void renew_channel(ChannelPair<T>& pair) {
    orva::shell::Waker waker;
    if (const orva::shell::Context* ctx = orva::shell::Context::current()) waker = ctx->waker();
    auto [tx, rx] = base::channel<T>([waker] {
        if (waker) waker.wake();
    });
    pair = ChannelPair<T>{std::move(tx), std::move(rx)};
}

// The jobs started before (previews, summaries, Auto and full-size renders) keep their senders
// of the old channels: their answers are lost with them, so none of them can take the place of a
// current one or end a render in flight that is not theirs.
void renew_result_channels(App& app) {
    renew_channel(app.preview_channel);
    renew_channel(app.info_channel);
    renew_channel(app.auto_channel);
    renew_channel(app.render_channel);
}

// The journals a folder's opening settles before it reads the folder: a rename's (unless a rename
// of this process is working in it, which settles its own) and a move's. A folder that a copy or
// move of this process writes into (its destination, or a folder a move takes photos from) is
// not opened while it runs (`refuse_open_during_job`), so every journal found here is one left
// by a job that has ended.
struct JournalsToSettle {
    bool rename = false;
    bool move = false;
    bool moved_out = false;  // the list of photos a move took out
    bool moved_in = false;   // the list of the folders a move brings photos from
    // The folders a job of this process works in now: their journals are that job's own.
    std::vector<Path> busy;
    bool any() const { return rename || move || moved_out || moved_in; }
};

// What of this process works in folders now, as the opening of one begins: a running job's
// folders and a rename's folder, whose journals are theirs.
struct AtWork {
    std::vector<Path> busy;
    bool rename_runs_here = false;  // in the folder being opened
};

AtWork at_work(const App& app, const Path& folder) {
    AtWork work;
    if (app.file_job) {
        work.busy = app.file_job->source_dirs;
        work.busy.push_back(app.file_job->dest_dir);
    }
    if (app.rename_folder) work.busy.push_back(*app.rename_folder);
    work.rename_runs_here = app.rename_folder && *app.rename_folder == folder;
    return work;
}

JournalsToSettle journals_to_settle(const Path& folder, const AtWork& work) {
    const auto present = [](const Path& file) {
        std::error_code ec;
        return std::filesystem::exists(std::filesystem::symlink_status(file, ec));
    };
    JournalsToSettle journals;
    journals.rename = !work.rename_runs_here && present(transfer::rename_journal_path(folder));
    journals.move = present(transfer::move_journal_path(folder));
    journals.moved_out = present(transfer::moved_out_path(folder));
    journals.moved_in = present(transfer::moved_in_path(folder));
    if (journals.moved_in) journals.busy = work.busy;
    return journals;
}

FolderOpened settle_journals(const Path& folder, JournalsToSettle journals, const transfer::PlaceOptions& place) {
    FolderOpened result;
    // Moves into this folder cut short: their journals, in the folders the photos came from, are
    // settled first, so that nothing is shown here that is still there (or never came).
    if (journals.moved_in) try {
            const std::vector<Path> busy = journals.busy;
            const auto working = [&busy](const Path& source) {
                const std::optional<base::FileId> id = base::file_id(source);
                return std::any_of(busy.begin(), busy.end(), [&](const Path& b) {
                    return b.lexically_normal() == source.lexically_normal() || base::same_file(id, base::file_id(b));
                });
            };
            result.move_notes = transfer::settle_moved_in(folder, working, place);
        } catch (const std::exception& e) {
            result.move_notes.emplace_back(base::os::exception_text(e));
        }
    if (journals.rename) try {
            transfer::RecoveredRename recovered = transfer::recover_rename_journal(folder, place);
            result.rename_notes = std::move(recovered.messages);
            result.rename_moves = std::move(recovered.moves);
        } catch (const std::exception& e) {
            result.rename_notes.emplace_back(base::os::exception_text(e));
        }
    if (journals.move) try {
            for (std::string& m : transfer::recover_move_journal(folder, place).messages) result.move_notes.push_back(std::move(m));
        } catch (const std::exception& e) {
            result.move_notes.emplace_back(base::os::exception_text(e));
        }
    // After the journal: the photo it settles leaves the list's names behind it.
    if (journals.moved_out) try {
            for (std::string& m : transfer::settle_moved_out(folder)) result.move_notes.push_back(std::move(m));
        } catch (const std::exception& e) {
            result.move_notes.emplace_back(base::os::exception_text(e));
        }
    return result;
}

// Frees the values of a folder left on a thread of its own when they are many.
void release_off_ui(base::SharedPathMap<model::ImageMeta> entries, base::PathMap<model::AdjustParams> develop,
                    base::PathMap<model::CropRect> crops) {
    constexpr std::size_t kMany = 20'000;
    if (entries.size() + develop.size() + crops.size() < kMany) return;
    try {
        std::thread([e = std::move(entries), d = std::move(develop), c = std::move(crops)] {}).detach();
    } catch (const std::system_error&) {
        // Freed here, as the maps go out of scope.
    }
}

// Runs `work` on a thread of its own for the opening of `folder`; its answer wakes the loop.
void start_folder_thread(App& app, const Path& folder, std::shared_ptr<std::atomic<bool>> settling,
                         std::shared_ptr<std::atomic<bool>> left_saving, std::function<FolderOpened()> work) {
    orva::shell::Waker waker;
    if (const orva::shell::Context* ctx = orva::shell::Context::current()) waker = ctx->waker();
    auto [tx, rx] = base::channel<FolderOpened>([waker] {
        if (waker) waker.wake();
    });
    app.folder_opening = FolderOpening{folder, std::move(rx), std::move(settling), std::nullopt, std::move(left_saving)};
    try {
        std::thread([tx = std::move(tx), work] { tx.send(work()); }).detach();
    } catch (const std::system_error&) {
        // Without a thread the work is done here, as an opening did before.
        base::log_current_exception("starting the opening of a folder");
        auto [tx2, rx2] = base::channel<FolderOpened>();
        tx2.send(work());
        app.folder_opening->rx = std::move(rx2);
    }
}

// The opening of `folder`, off the UI thread. A rename or a move of it cut short is finished or
// undone first (`settling` says so meanwhile): that reads and hashes whole photos. Then its
// listing, catalogue and sidecars are read, which for a large folder or one on a slow card takes
// seconds.
FolderOpened open_off_ui(const Path& folder, const AtWork& work, const transfer::PlaceOptions& place,
                         const std::shared_ptr<std::atomic<bool>>& settling, const std::shared_ptr<LeftFolder>& left,
                         const std::shared_ptr<std::atomic<bool>>& left_saving) {
    FolderOpened result;
    // The folder left is saved first: the folder opened may be the one it moved photos out of or
    // into, whose journals speak of its catalogue.
    if (left) {
        try {
            result.left = write_left_folder(*left);
        } catch (const std::exception& e) {
            result.left = LeftFolderSaved{{base::os::exception_text(e)}, {}};
        }
        *left = LeftFolder{};  // its values are freed here, not on the UI thread
        left_saving->store(false, std::memory_order_release);
    }
    FolderLoad load;
    base::SharedPathMap<model::ImageMeta>& entries = load.entries;
    try {
        if (const JournalsToSettle journals = journals_to_settle(folder, work); journals.any()) {
            settling->store(true, std::memory_order_relaxed);
            result = settle_journals(folder, journals, place);
        } else {
            // Without a journal, only the temporary files of journals never finished are left to
            // go (a journal written meanwhile by another instance is settled here all the same).
            if (!work.rename_runs_here) {
                transfer::RecoveredRename recovered = transfer::recover_rename_journal(folder, place);
                if (recovered.found) {
                    result.rename_notes = std::move(recovered.messages);
                    result.rename_moves = std::move(recovered.moves);
                }
            }
            for (std::string& m : transfer::recover_move_journal(folder, place).messages) result.move_notes.push_back(std::move(m));
        }

        // Hidden copies in the making left by a killed job go, those untouched for ten minutes
        // only: a younger one may be the live copy of a job of this process or of another instance.
        transfer::remove_stale_parts(folder);

        // The folder's own photos, in path order.
        load.photos = work::walk_supported_files(folder, 1);
        work::sort_paths(load.photos);

        // The catalogue, then each photo's sidecar merged into it; nothing is marked unsaved.
        entries = work::load_shared_catalog(folder);
        // A rename settled now whose catalogue could not be written: the file keys its entries by
        // the old names, which other photos of the rename may have taken. The entries as renamed
        // are shown, and saved (the journal with them) once the folder can be written.
        if (std::optional<base::PathMap<model::ImageMeta>> renamed = transfer::take_unwritten_rename_catalog(folder)) {
            entries = base::SharedPathMap<model::ImageMeta>(std::move(*renamed));
            load.rename_catalog_due = true;
        }
        // The photos a move took out, whose list the opening could not settle (a read-only
        // folder): their entries are not the folder's, and no save of it may write them back.
        for (const Path& gone : transfer::moved_out_and_gone(folder)) entries.erase(gone);
        work::merge_folder_sidecars(load.photos, entries, load.develop, load.crops);
        // A photo that rename left with its sidecar under a hidden name shows what that sidecar
        // holds.
        for (const auto& [photo, sidecar] : transfer::take_hidden_rename_sidecars(folder))
            work::merge_sidecar_file(photo, sidecar, entries, load.develop, load.crops);
        load.folder_id = base::file_id(folder);
    } catch (const std::exception& e) {
        // What could be read is shown; the reason of the rest is the user's to read.
        result.move_notes.emplace_back(base::file_name_text(folder) + base::tr(" : ", ": ") + base::os::exception_text(e));
        if (!load.folder_id) load.folder_id = base::file_id(folder);
    }
    result.load = std::move(load);
    return result;
}

// The values held for photos a rename left hidden in `folder`, once its journal brought them out:
// they go to the names the photos ended with, as unsaved changes the opening takes in.
void release_held_photos(App& app, const Path& folder, const std::vector<std::pair<Path, Path>>& moves) {
    if (moves.empty() || app.rename_held.empty()) return;
    base::PathMap<Path> ended;
    for (const auto& [from, to] : moves) ended.insert_or_assign(from, to);
    std::vector<transfer::LateChange> kept;
    for (transfer::LateChange& held : app.rename_held) {
        if (!held.dest || held.dest->parent_path() != folder) {
            kept.push_back(std::move(held));
            continue;
        }
        auto it = ended.find(*held.dest);
        if (it == ended.end()) continue;  // not of this rename: nothing is known of where it is
        held.dest = it->second;
        keep_unwritten_late(app, std::move(held));
    }
    app.rename_held = std::move(kept);
}

// The opening's answer once its thread has ended (an empty one if it ended without answering),
// or nothing while it still runs.
std::optional<FolderOpened> folder_opening_ended(FolderOpening& opening) {
    if (std::optional<FolderOpened> result = opening.rx.try_recv()) return result;
    if (!opening.rx.disconnected()) return std::nullopt;
    // The answer may have come between the two looks.
    return opening.rx.try_recv().value_or(FolderOpened{});
}

// Shows the folder read off the UI thread: its photos, their values, and its workers.
void show_folder(App& app, const Path& folder, FolderLoad load) {
    // A copy or move started meanwhile writes into it: it opens once the job has ended.
    if (std::optional<std::string> why = refuse_open_during_job(app, folder)) {
        app.open_refused = std::move(why);
        return;
    }
    app.folder_photos = std::move(load.photos);
    app.catalog_entries = std::move(load.entries);
    app.develop_values = std::move(load.develop);
    app.crops = std::move(load.crops);
    if (load.rename_catalog_due) {
        app.mark_catalog_dirty();
        app.rename_journal_due = true;
    }

    // 8-9. The displayed list, its first photo selected.
    app.current_folder = folder;
    app.current_folder_id = load.folder_id;
    // Values a file job could not write to its new photos here are this folder's unsaved ones;
    // the others stay kept for the next save.
    app.unwritten_late = take_unwritten_late(app);
    app.rebuild_displayed();
    app.outstanding_thumbnails = app.displayed.size();
    app.current_index = app.displayed.empty() ? std::nullopt : std::optional<std::size_t>(0);

    // 10-12. The decode queue, the decode threads and the info loader.
    start_folder_workers(app, app.folder_photos);
}

}  // namespace

void take_folder_opening(App& app) {
    if (!app.folder_opening) return;
    std::optional<FolderOpened> result = folder_opening_ended(*app.folder_opening);
    if (!result) return;
    FolderOpening opening = std::move(*app.folder_opening);
    app.folder_opening.reset();
    if (result->left) take_left_folder_saved(app, std::move(*result->left));
    if (!result->rename_notes.empty()) {
        app.rename_errors = std::move(result->rename_notes);
        app.show_rename = true;
    }
    for (std::string& m : result->move_notes) app.opening_notes.push_back(std::move(m));
    release_held_photos(app, opening.folder, result->rename_moves);
    // A folder asked for while this one was read (the same one too: an ingest that ended
    // meanwhile has written into it) is opened anew.
    if (opening.then_open) {
        app.open_folder(*opening.then_open);
        return;
    }
    show_folder(app, opening.folder, std::move(result->load).value_or(FolderLoad{}));
}

void wait_folder_opening_for_quit(App& app, std::chrono::milliseconds limit) {
    if (!app.folder_opening) return;
    // The save of the folder left is waited for whole, as it was when it was written before the
    // opening began.
    wait_left_folder_saved(app);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::optional<FolderOpened> result;
    while (!(result = folder_opening_ended(*app.folder_opening)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!result && app.folder_opening->left_saving) {
        // Its failures come with the opening's answer: one that the quit does not wait for
        // leaves only its name in the log.
        base::log_warning("quitting while a folder is opened: how the save of the folder left went is not known");
    }
    if (result && result->left) take_left_folder_saved(app, std::move(*result->left));
    app.folder_opening.reset();
}

void wait_left_folder_saved(const App& app) {
    if (!app.folder_opening || !app.folder_opening->left_saving) return;
    while (app.folder_opening->left_saving->load(std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void restart_folder_workers(App& app) {
    stop_folder_workers(app);
    // Answers of the jobs started before are lost with the old channels: nothing is pending.
    renew_result_channels(app);
    app.preview_pending.clear();
    app.info_pending.clear();
    app.auto_pending.clear();
    app.hi_render_in_flight = false;
    ThumbnailBudget& budget = app.thumbnail_budget;
    for (auto& [path, wanted] : budget.reloading) wanted->store(false, std::memory_order_relaxed);
    budget.reloading.clear();
    budget.reload_rx.reset();
    budget.reload_tx = base::Sender<ThumbnailReload>{};
    app.file_size_watch = FileSizeWatch{};
    std::vector<Path> without_info;
    for (const Path& photo : app.folder_photos)
        if (!app.photo_info.contains(photo)) without_info.push_back(photo);
    start_folder_workers(app, std::move(without_info));
}

namespace {

// The values of `photos` of the open folder, kept as changes every later save writes.
void carry_values(App& app, const std::vector<Path>& photos) {
    const FolderValues values{app.folder_photos, app.catalog_entries, app.develop_values, app.crops};
    for (const Path& photo : photos) {
        if (app.file_job && app.file_job->live && app.file_job->live->taken(photo)) continue;
        keep_unwritten_late(app, values.of(photo));
    }
}

// The open folder opened again: every photo's values, as its memory is about to be read anew.
void carry_unsaved_over(App& app) { carry_values(app, app.folder_photos); }

// The folder left while its save fails (a full disk, a read-only card): what it could not write
// is the photographer's latest work and exists nowhere else, so the photos whose values differ
// from what its files hold are carried, and written once the folder can take them.
void carry_unsaved_of_folder_left(App& app) {
    const FolderValues values{app.folder_photos, app.catalog_entries, app.develop_values, app.crops};
    carry_values(app, values.unlike_disk(*app.current_folder, app.catalog_dirty, app.sidecar_dirty_photos));
}

}  // namespace

namespace {

// The save of the open folder, left for `folder`, for the opening's thread to write, with the
// folder's values; none when the UI thread saves it: while a file job runs (its worker takes the
// values of the folder left as that save leaves them), when the same folder opens again (its
// memory is carried over from what the save leaves) or when nothing is unsaved.
std::shared_ptr<LeftFolder> take_left_folder(App& app, const Path& folder) {
    if (app.file_job || !app.current_folder || (!app.catalog_dirty && !app.sidecars_dirty)) return nullptr;
    if (base::same_file(app.current_folder_id, base::file_id(folder))) return nullptr;
    // The autosave still being written goes first: what it could not write is written again.
    take_background_save(app, true);
    std::optional<SaveWork> work = take_save_work(app, true);
    if (!work) return nullptr;
    auto left = std::make_shared<LeftFolder>();
    left->work = std::move(*work);
    left->photos = std::move(app.folder_photos);
    left->develop = std::move(app.develop_values);
    left->crops = std::move(app.crops);
    return left;
}

}  // namespace

void App::open_folder(const std::filesystem::path& folder_ref) {
    const Path folder = folder_ref;  // the argument may be one of the fields reset below

    // While the journals of the folder being opened are settled, nothing of it is shown: the
    // latest folder asked for opens in its place once they are.
    if (folder_opening) {
        folder_opening->then_open = folder;
        return;
    }

    // Refused while a rename moves the open folder's photos: it saves their values under the new
    // names at its end, which an opening now would forget.
    if (std::optional<std::string> why = rename_blocks_opening(*this)) {
        rename_notice = std::move(*why);
        show_rename = true;
        return;
    }

    // A folder that a running copy or move writes into opens once the job has ended.
    if (std::optional<std::string> why = refuse_open_during_job(*this, folder)) {
        open_refused = std::move(why);
        return;
    }
    open_refused.reset();
    // Records of the running job still on their way belong to the folder being left: they are
    // taken in before it is saved, and the later ones find it gone (file_jobs.hpp).
    if (file_job && (file_job->mode == transfer::TransferMode::Copy || file_job->mode == transfer::TransferMode::Move ||
                     file_job->mode == transfer::TransferMode::ExportJpeg))
        take_file_job_records(*this);

    // 1. Save the folder being left. What could not be written stays that folder's: the new
    // folder starts with nothing unsaved of its own, `save_failed` stays set so the status bar
    // still says that the save failed, and every later save tries the changes of the folder left
    // again (below). Left for another folder while no job runs, it is saved by the opening's
    // thread, before that reads anything.
    std::shared_ptr<LeftFolder> left = take_left_folder(*this, folder);
    if (!left) save_folder();
    // The open folder opened again (an ingest into it shows its new photos so) while its save
    // fails: what it could not write is carried over as unsaved, not dropped with its memory.
    // Another folder opened (also by an ingest that opens its destination): the folder left
    // keeps what it could not write, written by every later save until it goes in.
    if (!left && (catalog_dirty || sidecars_dirty) && current_folder) {
        if (base::same_file(current_folder_id, base::file_id(folder))) carry_unsaved_over(*this);
        // (Not while a rename's catalogue is due there: its journal, which the folder's next
        // opening settles, tells the entries by the catalogue left as it was.)
        else if (!rename_journal_due) carry_unsaved_of_folder_left(*this);
    }
    // The running copy or move takes the photos of the folder left as they were saved now.
    serve_live_values(*this);
    keep_unsaved_for_job(*this);

    // 2. Tell the previous workers to stop; nothing waits for them.
    stop_folder_workers(*this);

    // 3. Forget the folder being left, as a whole, with the answers still on their way to it.
    // A catalogue of many entries is let go on a thread of its own: freeing a million entries
    // takes the better part of a second.
    release_off_ui(std::move(catalog_entries), std::move(develop_values), std::move(crops));
    session() = FolderSession{};
    renew_result_channels(*this);

    // 4-7. The folder is read off the UI thread, its journals settled first; it shows once it is
    // read (`show_folder`).
    transfer::PlaceOptions place;
    place.cache_base = thumbnail_cache_base;
    auto settling = std::make_shared<std::atomic<bool>>(false);
    auto left_saving = left ? std::make_shared<std::atomic<bool>>(true) : nullptr;
    start_folder_thread(*this, folder, settling, left_saving,
                        [folder, work = at_work(*this, folder), place, settling, left, left_saving,
                         elsewhere = other_folder_drain(*this)] {
                            // What a file job brought to other folders (this one, maybe) is in first.
                            wait_written(elsewhere);
                            return open_off_ui(folder, work, place, settling, left, left_saving);
                        });
}

}  // namespace app
