#include "transfer/transfer_worker.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

#include "base/file_read.hpp"
#include "base/path_map.hpp"
#include "base/utf8.hpp"
#include "decoder/decode.hpp"
#include "decoder/jpeg_codec.hpp"
#include "decoder/resample.hpp"
#include "transfer/journal_json.hpp"
#include "transfer/move_journal.hpp"
#include "work/catalog.hpp"
#include "work/listing.hpp"
#include "xmp/sidecar.hpp"

namespace transfer {

namespace fs = std::filesystem;

namespace {

// Something exists under the name (a dangling link too); a name that cannot be tested counts
// as taken, so it is never written over.
bool taken(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(p, ec);
    if (ec) return st.type() != fs::file_type::not_found;
    return st.type() != fs::file_type::not_found;
}

bool is_regular(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() == fs::file_type::regular;
}

std::string utf8_name(const fs::path& p) {
    std::string name = p.filename().string();
    return base::valid_utf8(name) ? name : std::string();
}

bool same_folder(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec)) return true;
    return a.lexically_normal() == b.lexically_normal();
}

std::string numbered(const std::string& stem, const std::string& ext, unsigned n) {
    if (n == 0) return stem + ext;
    return stem + " (" + std::to_string(n) + ")" + ext;
}

constexpr unsigned kMostNumbers = 100000;

struct Outcome {
    std::optional<fs::path> created;
    std::string error;  // empty on success
};

class Worker {
public:
    explicit Worker(TransferJob& job) : job_(job) {}

    void run() {
        const std::size_t n = job_.items.size();
        std::size_t k = 0;
        std::optional<std::string> job_error;
        const bool files = job_.mode == TransferMode::Copy || job_.mode == TransferMode::Move;
        // Hidden copies a killed job left in the destination go before this one writes there.
        if (job_.mode != TransferMode::Ingest && job_.mode != TransferMode::Rename) remove_stale_parts(job_.dest_dir);
        if (files && !job_.into_open_folder && any_entry() && !catalog_readable()) {
            job_error = kUnreadableCatalog;
            merging_ = false;
            // A move would take the photos away from the only catalogue holding their entries.
            if (job_.mode == TransferMode::Move) {
                finish(0, n, std::move(job_error));
                return;
            }
        }
        for (TransferItem& item : job_.items) {
            if (job_.cancel && job_.cancel->load(std::memory_order_acquire)) break;
            const std::string name = utf8_name(item.path);
            Outcome out;
            switch (job_.mode) {
                case TransferMode::Copy:
                case TransferMode::Move: out = place_item(item); break;
                case TransferMode::ExportJpeg: out = export_item(item); break;
                case TransferMode::Ingest: out.error = kIngestRefused; break;
                case TransferMode::Rename: out.error = "renommage géré par transfer::rename_worker"; break;
            }
            ++k;
            JobProgress p;
            p.name = name;
            p.done = k;
            p.total = n;
            if (out.error.empty()) {
                p.dest = item.path;
                p.created = std::move(out.created);
            } else {
                p.error = name + " : " + out.error;
            }
            job_.progress.send(std::move(p));
        }
        // Every journalled photo is settled (placed and its source gone, or left where it was).
        for (const auto& [folder, _] : journalled_) finish_move_journal(folder, ops());
        if (!save_error_.empty() && !job_error) job_error = "catalogue de destination : " + save_error_;
        finish(k, n, std::move(job_error));
    }

private:
    void finish(std::size_t done, std::size_t total, std::optional<std::string> error) {
        JobProgress last;
        last.done = done;
        last.total = total;
        last.finished = true;
        last.error = std::move(error);
        job_.progress.send(std::move(last));
    }

    bool any_entry() const {
        return std::any_of(job_.items.begin(), job_.items.end(),
                           [](const TransferItem& i) { return !i.meta.is_empty(); });
    }

    // A missing catalogue is an empty one; one that exists but cannot be read or parsed is not.
    bool catalog_readable() const {
        const fs::path file = job_.dest_dir / work::kCatalogFileName;
        if (!taken(file)) return true;
        std::optional<std::string> text = base::read_whole_file(file);
        return text && work::parse_catalog(*text);
    }

    base::PathMap<model::ImageMeta>& catalog() {
        if (!catalog_) catalog_ = work::load_catalog(job_.dest_dir);
        return *catalog_;
    }

    bool merges(const TransferItem& item) const {
        return merging_ && !job_.into_open_folder && !item.meta.is_empty();
    }

    // Puts the entry under `dest` into the destination catalogue and writes it out.
    std::string merge(const fs::path& dest, const model::ImageMeta& meta) {
        catalog()[dest] = meta;
        return work::save_catalog(job_.dest_dir, catalog());
    }

    void unmerge(const fs::path& dest) {
        if (catalog().erase(dest)) work::save_catalog(job_.dest_dir, catalog());
    }

    // Whether another photo of the source folder, still there, reads the same sidecar.
    bool sidecar_shared(const fs::path& photo, const fs::path& sidecar) {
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
                           [&](const fs::path& other) { return other != photo && taken(other); });
    }

    // The destination: a name under which the photo and, with `sidecar`, its sidecar are both
    // free. A sidecar this job already placed for a photo of the same pair is joined when the
    // photo's name beside it is free.
    std::optional<fs::path> choose_dest(const fs::path& source, const std::optional<fs::path>& sidecar,
                                        bool& sidecar_there) {
        sidecar_there = false;
        const std::string ext = source.extension().string();
        if (sidecar) {
            auto it = placed_.find(*sidecar);
            if (it != placed_.end() && is_regular(it->second)) {
                fs::path joined = it->second.parent_path() / (it->second.stem().string() + ext);
                if (!taken(joined)) {
                    sidecar_there = true;
                    return joined;
                }
            }
        }
        const std::string stem = source.stem().string();
        // A folder whose names cannot be tested would make every name look taken.
        for (unsigned n = 0; n < kMostNumbers; ++n) {
            fs::path p = job_.dest_dir / numbered(stem, ext, n);
            if (taken(p)) continue;
            if (sidecar && taken(xmp::sidecar_path(p))) continue;
            return p;
        }
        return std::nullopt;
    }

    Outcome place_item(const TransferItem& item) {
        Outcome out;
        const fs::path& source = item.path;
        if (!source.has_filename() || utf8_name(source).empty()) {
            out.error = kInvalidName;
            return out;
        }
        const bool move = job_.mode == TransferMode::Move;
        if (move && same_folder(source.parent_path(), job_.dest_dir)) {
            out.error = kMoveIntoOwnFolder;
            return out;
        }
        std::optional<fs::path> sidecar;
        if (job_.include_sidecars) {
            fs::path sc = xmp::sidecar_path(source);
            if (sc != source && is_regular(sc)) sidecar = std::move(sc);
        }
        bool sidecar_there = false;
        const std::optional<fs::path> chosen = choose_dest(source, sidecar, sidecar_there);
        if (!chosen) {
            out.error = "aucun nom libre dans le dossier de destination";
            return out;
        }
        const fs::path& dest = *chosen;
        const std::optional<fs::path> dest_sidecar =
            sidecar ? std::optional<fs::path>(xmp::sidecar_path(dest)) : std::nullopt;

        // A move is journalled in its source folder before anything of it is done, so that the next
        // opening of that folder finishes it or takes it back (move_journal.hpp).
        const bool shared = move && sidecar && sidecar_shared(source, *sidecar);
        if (move) {
            MoveJournal j;
            j.photo = source.filename();
            if (sidecar) j.sidecar = sidecar->filename();
            j.sidecar_shared = shared;
            j.sidecar_copied = sidecar && !sidecar_there;
            j.dest_dir = job_.dest_dir;
            j.dest = dest.filename();
            j.merge = merges(item);
            j.entry = item.meta;
            if (auto err = write_move_journal(source.parent_path(), j, ops())) {
                out.error = "journal du déplacement : " + *err;
                return out;
            }
            journalled_[source.parent_path()] = true;
        }

        // The sidecar is copied first: until the photo is in place, its source stays whole.
        bool sidecar_made = false;
        if (sidecar && !sidecar_there) {
            if (std::optional<std::string> err = move_or_copy(*sidecar, *dest_sidecar, false, job_.place)) {
                out.error = "fiche XMP : " + *err;
                return out;
            }
            sidecar_made = true;
        }
        auto undo_sidecar = [&] {
            if (sidecar_made) fs::remove(*dest_sidecar, ignored_);
        };
        if (std::optional<std::string> err = move ? move_photo(item, dest) : copy_photo(item, dest)) {
            undo_sidecar();
            out.error = *err;
            return out;
        }
        if (sidecar) {
            placed_[*sidecar] = *dest_sidecar;
            if (move && !shared) {
                ops().unlink(*sidecar);
                journal::sync_folder(ops(), source.parent_path());
            }
        }
        out.created = dest;
        return out;
    }

    std::optional<std::string> copy_photo(const TransferItem& item, const fs::path& dest) {
        if (auto err = move_or_copy(item.path, dest, false, job_.place)) return err;
        if (merges(item)) {
            if (std::string err = merge(dest, item.meta); !err.empty()) save_error_ = err;
        }
        return std::nullopt;
    }

    // A moved photo's entry is in the destination catalogue, on disk, before the photo leaves
    // its folder, and only once the photo is under its final name there when it is copied
    // across devices (a rename puts it there at once; a kill before it leaves an entry that the
    // journal's recovery takes back).
    std::optional<std::string> move_photo(const TransferItem& item, const fs::path& dest) {
        const fs::path& source = item.path;
        const bool merged = merges(item);
        if (!across_devices(source.parent_path())) {
            if (merged) {
                if (std::string err = merge(dest, item.meta); !err.empty()) {
                    unmerge(dest);
                    return "catalogue de destination : " + err;
                }
            }
            std::optional<std::string> err = rename_file(source, dest, job_.place);
            if (!err) return std::nullopt;
            if (merged) unmerge(dest);
            if (*err != error_text(EXDEV)) return err;
            across_[source.parent_path()] = true;
        }
        // Across devices: a verified copy under the final name, the entry, then the source goes.
        if (auto err = move_or_copy(source, dest, false, job_.place)) return err;
        auto undo_copy = [&] {
            ops().unlink(dest);
            journal::sync_folder(ops(), job_.dest_dir);
        };
        if (merged) {
            if (std::string err = merge(dest, item.meta); !err.empty()) {
                unmerge(dest);
                undo_copy();
                return "catalogue de destination : " + err;
            }
        }
        if (const int rc = ops().unlink(source); rc < 0) {
            // The photo stays where it was, and only there.
            if (merged) unmerge(dest);
            undo_copy();
            return error_text(-rc);
        }
        journal::sync_folder(ops(), source.parent_path());
        return std::nullopt;
    }

    // Whether photos of `folder` are on another file system than the destination (false when
    // that cannot be told: the rename is tried, and says).
    bool across_devices(const fs::path& folder) {
        auto it = across_.find(folder);
        if (it != across_.end()) return it->second;
        struct stat a{}, b{};
        const bool across = ::stat(folder.c_str(), &a) == 0 && ::stat(job_.dest_dir.c_str(), &b) == 0 &&
                            a.st_dev != b.st_dev;
        across_[folder] = across;
        return across;
    }

    const FileOps& ops() const { return job_.place.ops ? *job_.place.ops : system_file_ops(); }

    Outcome export_item(const TransferItem& item) {
        Outcome out;
        decoder::ImageResult decoded = decoder::decode_photo(item.path, true);
        if (std::string* err = std::get_if<std::string>(&decoded)) {
            out.error = std::move(*err);
            return out;
        }
        decoder::PixelImage image = std::get<decoder::PixelImage>(std::move(decoded));
        const std::uint32_t limit = job_.max_long_edge;
        if (limit != 0 && std::max(image.width, image.height) > limit) {
            const double ratio = std::min(static_cast<double>(limit) / image.width,
                                          static_cast<double>(limit) / image.height);
            const auto side = [&](std::uint32_t v) {
                return static_cast<std::uint32_t>(std::max<long long>(1, std::llround(v * ratio)));
            };
            image = decoder::resize(image, side(image.width), side(image.height),
                                    decoder::ResampleFilter::lanczos3);
        }
        const int quality = std::clamp<int>(job_.quality, 1, 100);
        auto encoded = decoder::encode_jpeg_rgb(image, quality);
        if (std::string* err = std::get_if<std::string>(&encoded)) {
            out.error = std::move(*err);
            return out;
        }
        std::string stem = item.path.stem().string();
        if (stem.empty() || !base::valid_utf8(stem)) stem = "photo";
        // Written whole under a hidden name, then placed under a name nothing holds (not even a
        // dangling link): a failure leaves no file.
        PathResult placed = write_new_file(job_.dest_dir, stem + ".jpg",
                                           std::get<std::vector<std::uint8_t>>(encoded), job_.place);
        if (std::string* err = std::get_if<std::string>(&placed)) {
            out.error = std::move(*err);
            return out;
        }
        out.created = std::get<fs::path>(std::move(placed));
        return out;
    }

    TransferJob& job_;
    bool merging_ = true;
    std::optional<base::PathMap<model::ImageMeta>> catalog_;
    std::string save_error_;
    std::map<fs::path, bool> listed_;
    std::map<fs::path, std::vector<fs::path>> sharers_;
    std::map<fs::path, fs::path> placed_;  // source sidecar -> the copy this job made
    std::map<fs::path, bool> across_;      // source folder -> on another file system than the destination
    std::map<fs::path, bool> journalled_;  // source folders holding a move journal of this job
    std::error_code ignored_;
};

}  // namespace

void transfer_worker(TransferJob job) {
    Worker(job).run();
}

}  // namespace transfer
