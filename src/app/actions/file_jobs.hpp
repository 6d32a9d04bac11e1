#pragma once
// Starting a copy, move or JPEG export as the one running file job of the application.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/state/common.hpp"
#include "base/channel.hpp"
#include "app/ui/batch_scope.hpp"
#include "transfer/job.hpp"
#include "transfer/placement.hpp"
#include "transfer/transfer_worker.hpp"

namespace app {

class App;

// A channel for a file job's progress records; every record sent wakes the UI thread's loop.
std::pair<base::Sender<transfer::JobProgress>, base::Receiver<transfer::JobProgress>> waking_progress_channel();

// Starts `transfer_worker` on its own thread over the items, with a new channel and a cancel
// flag false; the thread is never joined. A thread that cannot be started ends the process.
transfer::RunningJob start_transfer(transfer::TransferMode mode, std::vector<transfer::TransferItem> items,
                                    Path dest_dir, bool include_sidecars, std::uint32_t max_long_edge,
                                    std::uint8_t quality, transfer::PlaceOptions place = {},
                                    bool into_open_folder = false);

// A window's start of a file job over `scope`: refused (the reason returned, nothing started)
// while a job runs, and for a move into the open folder itself, whose photos would only be
// renamed beside themselves. Otherwise resets the progress fields and the errors, starts the
// worker and stores it in `file_job`.
std::optional<std::string> start_file_job(App& app, transfer::TransferMode mode, const std::vector<ScopeItem>& scope,
                                          const Path& dest_dir, bool include_sidecars, std::uint32_t max_long_edge,
                                          std::uint8_t quality);

}  // namespace app
