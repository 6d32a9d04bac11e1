#include "transfer/transfer_worker.hpp"


#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

#include "base/file_name_text.hpp"
#include "base/file_read.hpp"
#include "base/language.hpp"
#include "base/os_file.hpp"
#include "base/path_map.hpp"
#include "base/utf8.hpp"
#include "base/volume_names.hpp"
#include "decoder/decode.hpp"
#include "decoder/jpeg_codec.hpp"
#include "decoder/resample.hpp"
#include "transfer/job_files.hpp"
#include "transfer/journal_json.hpp"
#include "transfer/move_journal.hpp"
#include "transfer/photo_names.hpp"
#include "vars/naming.hpp"
#include "work/catalog.hpp"
#include "work/listing.hpp"
#include "xmp/sidecar.hpp"

namespace transfer {

namespace fs = std::filesystem;

const char* move_into_own_folder_text() {
    return base::tr("déjà dans le dossier de destination", "already in the destination folder");
}

const char* unreadable_catalog_text() {
    return base::tr("catalogue de destination illisible : aucune fiche n'y a été ajoutée",
                    "destination catalogue unreadable: no entry was added to it");
}

// A rename never comes here: its jobs have a worker of their own.
const char* rename_refused_text() {
    return base::tr("renommage géré par transfer::rename_worker", "rename handled by transfer::rename_worker");
}

namespace {

bool same_folder(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec)) return true;
    return a.lexically_normal() == b.lexically_normal();
}

struct Outcome {
    std::optional<fs::path> created;
    std::string error;  // empty on success
};

using Clock = std::chrono::steady_clock;

// The destination catalogue is written at most this often while photos keep coming.
constexpr auto kWriteSpacing = std::chrono::seconds(1);
// A move's batch grows while it is written more often than this, and shrinks once the photos of
// one batch take four times as long (a slow disk, large photos): a write every 2 to 4 seconds.
constexpr auto kAheadSpacing = std::chrono::seconds(2);
constexpr std::size_t kMostAhead = 4096;
// The first batch: a move of renames within one disk goes through hundreds of photos a second,
// and each write reads and rewrites the whole destination catalogue. A slow move halves it
// down within a few writes.
constexpr std::size_t kFirstAhead = 64;
// A move's photos go a batch at a time (MoveBatch): its records wait for the batch's folder
// flush, which comes at least this often; a batch through sooner grows fourfold, one cut short
// halves.
constexpr auto kBatchSpacing = std::chrono::milliseconds(250);

// Where one photo goes: its destination and, when it takes its sidecar along, that sidecar.
struct Plan {
    fs::path dest;
    std::optional<fs::path> sidecar;
};

class Worker {
public:
    explicit Worker(TransferJob& job) : job_(job) {}

    void run() {
        const std::size_t n = job_.items.size();
        std::size_t k = 0;
        std::optional<std::string> job_error;
        dest_id_ = base::file_id(job_.dest_dir);
        names_.emplace(job_.dest_dir);
        windows_names_ = base::holds_windows_names(job_.dest_dir);
        into_open_ = base::same_file(dest_id_, job_.open_folder);
        plans_.resize(n);
        const bool files = job_.mode == TransferMode::Copy || job_.mode == TransferMode::Move;
        // Hidden copies a killed job left in the destination go before this one writes there.
        if (job_.mode != TransferMode::Ingest && job_.mode != TransferMode::Rename) remove_stale_parts(job_.dest_dir);
        if (files && !into_open_ && any_entry() && !work::readable_catalog(job_.dest_dir)) {
            job_error = unreadable_catalog_text();
            merging_ = false;
            // A move would take the photos away from the only catalogue holding their entries.
            if (job_.mode == TransferMode::Move) {
                finish(0, n, std::move(job_error));
                return;
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (job_.cancel && job_.cancel->load(std::memory_order_acquire)) break;
            TransferItem& item = job_.items[i];
            const std::string name = base::file_name_text(item.path);
            Outcome out;
            switch (job_.mode) {
                case TransferMode::Copy:
                case TransferMode::Move: out = place_item(i); break;
                case TransferMode::ExportJpeg: out = export_item(item); break;
                case TransferMode::Ingest: out.error = kIngestRefused; break;
                case TransferMode::Rename: out.error = rename_refused_text(); break;
            }
            ++k;
            JobProgress p;
            p.name = name;
            p.done = k;
            p.total = n;
            p.source_folder = folder_id(item.path.parent_path());
            p.created_folder = dest_id_;
            if (!out.error.empty()) p.error = name + " : " + out.error;
            if (out.created) {
                p.dest = item.path;
                // An export brings no entry; only a sidecar beside it would give it one.
                if (into_open_)
                    p.placed = as_opened(*out.created,
                                         job_.mode == TransferMode::ExportJpeg ? model::ImageMeta{} : item.meta);
                p.created = std::move(out.created);
            }
            // A moved photo's record waits until its batch is on the device.
            held_.push_back(std::move(p));
            if (!batch_ || Clock::now() - batch_->started >= kBatchSpacing) close_batch();
        }
        close_batch();
        // Entries merged ahead of photos that were not placed (cancelled, failed) go, and the
        // last batch is written.
        for (const fs::path& dest : ahead_) pending_.emplace_back(dest, std::nullopt);
        write_pending();
        // Every journalled photo is settled (placed and its source gone, or left where it was).
        // While an entry written ahead could not be taken back (the destination failed), the
        // journals stay, naming it: the source folder's next opening takes it back.
        if (ahead_.empty())
            for (const auto& [folder, _] : journalled_) {
                finish_move_journal(folder, ops());
                finish_moved_in(job_.dest_dir, folder);
            }
        if (!save_error_.empty() && !job_error) job_error = base::tr("catalogue de destination : ", "destination catalogue: ") + save_error_;
        finish(k, n, std::move(job_error));
    }

private:
    void finish(std::size_t done, std::size_t total, std::optional<std::string> error) {
        job_.progress.send(final_record(done, total, std::move(error)));
    }

    bool any_entry() const {
        return std::any_of(job_.items.begin(), job_.items.end(),
                           [](const TransferItem& i) { return !i.meta.is_empty(); });
    }

    std::optional<base::FileId> folder_id(const fs::path& folder) {
        auto it = folder_ids_.find(folder);
        if (it == folder_ids_.end()) it = folder_ids_.emplace(folder, base::file_id(folder)).first;
        return it->second;
    }

    // The new photo as an opening of its folder reads it: the job's entry with the sidecar
    // beside it merged in (as the photos of the folder that read that sidecar take it), and
    // that sidecar's develop values and crop.
    PlacedPhoto as_opened(const fs::path& photo, const model::ImageMeta& meta) const {
        std::vector<fs::path> readers{photo};
        const fs::path sidecar = xmp::sidecar_path(photo);
        for (const fs::path& p : names_->same_stem(photo))
            if (p != photo && xmp::sidecar_path(p) == sidecar && is_regular(p)) readers.push_back(p);
        base::PathMap<model::ImageMeta> entries;
        if (!meta.is_empty()) entries.insert_or_assign(photo, meta);
        base::PathMap<model::AdjustParams> develop;
        base::PathMap<model::CropRect> crops;
        work::merge_folder_sidecars(readers, entries, develop, crops);
        PlacedPhoto out{meta, std::nullopt, std::nullopt};
        if (auto e = entries.find(photo); e != entries.end()) out.entry = e->second;
        if (auto d = develop.find(photo); d != develop.end()) out.develop = d->second;
        if (auto c = crops.find(photo); c != crops.end()) out.crop = c->second;
        return out;
    }

    // The name a file takes in the destination: its own, unless the destination's file system
    // forbids it (a card, an exFAT disk); then cleaned as the ingest cleans the names it makes.
    // The photos of a pair clean to one stem, which their sidecar follows.
    std::string placed_name(const std::string& name) const {
        if (!windows_names_) return name;
        std::string cleaned = vars::clean_name(name);
        return cleaned.empty() ? std::string("photo") : cleaned;
    }

    bool merges(const TransferItem& item) const { return merging_ && !into_open_ && !item.meta.is_empty(); }

    // Writes the changes kept for the destination catalogue, read afresh first.
    void write_pending() {
        if (pending_.empty()) return;
        const std::string err = work::change_catalog(job_.dest_dir, pending_);
        last_write_ = Clock::now();
        if (!err.empty()) {
            save_error_ = err;
            return;
        }
        for (const auto& [dest, entry] : pending_)
            if (!entry) ahead_.erase(dest);
        pending_.clear();
    }

    bool write_due() const { return !last_write_ || Clock::now() - *last_write_ >= kWriteSpacing; }

    // A move's entry is on disk before its photo leaves: the entries of this photo and of the
    // next ones (a batch that grows fourfold while batches are written more often than
    // kAheadSpacing: every write flushes, and a move of renames is through a batch in moments)
    // are written in one go, under the names planned for them. The batch to write.
    std::vector<work::CatalogChange> batch_ahead(std::size_t i) {
        const auto now = Clock::now();
        if (last_ahead_) {
            if (now - *last_ahead_ < kAheadSpacing) ahead_batch_ = std::min(ahead_batch_ * 4, kMostAhead);
            else if (now - *last_ahead_ > 4 * kAheadSpacing) ahead_batch_ = std::max<std::size_t>(1, ahead_batch_ / 2);
        }
        last_ahead_ = now;
        const std::size_t end = std::min(job_.items.size(), i + ahead_batch_);
        std::vector<work::CatalogChange> batch;
        for (std::size_t j = i; j < end; ++j) {
            const TransferItem& item = job_.items[j];
            if (merges(item) && plan_for(j)) {
                batch.emplace_back(plans_[j]->dest, item.meta);
                if (!ahead_info_.contains(plans_[j]->dest))
                    ahead_info_.insert_or_assign(plans_[j]->dest, ahead_entry(item.path, plans_[j]->dest));
            }
        }
        return batch;
    }

    // Writes a batch (with what else is kept), the journal naming it already: an error text.
    std::string write_ahead(std::vector<work::CatalogChange> batch) {
        pending_.insert(pending_.end(), batch.begin(), batch.end());
        write_pending();
        if (!pending_.empty()) {
            pending_.clear();
            return save_error_;
        }
        for (const auto& [dest, entry] : batch) ahead_.insert(dest);
        return {};
    }

    // A change whose entry is already on disk is taken back at once.
    void take_back(const fs::path& dest) {
        if (!ahead_.contains(dest)) return;
        pending_.emplace_back(dest, std::nullopt);
        write_pending();
    }

    // Whether another photo of the source folder, still there, reads the same sidecar (photos
    // `leaving` says leave with it are not counted).
    bool sidecar_shared(const fs::path& photo, const fs::path& sidecar,
                        const std::function<bool(const fs::path&)>& leaving) {
        const fs::path folder = photo.parent_path();
        if (!listed_.contains(folder)) {
            listed_[folder] = true;
            std::error_code ec;
            for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
                const fs::path& p = it->path();
                if (work::is_supported_photo(p)) sharers_[xmp::sidecar_path(p)].push_back(p);
            }
        }
        auto it = sharers_.find(sidecar);
        if (it == sharers_.end()) return false;
        return std::any_of(it->second.begin(), it->second.end(),
                           [&](const fs::path& other) { return other != photo && taken(other) && !(leaving && leaving(other)); });
    }

    // The plan of item `i`, made once; false when no name is free.
    bool plan_for(std::size_t i) {
        if (plans_[i]) return true;
        const fs::path& source = job_.items[i].path;
        std::optional<fs::path> sidecar;
        if (job_.include_sidecars) {
            fs::path sc = xmp::sidecar_path(source);
            if (sc != source && is_regular(sc)) sidecar = std::move(sc);
        }
        // A name where the photo reads no sidecar but its own and brings none that another
        // photo there would read; the photos of one pair at the source join each other.
        std::optional<fs::path> dest = names_->choose(placed_name(base::os::name_bytes(source.filename())), source);
        if (!dest) return false;
        names_->add(*dest, source);
        plans_[i] = Plan{std::move(*dest), std::move(sidecar)};
        return true;
    }

    // The checks that fail an item before anything of it is done; an error text, or nothing.
    std::optional<std::string> refused(std::size_t i) {
        const fs::path& source = job_.items[i].path;
        if (!source.has_filename() || !base::valid_utf8(base::os::name_bytes(source.filename()))) return std::string(kInvalidName);
        if (job_.mode == TransferMode::Move && is_destination(source.parent_path()))
            return std::string(move_into_own_folder_text());
        if (!plan_for(i))
            return std::string(base::tr("aucun nom libre dans le dossier de destination", "no free name in the destination folder"));
        return std::nullopt;
    }

    // Whether `folder` (of a source) is the destination itself; asked once per folder.
    bool is_destination(const fs::path& folder) {
        auto it = is_dest_.find(folder);
        if (it == is_dest_.end()) it = is_dest_.emplace(folder, same_folder(folder, job_.dest_dir)).first;
        return it->second;
    }

    // The sidecar as it is now: the application may have written one since the plan was made (a
    // rating given meanwhile), or removed it.
    void refresh_sidecar(std::size_t i) {
        if (!job_.include_sidecars) return;
        Plan& planned = *plans_[i];
        const fs::path sc = xmp::sidecar_path(job_.items[i].path);
        if (sc != job_.items[i].path && is_regular(sc)) {
            if (!planned.sidecar) planned.sidecar = sc;
        } else {
            planned.sidecar.reset();
        }
    }

    Outcome place_item(std::size_t i) {
        TransferItem& item = job_.items[i];
        Outcome out;
        const fs::path& source = item.path;
        if (std::optional<std::string> err = refused(i)) {
            out.error = std::move(*err);
            return out;
        }
        const bool move = job_.mode == TransferMode::Move;
        // The photo leaves with the entry it has now, which the user may have changed since the
        // job began; its sidecar is saved before it is taken.
        const model::ImageMeta at_start = item.meta;
        if (job_.live)
            if (std::optional<model::ImageMeta> now = job_.live->take(source, kSaveWait)) item.meta = std::move(*now);
        refresh_sidecar(i);
        const Plan plan = *plans_[i];
        if (move)
            if (std::optional<std::string> err = journalled(i)) {
                out.error = std::move(*err);
                names_->remove(plan.dest);
                take_back(plan.dest);
                return out;
            }
        out = place_planned(item, plan, move, at_start);
        if (!out.created) {
            names_->remove(plan.dest);
            take_back(plan.dest);
        } else {
            ahead_.erase(plan.dest);
        }
        return out;
    }

    // ---- a move's batches
    //
    // A move journals its photos a batch at a time in their source folder (move_journal.hpp)
    // before the first of them leaves: the journal names every photo of the batch with its
    // sidecar, destination and entry, and the entries written ahead of their photos; the list of
    // moved photos gets the batch's names in one write. The photos are then renamed (or copied
    // and their sources removed) without a flush each, and both folders are flushed once the
    // batch is through, before its records go out and before the next journal replaces this one.
    // A kill at any moment leaves each photo in one folder, named by the journal, whose recovery
    // at the next opening finishes or takes back each photo's move.
    struct MoveBatch {
        fs::path folder;                              // the photos' source folder
        std::map<std::size_t, JournalledPhoto> photos;  // by item: what the journal says of each
        std::size_t last = 0;                         // the batch's last item
        Clock::time_point started;
        bool touched = false;  // a file of the batch was renamed or removed since the flush
    };

    // What the journal says of item `i` as its files are now. `carried`: the source sidecars the
    // batch's photos before it take along, and where (none once they are placed); `batch`: the
    // batch's sources, which are not counted as photos that stay.
    JournalledPhoto journal_entry(std::size_t i, const std::map<fs::path, fs::path>& carried,
                                  const std::function<bool(const fs::path&)>& in_batch) {
        const TransferItem& item = job_.items[i];
        const Plan& plan = *plans_[i];
        JournalledPhoto j;
        j.photo = item.path.filename();
        j.dest = plan.dest.filename();
        j.merge = merges(item);
        j.entry = item.meta;
        if (plan.sidecar) {
            const fs::path dest_sidecar = xmp::sidecar_path(plan.dest);
            j.sidecar = plan.sidecar->filename();
            // The pair's sidecar placed already (or to be, earlier in the batch) beside the name:
            // joined, not copied again.
            auto placed = placed_.find(*plan.sidecar);
            auto earlier = carried.find(*plan.sidecar);
            const bool joins = (placed != placed_.end() && placed->second == dest_sidecar && is_regular(dest_sidecar)) ||
                               (earlier != carried.end() && earlier->second == dest_sidecar);
            j.sidecar_copied = !joins;
            j.sidecar_shared = sidecar_shared(item.path, *plan.sidecar, in_batch);
        }
        return j;
    }

    static bool same_entry(const JournalledPhoto& a, const JournalledPhoto& b) {
        return a.photo == b.photo && a.sidecar == b.sidecar && a.sidecar_copied == b.sidecar_copied && a.dest == b.dest &&
               a.merge == b.merge;
    }

    // Makes sure the journal names item `i` as it leaves now: the batch it is in, else a new batch
    // from it (the one before is closed). An error text, or nothing.
    std::optional<std::string> journalled(std::size_t i) {
        if (batch_) {
            auto it = batch_->photos.find(i);
            const bool ahead_ok = !merges(job_.items[i]) || ahead_.contains(plans_[i]->dest);
            if (it != batch_->photos.end() && ahead_ok) {
                const auto in_batch = [&](const fs::path& p) { return batch_sources_.contains(p); };
                if (same_entry(it->second, journal_entry(i, {}, in_batch))) return std::nullopt;
            }
            close_batch();
        }
        return open_batch(i);
    }

    std::optional<std::string> open_batch(std::size_t i) {
        const fs::path folder = job_.items[i].path.parent_path();
        if (!journalled_.contains(folder)) {
            // A journal a move cut short left there still names what it put elsewhere: it is
            // not written over before the folder's opening has settled it.
            if (taken(move_journal_path(folder)))
                return std::string(base::tr("un déplacement interrompu de ce dossier n'est pas encore réglé : rouvrez le "
                                            "dossier une fois sa destination de nouveau accessible en écriture",
                                            "a move of this folder cut short earlier is not settled yet: open the folder "
                                            "again once its destination can be written"));
            // The destination knows where its photos come from before the journal names it:
            // its opening settles that journal even when the source is not opened first.
            if (auto err = note_moved_in(job_.dest_dir, folder)) return err;
        }
        // The entries of this photo and the next ones go ahead of them when they are not there yet.
        std::vector<work::CatalogChange> ahead_batch;
        if (merges(job_.items[i]) && !ahead_.contains(plans_[i]->dest)) ahead_batch = batch_ahead(i);
        base::PathSet ahead_now;
        for (const auto& [a, entry] : ahead_batch) ahead_now.insert(a);
        // The batch: the next photos of the same folder, each of whose entries is written ahead.
        std::vector<std::size_t> members{i};
        batch_sources_.clear();
        batch_sources_.insert(job_.items[i].path);
        for (std::size_t k = i + 1; k < job_.items.size() && members.size() < move_batch_; ++k) {
            const TransferItem& item = job_.items[k];
            if (item.path.parent_path() != folder) break;
            if (refused(k)) continue;
            if (merges(item) && !ahead_.contains(plans_[k]->dest) && !ahead_now.contains(plans_[k]->dest)) break;
            refresh_sidecar(k);
            members.push_back(k);
            batch_sources_.insert(item.path);
        }
        MoveBatch b;
        b.folder = folder;
        b.last = members.back();
        std::map<fs::path, fs::path> carried;
        const auto in_batch = [&](const fs::path& p) { return batch_sources_.contains(p); };
        base::PathSet dests;
        std::vector<fs::path> names;
        for (std::size_t k : members) {
            JournalledPhoto e = journal_entry(k, carried, in_batch);
            const Plan& plan = *plans_[k];
            if (plan.sidecar) carried.emplace(*plan.sidecar, xmp::sidecar_path(plan.dest));
            dests.insert(plan.dest);
            names.push_back(job_.items[k].path.filename());
            b.photos.emplace(k, std::move(e));
        }
        MoveJournal j;
        static_cast<JournalledPhoto&>(j) = b.photos.at(i);
        for (std::size_t k : members)
            if (k != i) j.more.push_back(b.photos.at(k));
        j.dest_dir = job_.dest_dir;
        j.dest_lists = true;  // noted above before the journal is first written
        // The photos of the batch may be gone from their source after a kill, and are told by
        // their identity; the others are still there, and are told by their content.
        const auto named = [&](const fs::path& a) {
            AheadEntry e = ahead_info_.at(a);
            e.identity = e.identity && dests.contains(a);
            return e;
        };
        for (const fs::path& a : ahead_) j.ahead.push_back(named(a));
        for (const auto& [a, entry] : ahead_batch)
            if (!ahead_.contains(a)) j.ahead.push_back(named(a));
        if (auto err = write_move_journal(folder, j, ops())) return base::tr("journal du déplacement : ", "move journal: ") + *err;
        journalled_[folder] = true;
        if (!ahead_batch.empty())
            if (std::string err = write_ahead(std::move(ahead_batch)); !err.empty())
                return base::tr("catalogue de destination : ", "destination catalogue: ") + err;
        // A moved photo's entry stays in its folder's catalogue file until the application saves
        // that folder: the photos are listed before they leave, so that the folder's next opening
        // drops the entries if that save never comes.
        if (std::optional<std::string> err = note_moved_out(folder, names)) return err;
        b.started = Clock::now();
        batch_ = std::move(b);
        return std::nullopt;
    }

    // Flushes the folders of the batch and sends the records waiting for that.
    void close_batch() {
        if (batch_) {
            if (batch_->touched) {
                sync_folder(ops(), job_.dest_dir);
                sync_folder(ops(), batch_->folder);
            }
            // A batch through within the spacing grows; one that took longer halves.
            const auto took = Clock::now() - batch_->started;
            const bool through = !held_.empty() && held_.back().done == batch_->last + 1;
            if (took < kBatchSpacing && through) move_batch_ = std::min(move_batch_ * 4, kMostAhead);
            else if (took >= kBatchSpacing) move_batch_ = std::max<std::size_t>(1, move_batch_ / 2);
            batch_.reset();
        }
        for (JobProgress& p : held_) job_.progress.send(std::move(p));
        held_.clear();
    }

    // `at_start`: the item's entry when the job began, as it may have been written ahead.
    Outcome place_planned(const TransferItem& item, const Plan& plan, bool move, const model::ImageMeta& at_start) {
        Outcome out;
        const fs::path& source = item.path;
        const fs::path& dest = plan.dest;
        // What was written ahead of the photo under another entry is brought up to date before
        // it leaves.
        const bool refresh = ahead_.contains(dest) && !(item.meta == at_start);
        const std::optional<fs::path>& sidecar = plan.sidecar;
        const std::optional<fs::path> dest_sidecar =
            sidecar ? std::optional<fs::path>(xmp::sidecar_path(dest)) : std::nullopt;
        // The pair's sidecar this job placed already beside the name: joined, not copied again.
        bool sidecar_there = false;
        if (sidecar) {
            auto it = placed_.find(*sidecar);
            sidecar_there = it != placed_.end() && it->second == *dest_sidecar && is_regular(*dest_sidecar);
        }
        const bool merged = merges(item);
        if (refresh) {
            pending_.emplace_back(dest, merged ? std::optional<model::ImageMeta>(item.meta) : std::nullopt);
            write_pending();
            if (!pending_.empty()) {
                pending_.clear();
                out.error = base::tr("catalogue de destination : ", "destination catalogue: ") + save_error_;
                return out;
            }
            if (!merged) ahead_.erase(dest);
        }

        // The sidecar is copied first: until the photo is in place, its source stays whole.
        bool sidecar_made = false;
        if (sidecar && !sidecar_there) {
            if (std::optional<std::string> err = move_or_copy(*sidecar, *dest_sidecar, false, job_.place)) {
                out.error = base::tr("fiche XMP : ", "XMP sidecar: ") + *err;
                return out;
            }
            sidecar_made = true;
        }
        if (std::optional<std::string> err = move ? move_photo(item, dest) : copy_photo(item, dest)) {
            if (sidecar_made) fs::remove(*dest_sidecar, ignored_);
            out.error = *err;
            return out;
        }
        out.created = dest;
        if (sidecar) {
            placed_[*sidecar] = *dest_sidecar;
            if (move && !sidecar_shared(source, *sidecar, {})) {
                // The source sidecar goes only while it still holds what its copy holds (the
                // second photo of a pair joins a copy made earlier, and the user may have
                // saved the source since). Its folder is flushed with the batch's.
                if (same_content(*sidecar, *dest_sidecar)) {
                    ops().unlink(*sidecar);
                    batch_->touched = true;
                } else {
                    out.error = base::tr("fiche XMP changée depuis sa copie : ", "XMP sidecar changed since its copy: ") + base::file_name_text(*sidecar) +
                                base::tr(" reste dans le dossier d'origine, à comparer avec ", " stays in the original folder, to compare with ") + base::file_name_text(*dest_sidecar);
                }
            }
        }
        return out;
    }

    std::optional<std::string> copy_photo(const TransferItem& item, const fs::path& dest) {
        if (auto err = move_or_copy(item.path, dest, false, job_.place)) return err;
        if (merges(item)) {
            pending_.emplace_back(dest, item.meta);
            if (write_due()) write_pending();
        }
        return std::nullopt;
    }

    // A moved photo's entry is in the destination catalogue, on disk, before the photo leaves
    // its folder (batch_ahead); one that does not arrive has it taken back.
    std::optional<std::string> move_photo(const TransferItem& item, const fs::path& dest) {
        const fs::path& source = item.path;
        // A rename refused for another reason than the devices (a driver, a share) is made as
        // across devices; its own error is told only when that fails too.
        std::optional<std::string> refused;
        if (!across_devices(source.parent_path())) {
            std::optional<std::string> err = rename_file(source, dest, job_.place, FolderFlush::by_caller);
            if (!err) {
                batch_->touched = true;
                return std::nullopt;
            }
            if (*err == error_text(EEXIST)) return err;
            if (*err == error_text(EXDEV)) across_[source.parent_path()] = true;
            else refused = std::move(err);
        }
        // Across devices: a verified copy under the final name, then the source goes.
        if (auto err = move_or_copy(source, dest, false, job_.place)) return refused ? refused : err;
        if (const int rc = ops().unlink(source); rc < 0) {
            // The photo stays where it was, and only there.
            ops().unlink(dest);
            sync_folder(ops(), job_.dest_dir);
            return refused ? *refused : error_text(-rc);
        }
        batch_->touched = true;  // the source's removal is flushed with the batch
        return std::nullopt;
    }

    // Whether photos of `folder` are on another file system than the destination (false when
    // that cannot be told: the rename is tried, and says).
    bool across_devices(const fs::path& folder) {
        auto it = across_.find(folder);
        if (it != across_.end()) return it->second;
        base::os::OsError error;
        const std::optional<base::os::FileInfo> a = base::os::file_info(folder, error);
        const std::optional<base::os::FileInfo> b = a ? base::os::file_info(job_.dest_dir, error) : std::nullopt;
        const bool across = a && b && a->id.device != b->id.device;
        across_[folder] = across;
        return across;
    }

    const FileOps& ops() const { return ops_of(job_.place); }

    Outcome export_item(const TransferItem& item) {
        Outcome out;
        decoder::ImageResult decoded = decoder::decode_photo(item.path, true);
        if (std::string* err = std::get_if<std::string>(&decoded)) {
            out.error = std::move(*err);
            return out;
        }
        decoder::PixelImage image = std::get<decoder::PixelImage>(std::move(decoded));
        if (const std::optional<decoder::ImageSize> size = export_size(image.width, image.height, job_.max_long_edge))
            image = decoder::resize(image, size->width, size->height, decoder::ResampleFilter::lanczos3);
        const int quality = std::clamp<int>(job_.quality, 1, 100);
        auto encoded = decoder::encode_jpeg_rgb(image, quality);
        if (std::string* err = std::get_if<std::string>(&encoded)) {
            out.error = std::move(*err);
            return out;
        }
        std::string stem = base::os::name_bytes(item.path.stem());
        if (stem.empty() || !base::valid_utf8(stem)) stem = "photo";
        // Written whole under a hidden name, then placed under a name nothing holds (not even a
        // dangling link): a failure leaves no file.
        // An exported file is a photo of no pair: it takes a stem nothing else of the folder has.
        PlaceOptions placing = job_.place;
        placing.fits = [this](const fs::path& p) { return names_->fits(p); };
        PathResult placed = write_new_file(job_.dest_dir, placed_name(stem + ".jpg"),
                                           std::get<std::vector<std::uint8_t>>(encoded), placing);
        if (std::string* err = std::get_if<std::string>(&placed)) {
            out.error = std::move(*err);
            return out;
        }
        out.created = std::get<fs::path>(std::move(placed));
        names_->add(*out.created);
        return out;
    }

    TransferJob& job_;
    bool merging_ = true;
    bool into_open_ = false;
    bool windows_names_ = false;  // the destination holds names as Windows does
    std::optional<base::FileId> dest_id_;
    std::map<fs::path, std::optional<base::FileId>> folder_ids_;
    // Destination catalogue changes not written yet, and when it was last written.
    std::vector<work::CatalogChange> pending_;
    std::optional<Clock::time_point> last_write_;
    // A move's entries written ahead of their photos: those on disk whose photo is not there yet.
    base::PathSet ahead_;
    base::PathMap<AheadEntry> ahead_info_;  // what tells each photo written ahead when it arrives
    std::size_t ahead_batch_ = kFirstAhead;
    std::optional<Clock::time_point> last_ahead_;
    std::vector<std::optional<Plan>> plans_;  // per item, once chosen
    std::optional<PhotoNames> names_;         // the destination's names, with those planned and placed
    std::string save_error_;
    std::map<fs::path, bool> listed_;
    std::map<fs::path, std::vector<fs::path>> sharers_;
    std::map<fs::path, fs::path> placed_;  // source sidecar -> the copy this job made
    std::map<fs::path, bool> across_;      // source folder -> on another file system than the destination
    std::map<fs::path, bool> is_dest_;     // source folder -> the destination itself
    std::map<fs::path, bool> journalled_;  // source folders holding a move journal of this job
    std::optional<MoveBatch> batch_;       // the move's batch under way
    base::PathSet batch_sources_;          // its photos' sources
    std::size_t move_batch_ = kFirstAhead;
    std::vector<JobProgress> held_;        // records waiting for their batch's flush
    std::error_code ignored_;
};

}  // namespace

std::optional<decoder::ImageSize> export_size(std::uint32_t width, std::uint32_t height, std::uint32_t limit) {
    if (limit == 0 || std::max(width, height) <= limit) return std::nullopt;
    const double ratio = std::min(static_cast<double>(limit) / width, static_cast<double>(limit) / height);
    const auto side = [&](std::uint32_t v) {
        return static_cast<std::uint32_t>(std::max<long long>(1, std::llround(v * ratio)));
    };
    return decoder::ImageSize{side(width), side(height)};
}

void transfer_worker(TransferJob job) {
    Worker(job).run();
}

}  // namespace transfer
