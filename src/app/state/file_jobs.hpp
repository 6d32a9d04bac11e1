#pragma once
// The file operations' dialogs and the one running file job: ingest (cards, source scan),
// copy / move, JPEG export, batch rename, and the IPTC batch form. Kept across folder openings.
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/state/common.hpp"
#include "base/channel.hpp"
#include "base/file_id.hpp"
#include "base/path_map.hpp"
#include "base/shared_path_map.hpp"
#include "ingest/card_watcher.hpp"
#include "model/develop.hpp"
#include "model/image_meta.hpp"
#include "model/view_types.hpp"
#include "transfer/job.hpp"
#include "transfer/rename.hpp"

namespace app {

// How long quitting waits for a running file job to finish the photo it is on (a rename waits
// longer: until its files agree with its records).
inline constexpr std::chrono::milliseconds kQuitJobWait{10000};

struct IptcForm {
    std::string creator, copyright, headline, caption, keywords, city, country;
};

// What a rename plan is made from: the photos of the scope (path, EXIF summary when read,
// stars) and the pattern with its first sequence number.
struct RenameRequest {
    std::vector<transfer::RenameInput> inputs;
    std::string pattern;
    std::uint32_t seq_start = 1;
    std::size_t without_info = 0;  // inputs whose EXIF summary is not read yet
};

// A plan made off the UI thread, with the request it answers.
struct RenamePlanAnswer {
    std::shared_ptr<const RenameRequest> request;
    transfer::RenamePlan plan;
};

// What an opening read of a folder: its photos in path order, the catalogue with each photo's
// sidecar merged into it, and the folder's identity.
struct FolderLoad {
    std::optional<base::FileId> folder_id;
    std::vector<Path> photos;
    base::SharedPathMap<model::ImageMeta> entries;
    base::PathMap<model::AdjustParams> develop;
    base::PathMap<model::CropRect> crops;
    // The entries are those of a rename settled earlier whose catalogue could not be written:
    // they are unsaved, and the rename's journal goes with their save.
    bool rename_catalog_due = false;
};

// What the opening of a folder found: in its journals, for the user (the rename window's notes
// and the status bar's notice), and the folder as it read it.
// How the save of the folder left, written by the thread of the next opening, went: its
// failures, and the values it may have left unwritten, kept as changes every later save writes.
struct LeftFolderSaved {
    std::vector<std::string> errors;
    std::vector<transfer::LateChange> carried;
};

struct FolderOpened {
    // The folder left, saved first; none when it was saved before the opening began.
    std::optional<LeftFolderSaved> left;
    std::vector<std::string> rename_notes;
    // The photos of a rename cut short, from their names before it to those they ended with.
    std::vector<std::pair<Path, Path>> rename_moves;
    std::vector<std::string> move_notes;
    std::optional<FolderLoad> load;
};

// A folder being opened off the UI thread: first its journals (a rename or a move cut short) are
// settled, when it has any, which reads and hashes whole photos; then its listing, catalogue and
// sidecars are read, which for a large folder or one on a slow card takes seconds. Nothing of
// it is shown meanwhile, and the file job's records wait in their channel, so nothing else
// writes that folder's catalogue.
struct FolderOpening {
    Path folder;
    base::Receiver<FolderOpened> rx;
    // Set by the opening's thread while it settles journals, before it reads.
    std::shared_ptr<std::atomic<bool>> settling;
    // A folder asked to be opened meanwhile: opened in place of this one once it is settled.
    std::optional<Path> then_open;
    // Set while the opening's thread writes the save of the folder left: what would write into
    // that folder too, or end the program, waits for it.
    std::shared_ptr<std::atomic<bool>> left_saving;
};

// The window a file job is started from and reports to: its outcome and errors are shown there
// alone.
enum class JobWindow : std::uint8_t { CopyMove = 0, Export = 1, Rename = 2, Ingest = 3 };
inline constexpr std::size_t kJobWindows = 4;

constexpr JobWindow job_window_of(transfer::TransferMode mode) {
    switch (mode) {
        case transfer::TransferMode::Copy:
        case transfer::TransferMode::Move: return JobWindow::CopyMove;
        case transfer::TransferMode::ExportJpeg: return JobWindow::Export;
        case transfer::TransferMode::Rename: return JobWindow::Rename;
        case transfer::TransferMode::Ingest: return JobWindow::Ingest;
    }
    return JobWindow::CopyMove;
}

// How a file job ended: its final record came (Done), after its Cancel (Cancelled), its worker
// went without one (Stopped), or it was refused before it started (Refused, its reason the one
// error).
enum class JobEnd : std::uint8_t { Done, Cancelled, Stopped, Refused };

// What the last job of a window did, from its start until the next job of that window starts.
struct JobReport {
    transfer::TransferMode mode = transfer::TransferMode::Copy;
    // The folder open when it started: its window shows the report while that folder is open.
    // None for an ingest, whose report is shown whatever folder is open.
    std::optional<Path> folder;
    std::optional<JobEnd> end;  // none while it runs
    std::size_t handled = 0, total = 0;  // photos handled, photos given
    std::size_t succeeded = 0, failed = 0;
    // Every error line of the job (a photo's begins with its file name), in arrival order; while
    // it runs they are in `job_errors`.
    std::vector<std::string> errors;
};

// What the rename plan's request was last made from: the request is made again only when one
// of these changed.
struct RenameRequestKey {
    std::string pattern;
    std::uint32_t seq_start = 1;
    transfer::BatchScope scope = transfer::BatchScope::Displayed;
    std::uint64_t scope_changes = 0;
    std::optional<Path> current;  // the current photo, for the scope of the current photo
    bool operator==(const RenameRequestKey&) const = default;
};

struct FileJobs {
    // ---- IPTC batch form
    IptcForm iptc_form;
    transfer::BatchScope iptc_scope = transfer::BatchScope::Displayed;
    // ---- batch rename
    std::string rename_pattern;
    std::uint32_t rename_seq_start = 1;
    transfer::BatchScope rename_scope = transfer::BatchScope::Displayed;
    std::vector<std::string> rename_errors;
    // Changes of what the batch scopes and the rename plan are made from (the displayed list,
    // the catalogue entries, the EXIF summaries), counted across folders.
    std::uint64_t scope_changes = 0;
    // The request of the current inputs, made again only when its key changed.
    std::shared_ptr<const RenameRequest> rename_request_now;
    std::optional<RenameRequestKey> rename_request_key;
    std::uint64_t rename_request_builds = 0;
    // The last plan that came back from the planning thread and the request it was made for.
    std::optional<transfer::RenamePlan> rename_plan;
    std::shared_ptr<const RenameRequest> rename_plan_request;
    // The request being planned now (none: no plan in flight) and the channel of its answer.
    std::shared_ptr<const RenameRequest> rename_planning;
    std::optional<base::Receiver<RenamePlanAnswer>> rename_plan_receiver;
    // The folder of the running rename, and its photos' old and new paths: nothing read from
    // these files while they move is taken in, and no job is started for them.
    std::optional<Path> rename_folder;
    base::PathSet rename_paths;
    // The photos the running rename has renamed so far (old path, new path).
    std::vector<std::pair<Path, Path>> rename_done;
    // Photos the running rename left under their hidden names (by their names before it).
    std::vector<Path> rename_hidden;
    // The values of photos a rename left hidden, under the names they had before it, until the
    // opening of their folder brings them out under the names they end with: nothing is written
    // for them meanwhile (their files are not under those names, and other photos may take them).
    std::vector<transfer::LateChange> rename_held;
    // After a cancelled rename, until the next one starts: the photos renamed before the cancel
    // and the photos of the batch.
    std::optional<std::pair<std::size_t, std::size_t>> rename_cancelled;
    // Why the last opening of a folder was refused while the rename ran; shown in its window
    // until the rename ends.
    std::optional<std::string> rename_notice;
    // The file operations of the rename's worker; none: the system's (tests put a table here).
    const transfer::FileOps* rename_file_ops = nullptr;
    // ---- ingest
    std::string ingest_subfolder_pattern;
    std::string ingest_name_pattern;
    std::uint32_t ingest_seq_start = 1;
    std::optional<Path> ingest_source;
    std::optional<Path> ingest_destination;
    bool ingest_backup = false;
    std::optional<Path> ingest_backup_folder;
    bool open_after_ingest = true;
    std::vector<ingest::CardEntry> cards;
    bool card_list_seen = false;
    base::Receiver<std::vector<ingest::CardEntry>> card_receiver;
    std::vector<Path> source_files;
    bool scan_running = false;
    std::optional<base::Receiver<std::vector<Path>>> scan_receiver;
    std::optional<Path> last_ingest_folder;
    // ---- copy / move and export
    transfer::TransferMode transfer_mode = transfer::TransferMode::Copy;
    bool include_sidecars = true;
    transfer::BatchScope transfer_scope = transfer::BatchScope::Displayed;
    std::optional<Path> transfer_destination;
    transfer::BatchScope export_scope = transfer::BatchScope::Displayed;
    std::optional<Path> export_destination;
    std::uint32_t export_long_edge = 2048;
    std::uint8_t export_quality = 85;
    // ---- the running job and its progress
    std::optional<transfer::RunningJob> file_job;
    std::size_t job_done = 0, job_total = 0;
    std::string job_file_name;
    std::vector<std::string> job_errors;
    // Changes that came too late for a copy's or move's worker and could not be written to the
    // new photo at the job's end (its folder full or read-only): written again by every save.
    std::vector<transfer::LateChange> unwritten_late;
    // The last job of each window (JobWindow), the running one included.
    std::array<std::optional<JobReport>, kJobWindows> job_reports;
    // Why the last opening of a folder was refused (a job writing into it), until it ends.
    std::optional<std::string> open_refused;
    // How long quitting waits for a running file job (tests shorten it).
    std::chrono::milliseconds quit_job_wait = kQuitJobWait;
    // What the recovery of an interrupted move found at a folder's opening and the user must read
    // (an unreadable journal or catalogue): shown by the status bar's notice until dismissed,
    // never one of a job's errors.
    std::vector<std::string> opening_notes;
    // The folder being opened, while it is read (its journals settled first) off the UI thread.
    std::optional<FolderOpening> folder_opening;
};

}  // namespace app
