#pragma once
// File jobs (ingest, copy, move, JPEG export, batch rename): their kind, the photos they act on and the
// progress records their worker thread sends.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/channel.hpp"
#include "base/file_id.hpp"
#include "base/path_map.hpp"
#include "model/develop.hpp"
#include "model/image_meta.hpp"
#include "model/view_types.hpp"

namespace transfer {

// Rename: a batch rename within the open folder (transfer/rename.hpp), whose records carry each
// photo's old path in `dest` and its new one in `created`.
enum class TransferMode : std::uint8_t { Copy = 0, Move = 1, ExportJpeg = 2, Ingest = 3, Rename = 4 };

// The photos a batch acts on.
enum class BatchScope : std::uint8_t { Current = 0, Displayed = 1, Tagged = 2 };

// A photo a copy placed in a folder whose catalogue the worker leaves to the application (the
// folder open when the job started), as an opening of that folder reads it: its entry with its
// sidecar merged in, and the sidecar's develop values and crop.
struct PlacedPhoto {
    model::ImageMeta entry;
    std::optional<model::AdjustParams> develop;
    std::optional<model::CropRect> crop;
};

// One record per item in item order, then one final record (empty name, finished true).
struct JobProgress {
    // The source's file name as the interface shows it (base::file_name_text); empty in the
    // final record.
    std::string name;
    std::optional<std::string> error;           // "{name} : {error}" when the item failed
    std::optional<std::filesystem::path> dest;  // new copy (ingest) or the source handled (copy, move, export)
    std::size_t done = 0;
    std::size_t total = 0;
    bool finished = false;
    std::optional<std::filesystem::path> created = std::nullopt;  // copy, move, export: the new file made
    // The identities of the folders of `dest` and of `created`, taken by the worker, so that the
    // application knows the folder each change belongs to without asking the file system.
    std::optional<base::FileId> source_folder = std::nullopt;
    std::optional<base::FileId> created_folder = std::nullopt;
    // Set when the worker left the new photo's entry out of its folder's catalogue file.
    std::optional<PlacedPhoto> placed = std::nullopt;
    // Rename: the photo is still under its hidden name (the journal stays for it, and the
    // folder's next opening brings it out).
    bool hidden = false;
};

// A job's final record: `done` of its `total` items handled, and the job's error (it could not
// start, or stopped short) if any.
inline JobProgress final_record(std::size_t done, std::size_t total, std::optional<std::string> error = std::nullopt) {
    JobProgress last;
    last.done = done;
    last.total = total;
    last.finished = true;
    last.error = std::move(error);
    return last;
}

class LiveValues;

// A change the application made to a photo after the job had taken it: brought to the new photo
// (`dest`, once its record names it) when the job has ended.
struct LateChange {
    model::ImageMeta entry;
    std::optional<model::AdjustParams> develop;
    std::optional<model::CropRect> crop;
    std::optional<std::filesystem::path> dest;
};

// The one running file job of the application.
struct RunningJob {
    base::Receiver<JobProgress> receiver;
    std::shared_ptr<std::atomic<bool>> cancel;
    TransferMode mode = TransferMode::Copy;
    // The folder a copy or move writes into (its catalogue file among the rest).
    std::filesystem::path dest_dir = {};
    // The folders a move takes its photos from: it writes its journal and the list of the
    // photos it took out there.
    std::vector<std::filesystem::path> source_dirs = {};
    // The photos' values as the application has them while the job runs (live_values.hpp).
    std::shared_ptr<LiveValues> live = nullptr;
    // The application's side of `live`: the job's photos changed while it runs, and the changes
    // too late for the worker, by source photo.
    base::PathSet edited = {};
    base::PathMap<LateChange> late = {};
    // The worker asked for a save, to be started once the one being written has ended.
    bool save_asked = false;
    // The worker has ended (with its final record, or without: `finished` false) and the job
    // ends once what it brings to other folders is written.
    struct Ending {
        bool finished = false;
        bool cancelled = false;
    };
    std::optional<Ending> ending = std::nullopt;
};

}  // namespace transfer
