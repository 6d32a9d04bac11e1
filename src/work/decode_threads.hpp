#pragma once
// The decode threads of an open folder: they take the queued photo nearest the grid's visible
// rows, decode its thumbnail and send the result to the UI thread.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "decoder/image_types.hpp"
#include "work/messages.hpp"

namespace work {

inline constexpr std::size_t kDecodeThreadCount = 8;

// Text sent for a photo whose decode raised an exception instead of returning an error.
inline constexpr char kDecodePanic[] = "panic during decode";

// Turns a photo file into an image or an error text; called from any thread.
using ImageLoader = std::function<std::variant<decoder::PixelImage, std::string>(const std::filesystem::path&)>;

// Priority of a queued job at displayed position `index` for the visible range [first, end):
// visible jobs top to bottom first, then outwards, the row just below the view before the one
// just above it.
std::int64_t job_score(std::uint64_t index, std::uint64_t first, std::uint64_t end);

// Removes the highest-scoring job from `queue.jobs` and returns its photo; none when there is
// no job. The caller holds `queue.mutex`.
std::optional<std::filesystem::path> take_best_job(DecodeQueue& queue);

// `load(path)`, with any exception turned into kDecodePanic.
std::variant<decoder::PixelImage, std::string> load_guarded(const ImageLoader& load, const std::filesystem::path& path);

// The body of one decode thread: until the queue is shut down, takes the best job (waiting
// while there is none, or while `max_undelivered` decoded images are on their way), decodes it
// and sends the result. Ends when a send fails.
void decode_worker(const std::shared_ptr<DecodeQueue>& queue, const base::Sender<DecodeResult>& results,
                   const ImageLoader& load);

// Starts the decode threads of a folder, each with a share of `queue` and its own copy of the
// thumbnail channel's sender, and returns their handles; nobody joins them. A thread ends when
// it finds the queue's shutdown flag set or when a send fails. Once the caller drops its own
// sender, the channel closes when the last thread has ended. Thumbnails come from
// decoder::load_thumbnail (through the disk cache).
std::vector<std::thread> start_decode_threads(const std::shared_ptr<DecodeQueue>& queue,
                                              const base::Sender<DecodeResult>& results);
// The same with another decoder and thread count.
std::vector<std::thread> start_decode_threads(const std::shared_ptr<DecodeQueue>& queue,
                                              const base::Sender<DecodeResult>& results, ImageLoader load,
                                              std::size_t count = kDecodeThreadCount);

// The grid's visible range [first, end): stored when it differs from the queue's, and then
// the waiting threads are woken if jobs remain.
void set_visible_range(DecodeQueue& queue, std::uint64_t first, std::uint64_t end);

// The UI thread took in one decoded thumbnail of the queue's channel: one more may be decoded.
void thumbnail_delivered(DecodeQueue& queue);

// Tells the queue's threads to end: they see the flag at their next look at the queue.
void stop_queue(DecodeQueue& queue);

}  // namespace work
