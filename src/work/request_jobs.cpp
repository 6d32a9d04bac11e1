/*
 * These jobs answer a view's request for a preview, an EXIF summary or a file stamp by sending one
 * result through a channel. The bodies take their inputs by const reference and let an exception
 * from `send` reach the caller. The spawn functions own the inputs in a closure and catch there,
 * since a pool job must not let an exception escape.
 */
#include "work/request_jobs.hpp"

#include <utility>

#include "base/file_stamp.hpp"
#include "base/log.hpp"
#include "decoder/analysis.hpp"
#include "decoder/decode.hpp"
#include "work/pool.hpp"

namespace work {

PreviewAnalysis analyse_preview(const decoder::PixelImage& preview) {
    // The initialisers are positional and must follow the field order of `PreviewAnalysis`. If one
    // analysis throws, the others are lost with it.
    return PreviewAnalysis{decoder::compute_histogram(preview), decoder::compute_sharpness_grid(preview),
                           decoder::compute_clipping_grid(preview), decoder::make_small_base(preview)};
}

namespace {

// No flag means always wanted. Relaxed order is enough because no other data is published through
// the flag; seeing a cancellation late only costs some work.
bool still_wanted(const PreviewWanted& wanted) { return !wanted || wanted->load(std::memory_order_relaxed); }

}  // namespace

void preview_job(const base::Sender<DecodeResult>& results, const std::filesystem::path& path,
                 const ImageLoader& load, const PreviewWanted& wanted) {
    if (!still_wanted(wanted)) {
        // The empty string selects the variant's error alternative, so a receiver has to look at
        // `skipped` before it reads `result`.
        DecodeResult skipped{path, std::string()};
        skipped.skipped = true;
        results.send(std::move(skipped));
        return;
    }
    // Read before the decode: a stamp taken afterwards would hide a write made while the file was
    // being decoded.
    base::FileStamp stamp = base::file_stamp(path);
    DecodeResult result{path, load ? load_guarded(load, path)
                                   : load_guarded([](const std::filesystem::path& p) { return decoder::load_preview(p); },
                                                  path),
                        stamp};
    // Points into `result`, so it must not be used after the final move; it is null when the load
    // gave an error text.
    const auto* image = std::get_if<decoder::PixelImage>(&result.result);
    if (image && decoder::is_whole(*image) && still_wanted(wanted)) {
        try {
            // Assigned only when all four analyses succeed; otherwise the field stays empty and
            // the image is still sent.
            result.analysis = analyse_preview(*image);
        } catch (...) {
            // Out of memory: the intake works them out itself.
            base::log_current_exception("a preview's analyses");
        }
    }
    results.send(std::move(result));
}

void info_job(const base::Sender<InfoResult>& results, const std::filesystem::path& path, const InfoReader& read) {
    info::PhotoInfo summary = read ? read_info_guarded(read, path)
                                   : read_info_guarded([](const std::filesystem::path& p) { return info::read_photo_info(p); },
                                                       path);
    results.send(InfoResult{path, std::move(summary)});
}

void spawn_preview_job(base::Sender<DecodeResult> results, std::filesystem::path path, ImageLoader load,
                       PreviewWanted wanted) {
    // The closure is not mutable, so it can be called as const. Its captured `wanted` keeps the
    // flag alive until the job is deleted.
    spawn([results = std::move(results), path = std::move(path), load = std::move(load), wanted = std::move(wanted)] {
        try {
            preview_job(results, path, load, wanted);
        } catch (...) {
            // Only the send's own allocation can throw here; the request stays pending then.
            base::log_current_exception("a preview job failed to answer");
        }
    });
}

void spawn_info_job(base::Sender<InfoResult> results, std::filesystem::path path, InfoReader read) {
    spawn([results = std::move(results), path = std::move(path), read = std::move(read)] {
        try {
            info_job(results, path, read);
        } catch (...) {
            base::log_current_exception("an EXIF summary job failed to answer");
        }
    });
}

void spawn_stamp_job(base::Sender<StampRead> results, std::filesystem::path path) {
    spawn([results = std::move(results), path = std::move(path)] {
        try {
            results.send(StampRead{path, base::file_stamp(path)});
        } catch (...) {
            // The check stays unanswered; the photo is then not checked again in this folder.
            base::log_current_exception("a file check failed to answer");
        }
    });
}

}  // namespace work
