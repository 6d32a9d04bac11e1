#pragma once
// The decode threads of an open folder: they take the queued photo nearest the grid's visible
// rows, decode its thumbnail and send the result to the UI thread.
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include "base/channel.hpp"
#include "work/messages.hpp"

namespace work {

inline constexpr std::size_t kDecodeThreadCount = 8;

// Starts the decode threads of a folder, each with a share of `queue` and its own copy of the
// thumbnail channel's sender, and returns their handles; nobody joins them. A thread ends when
// it finds the queue's shutdown flag set or when a send fails. Once the caller drops its own
// sender, the channel closes when the last thread has ended.
std::vector<std::thread> start_decode_threads(const std::shared_ptr<DecodeQueue>& queue,
                                              const base::Sender<DecodeResult>& results);

}  // namespace work
