#pragma once
// The body of a copy, move or JPEG export job: photos (with their XMP sidecars and catalogue
// entries) placed into another folder, one at a time, with one progress record per photo and a
// final record.
//
// Nothing is replaced, and nothing the user owns is left in one place only while it is half
// somewhere else: a moved photo's entry is in the destination catalogue, flushed, before the
// photo leaves its folder; its sidecar is copied first and its source removed last; a sidecar
// still shared by a photo that stays is copied, never moved. Each moved photo is journalled in
// its source folder first (move_journal.hpp): a move killed at any moment is finished or taken
// back by the next opening of the source folder. The journal goes at the end of the job.
//
// The destination catalogue is read afresh before each write, so what the user saved there
// meanwhile stays, and written a batch of photos at a time, about once a second at most: a
// copy's entries follow their photos, a move's go ahead of theirs (and are taken back for those
// that did not arrive).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "base/channel.hpp"
#include "decoder/resample.hpp"
#include "base/file_id.hpp"
#include "model/image_meta.hpp"
#include "transfer/job.hpp"
#include "transfer/live_values.hpp"
#include "transfer/placement.hpp"

namespace transfer {

// One photo of a job: its full path and a copy of its catalogue entry (all defaults when none).
struct TransferItem {
    std::filesystem::path path;
    model::ImageMeta meta;
};

struct TransferJob {
    base::Sender<JobProgress> progress;
    std::vector<TransferItem> items;       // handled in this order
    std::filesystem::path dest_dir;        // must exist; no folder is created
    std::shared_ptr<std::atomic<bool>> cancel;  // read before each photo
    std::uint32_t max_long_edge = 0;       // export: longest side allowed, 0 = decoded size
    std::uint8_t quality = 85;             // export: JPEG quality (1..100)
    bool include_sidecars = true;          // copy / move: take the .xmp sidecar along
    TransferMode mode = TransferMode::Copy;
    // The identity of the folder open in the application when the job started. When it is the
    // destination, the application keeps the new photos' entries and writes that catalogue
    // itself: no entry is merged into its file here, and each record carries the new photo
    // as an opening would read it (`JobProgress::placed`).
    std::optional<base::FileId> open_folder;
    PlaceOptions place;                    // file operations and thumbnail cache
    // The photos' entries as the application has them while the job runs: each photo leaves with
    // the entry it has then (and its sidecar saved first). None: the items' copies stand.
    std::shared_ptr<LiveValues> live;
};

// How long the worker waits at most for the application to save a photo's latest values before
// it places the photo with what is on disk.
inline constexpr std::chrono::milliseconds kSaveWait{5000};

// The size an exported width × height image is written at under the long-edge limit `limit`
// (0: none): fitted into limit × limit keeping its aspect ratio, each side rounded to the
// nearest pixel (halves away from zero) and at least 1, when its long edge exceeds the limit;
// none when it does not (the decoded pixels are written as they are, not resampled).
std::optional<decoder::ImageSize> export_size(std::uint32_t width, std::uint32_t height, std::uint32_t limit);

// Runs the job to the end of its list or to a cancel, sending its records on `progress`.
// Failed sends (nobody listens any more) are ignored.
void transfer_worker(TransferJob job);

// Error texts of the job (after "{name} : " in a record, alone in the final record). The first
// two read in French in both languages; the others follow the interface's language.
inline constexpr const char* kInvalidName = "nom de fichier invalide";
inline constexpr const char* kIngestRefused = "ingest géré par ingest::start";
const char* move_into_own_folder_text();
const char* unreadable_catalog_text();
const char* rename_refused_text();

}  // namespace transfer
