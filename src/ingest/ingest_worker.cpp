#include "ingest/ingest_worker.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "base/file_name_text.hpp"
#include "base/language.hpp"
#include "base/log.hpp"
#include "base/os_file.hpp"
#include "info/photo_info.hpp"
#include "transfer/photo_names.hpp"

namespace ingest {

namespace fs = std::filesystem;

namespace {

std::string numbered(const std::string& stem, const std::optional<std::string>& ext, std::uint64_t n) {
    std::string name = stem;
    if (n > 0) name += " (" + std::to_string(n) + ")";
    if (ext) name += "." + *ext;
    return name;
}

// True when both regular files hold the same bytes. (Opened as every reader opens a file: on
// Windows the card's file may still be renamed or deleted meanwhile.)
bool same_bytes(const fs::path& a, const fs::path& b) {
    base::os::OsError error;
    const base::os::File fa = base::os::open_read(a, error), fb = base::os::open_read(b, error);
    if (!fa.is_open() || !fb.is_open()) return false;
    std::vector<std::byte> ba(std::size_t{1} << 16), bb(ba.size());
    for (;;) {
        const base::os::Count na = base::os::read_all(fa.native(), ba), nb = base::os::read_all(fb.native(), bb);
        if (na.error || nb.error || na.bytes != nb.bytes) return false;
        if (!std::equal(ba.begin(), ba.begin() + static_cast<std::ptrdiff_t>(na.bytes), bb.begin())) return false;
        if (na.bytes < ba.size()) return true;
    }
}

// A regular file under the name in `folder`, or under one of its numbered variants up to the
// first one a new copy would take, that holds exactly the bytes of `source`.
std::optional<fs::path> existing_copy(const fs::path& source, const transfer::PhotoNames& names,
                                      const std::string& name) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(source, ec);
    if (ec) return std::nullopt;
    for (std::uint64_t n = 0; n < 100000; ++n) {
        const fs::path candidate = names.folder() / transfer::PhotoNames::numbered(name, n);
        const fs::file_status st = fs::symlink_status(candidate, ec);
        if (!ec && fs::is_regular_file(st)) {
            const std::uintmax_t other = fs::file_size(candidate, ec);
            if (!ec && other == size && same_bytes(source, candidate)) return candidate;
        }
        if (names.fits(candidate, source)) return std::nullopt;
    }
    return std::nullopt;
}

// Where the copy of one file under `root` goes: an identical copy already there, else a new
// verified one under a name where it reads no other photo's sidecar and where no photo there
// would read its own (the photos of one pair at the source join each other's stem). The first
// time the job writes into a folder, the stale hidden copies a killed ingest left there are
// removed and the folder is listed for the names (`folders` holds the folders seen).
struct Target {
    transfer::PhotoNames* names = nullptr;
    std::string name;
    std::optional<fs::path> found;  // the identical copy there
    transfer::PlaceOptions placing;
};

Target target_of(const fs::path& source, const fs::path& root, const std::vector<std::string>& levels,
                 const std::string& stem, const std::optional<std::string>& ext, const transfer::PlaceOptions& options,
                 std::map<fs::path, transfer::PhotoNames>& folders) {
    fs::path folder = root;
    for (const std::string& level : levels) folder /= base::os::name_path(level);
    auto seen = folders.find(folder);
    if (seen == folders.end()) {
        transfer::remove_stale_parts(folder);
        seen = folders.emplace(folder, transfer::PhotoNames(folder)).first;
    }
    Target t;
    t.names = &seen->second;
    t.name = numbered(stem, ext, 0);
    t.found = existing_copy(source, *t.names, t.name);
    t.placing = options;
    t.placing.fits = [names = t.names, &source](const fs::path& p) { return names->fits(p, source); };
    return t;
}

// The copy's path taken into its folder's names.
transfer::PathResult taken(const fs::path& source, Target& t, transfer::PathResult copied) {
    if (const fs::path* dest = std::get_if<fs::path>(&copied)) t.names->add(*dest, source);
    return copied;
}

// The copy of one file under `root`, from memory when `loaded` holds it.
transfer::PathResult place_copy(const fs::path& source, const transfer::LoadedSource& loaded, const fs::path& root,
                                const std::vector<std::string>& levels, const std::string& stem,
                                const std::optional<std::string>& ext, const transfer::PlaceOptions& options,
                                std::map<fs::path, transfer::PhotoNames>& folders) {
    Target t = target_of(source, root, levels, stem, ext, options, folders);
    if (t.found) return taken(source, t, *t.found);
    return taken(source, t,
                 loaded.held() ? transfer::copy_into(loaded, root, levels, t.name, t.placing)
                               : transfer::copy_into(source, root, levels, t.name, t.placing));
}

}  // namespace

std::string backup_failed_text(std::string_view error) {
    return "copie principale OK, backup échoué : " + std::string(error);
}

std::vector<std::string> subfolder_levels(std::string_view pattern, const vars::NamingContext& ctx) {
    std::vector<std::string> levels;
    std::size_t start = 0;
    while (start <= pattern.size()) {
        std::size_t end = pattern.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = pattern.size();
        std::string level = vars::clean_name(vars::expand_pattern(pattern.substr(start, end - start), ctx));
        if (!level.empty()) levels.push_back(std::move(level));
        start = end + 1;
    }
    return levels;
}

namespace {

std::optional<std::string> clean_extension(const fs::path& path) {
    std::optional<std::string> ext = vars::file_extension(path);
    if (!ext) return std::nullopt;
    // The case stays as written; only what no card's file system accepts is replaced.
    std::string clean = vars::sanitize_component(*ext);
    if (clean.empty()) return std::nullopt;
    return clean;
}

}  // namespace

std::string ingest_file_name(std::string_view pattern, const vars::NamingContext& ctx) {
    return numbered(vars::name_for(pattern, ctx), clean_extension(ctx.path), 0);
}

std::uint32_t sequence_number(std::uint32_t seq_start, std::size_t index) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    const std::uint64_t seq = std::uint64_t{seq_start} + std::min<std::uint64_t>(index, kMax);
    return static_cast<std::uint32_t>(std::min(seq, kMax));
}

namespace {

// One photo made ready for its copies while the copies of the one before it are made: its
// names from its EXIF data, and its content read once for both copies.
struct Prepared {
    transfer::LoadedSource source;
    std::vector<std::string> levels;
    std::string stem;
    std::optional<std::string> ext;
    std::optional<std::string> error;  // the photo cannot be copied
};

void prepare(const IngestJob& job, std::size_t i, Prepared& p) {
    const fs::path& source = job.files[i];
    p.source.release();
    p.error.reset();
    try {
        const info::PhotoInfo photo = info::read_photo_info(source);
        const vars::NamingContext ctx{source, &photo, sequence_number(job.seq_start, i), 0};
        p.levels = subfolder_levels(job.subfolder_pattern, ctx);
        p.stem = vars::name_for(job.name_pattern, ctx);
        p.ext = clean_extension(source);
        p.error = p.source.load(source, job.place);
    } catch (const std::exception& e) {
        p.error = base::os::exception_text(e);
    }
}

// Whether the main copies and the backups lie in different trees, so that each can be made
// while the other is: neither root (both there) within the other.
bool apart(const fs::path& main, const fs::path& backup) {
    std::error_code ec;
    const fs::path a = fs::canonical(main, ec);
    if (ec) return false;
    const fs::path b = fs::canonical(backup, ec);
    if (ec) return false;
    const auto within = [](const fs::path& inner, const fs::path& outer) {
        auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
        return o == outer.end();
    };
    return !within(a, b) && !within(b, a);
}

using Staged = std::variant<transfer::StagedCopy, std::string>;

// One photo on its way: read, then its copies written and read back ahead of their naming, which
// goes in the photos' order. `ahead` false: it is copied when its turn comes, as one copy after
// the other (a source too large to hold, or a backup tree within the main one or around it,
// where the backup finds the main copy as its own).
struct InFlight {
    Prepared p;
    bool ahead = false;
    std::optional<Target> main, backup;
    std::future<Staged> main_staged, backup_staged;
    // Each tree's copies read back into a room of their own, kept for the whole job.
    std::shared_ptr<transfer::CopyBuffer> main_room = std::make_shared<transfer::CopyBuffer>(),
                                          backup_room = std::make_shared<transfer::CopyBuffer>();
};

// Starts writing and checking the copies of a prepared photo.
void launch(const IngestJob& job, std::size_t i, InFlight& f, std::map<fs::path, transfer::PhotoNames>& folders,
            std::map<fs::path, transfer::PhotoNames>& backup_folders) {
    f.main.reset();
    f.backup.reset();
    f.ahead = !f.p.error && f.p.source.held() && (!job.backup_root || apart(job.dest_root, *job.backup_root));
    if (!f.ahead) return;
    const fs::path& source = job.files[i];
    const auto start = [&](const fs::path& root, std::map<fs::path, transfer::PhotoNames>& seen,
                           const std::shared_ptr<transfer::CopyBuffer>& room, std::optional<Target>& target,
                           std::future<Staged>& staged) {
        transfer::PlaceOptions options = job.place;
        options.buffer = room;
        target = target_of(source, root, f.p.levels, f.p.stem, f.p.ext, options, seen);
        if (target->found) return;
        staged = std::async(std::launch::async, [&job, &f, &root, &target] {
            return transfer::stage_copy(f.p.source, root, f.p.levels, target->placing);
        });
    };
    start(job.dest_root, folders, f.main_room, f.main, f.main_staged);
    if (job.backup_root) start(*job.backup_root, backup_folders, f.backup_room, f.backup, f.backup_staged);
}

// Names a copy written ahead, once the photos before it are named: an identical copy found
// under one of its names meanwhile (one of those photos) is taken for it instead.
transfer::PathResult name_staged(const fs::path& source, Target& t, std::future<Staged>& staged) {
    std::optional<Staged> copy;
    if (staged.valid()) copy = staged.get();
    if (!t.found) t.found = existing_copy(source, *t.names, t.name);
    if (t.found) return taken(source, t, *t.found);
    if (std::string* error = std::get_if<std::string>(&*copy)) return std::move(*error);
    return taken(source, t, std::get<transfer::StagedCopy>(*copy).place(t.name));
}

// The photo's work is over: a copy written ahead and not named (its main copy failed, or the job
// was cancelled) goes, and the source is closed.
void settle(InFlight& f) {
    try {
        if (f.main_staged.valid()) f.main_staged.get();
        if (f.backup_staged.valid()) f.backup_staged.get();
    } catch (const std::exception&) {
        // Its error was the photo's, or the photo was never reached.
    }
    f.p.source.release();
}

}  // namespace

void ingest_worker(IngestJob job) {
    const std::size_t total = job.files.size();
    std::size_t done = 0;
    std::map<fs::path, transfer::PhotoNames> folders, backup_folders;
    // While a photo is named, the next kAhead ones are written and read back, and the one after
    // them read.
    constexpr std::size_t kAhead = 2, kWindow = kAhead + 2;
    std::array<InFlight, kWindow> flight;
    std::future<void> reading;
    const auto read = [&](std::size_t i) {
        reading = std::async(std::launch::async, prepare, std::cref(job), i, std::ref(flight[i % kWindow].p));
    };
    for (std::size_t k = 0; k < std::min(kAhead, total); ++k) {
        prepare(job, k, flight[k].p);
        launch(job, k, flight[k], folders, backup_folders);
    }
    if (kAhead < total) read(kAhead);
    for (std::size_t i = 0; i < total; ++i) {
        if (job.cancel && job.cancel->load(std::memory_order_acquire)) break;
        if (i + kAhead < total) {
            reading.get();
            launch(job, i + kAhead, flight[(i + kAhead) % kWindow], folders, backup_folders);
            if (i + kAhead + 1 < total) read(i + kAhead + 1);
        }
        InFlight& f = flight[i % kWindow];
        const fs::path& source = job.files[i];
        transfer::JobProgress record;
        record.name = base::file_name_text(source);
        record.total = total;
        if (f.p.error) {
            record.error = record.name + " : " + *f.p.error;
        } else try {
            transfer::PathResult main = f.ahead ? name_staged(source, *f.main, f.main_staged)
                                                : place_copy(source, f.p.source, job.dest_root, f.p.levels, f.p.stem,
                                                             f.p.ext, job.place, folders);
            if (const std::string* error = std::get_if<std::string>(&main)) {
                record.error = record.name + " : " + *error;
            } else if (job.backup_root) {
                // Only once the main copy has its name.
                transfer::PathResult backup =
                    f.ahead ? name_staged(source, *f.backup, f.backup_staged)
                            : place_copy(source, f.p.source, *job.backup_root, f.p.levels, f.p.stem, f.p.ext, job.place,
                                         folders);
                const fs::path& copy = std::get<fs::path>(main);
                std::error_code ec;
                if (const std::string* error = std::get_if<std::string>(&backup))
                    record.error = record.name + " : " + backup_failed_text(*error);
                else if (fs::equivalent(std::get<fs::path>(backup), copy, ec))
                    // The backup root leads to the main copy's own folder: no second copy exists.
                    record.error = record.name + " : " +
                                   backup_failed_text(base::tr("le backup est le dossier de la copie principale", "the backup is the main copy's folder"));
            }
            if (!record.error) record.dest = std::get<fs::path>(main);
        } catch (const std::exception& e) {
            record.error = record.name + " : " + base::os::exception_text(e);
        }
        settle(f);
        done = i + 1;
        record.done = done;
        // A UI gone away does not stop the copies under way.
        job.progress.send(std::move(record));
    }
    // After a cancel, the copies written ahead go before the job tells that it has ended.
    if (reading.valid()) reading.wait();
    for (InFlight& f : flight) settle(f);
    job.progress.send(transfer::final_record(done, total));
}

void start(IngestJob job) {
    std::thread([job = std::move(job)]() mutable {
        try {
            ingest_worker(std::move(job));
        } catch (...) {
            base::log_current_exception("the ingest ended");
        }
    }).detach();
}

}  // namespace ingest
