#include "ingest/ingest_worker.hpp"

#include <algorithm>
#include <cstddef>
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

// The copy of one file under `root`: an identical copy already there, else a new verified one,
// under a name where it reads no other photo's sidecar and where no photo there would read its
// own (the photos of one pair at the source join each other's stem). The first time the job
// writes into a folder, the stale hidden copies a killed ingest left there are removed and the
// folder is listed for the names (`folders` holds the folders seen).
transfer::PathResult place_copy(const fs::path& source, const fs::path& root, const std::vector<std::string>& levels,
                                const std::string& stem, const std::optional<std::string>& ext,
                                const transfer::PlaceOptions& options, std::map<fs::path, transfer::PhotoNames>& folders) {
    fs::path folder = root;
    for (const std::string& level : levels) folder /= base::os::name_path(level);
    auto seen = folders.find(folder);
    if (seen == folders.end()) {
        transfer::remove_stale_parts(folder);
        seen = folders.emplace(folder, transfer::PhotoNames(folder)).first;
    }
    transfer::PhotoNames& names = seen->second;
    const std::string name = numbered(stem, ext, 0);
    if (auto found = existing_copy(source, names, name)) {
        names.add(*found, source);
        return *found;
    }
    transfer::PlaceOptions placing = options;
    placing.fits = [&names, &source](const fs::path& p) { return names.fits(p, source); };
    transfer::PathResult copied = transfer::copy_into(source, root, levels, name, placing);
    if (const fs::path* dest = std::get_if<fs::path>(&copied)) names.add(*dest, source);
    return copied;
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

void ingest_worker(IngestJob job) {
    const std::size_t total = job.files.size();
    std::size_t done = 0;
    std::map<fs::path, transfer::PhotoNames> folders;
    for (std::size_t i = 0; i < total; ++i) {
        if (job.cancel && job.cancel->load(std::memory_order_acquire)) break;
        const fs::path& source = job.files[i];
        transfer::JobProgress record;
        record.name = base::file_name_text(source);
        record.total = total;
        try {
            const info::PhotoInfo photo = info::read_photo_info(source);
            const vars::NamingContext ctx{source, &photo, sequence_number(job.seq_start, i), 0};
            const std::vector<std::string> levels = subfolder_levels(job.subfolder_pattern, ctx);
            const std::string stem = vars::name_for(job.name_pattern, ctx);
            const std::optional<std::string> ext = clean_extension(source);

            transfer::PathResult main = place_copy(source, job.dest_root, levels, stem, ext, job.place, folders);
            if (const std::string* error = std::get_if<std::string>(&main)) {
                record.error = record.name + " : " + *error;
            } else if (job.backup_root) {
                const fs::path& copy = std::get<fs::path>(main);
                transfer::PathResult backup = place_copy(source, *job.backup_root, levels, stem, ext, job.place, folders);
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
        done = i + 1;
        record.done = done;
        // A UI gone away does not stop the copies under way.
        job.progress.send(std::move(record));
    }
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
