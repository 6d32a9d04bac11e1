#pragma once
// File jobs (ingest, copy, move, JPEG export, batch rename): their kind, the photos they act on and the
// progress records their worker thread sends.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/channel.hpp"

namespace transfer {

// Rename: a batch rename within the open folder (transfer/rename.hpp), whose records carry each
// photo's old path in `dest` and its new one in `created`.
enum class TransferMode : std::uint8_t { Copy = 0, Move = 1, ExportJpeg = 2, Ingest = 3, Rename = 4 };

// The photos a batch acts on.
enum class BatchScope : std::uint8_t { Current = 0, Displayed = 1, Tagged = 2 };

// One record per item in item order, then one final record (empty name, finished true).
struct JobProgress {
    std::string name;                           // source file name; empty in the final record
    std::optional<std::string> error;           // "{name} : {error}" when the item failed
    std::optional<std::filesystem::path> dest;  // new copy (ingest) or the source handled (copy, move, export)
    std::size_t done = 0;
    std::size_t total = 0;
    bool finished = false;
    std::optional<std::filesystem::path> created = std::nullopt;  // copy, move, export: the new file made
};

// The one running file job of the application.
struct RunningJob {
    base::Receiver<JobProgress> receiver;
    std::shared_ptr<std::atomic<bool>> cancel;
    TransferMode mode = TransferMode::Copy;
};

}  // namespace transfer
