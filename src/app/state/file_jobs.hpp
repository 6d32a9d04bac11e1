#pragma once
// The file operations' dialogs and the one running file job: ingest (cards, source scan),
// copy / move, JPEG export, batch rename, and the IPTC batch form. Kept across folder openings.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/state/common.hpp"
#include "base/channel.hpp"
#include "ingest/card_watcher.hpp"
#include "transfer/job.hpp"

namespace app {

struct IptcForm {
    std::string creator, copyright, headline, caption, keywords, city, country;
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
};

}  // namespace app
