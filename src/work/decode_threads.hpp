#pragma once
// The decode threads of an open folder: they take the queued photo nearest the grid's visible
// rows, decode its thumbnail and send the result to the UI thread.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "base/channel.hpp"
#include "decoder/image_types.hpp"
#include "work/decode_queue.hpp"
#include "work/messages.hpp"

namespace work {

inline constexpr std::size_t kDecodeThreadCount = 8;

// Text sent for a photo whose decode raised an exception instead of returning an error, in the
// interface's language.
const char* decode_panic_text();

// Turns a photo file into an image or an error text; called from any thread.
using ImageLoader = std::function<std::variant<decoder::PixelImage, std::string>(const std::filesystem::path&)>;

// The thumbnail loader of the program: decoder::load_thumbnail through the disk cache under
// `cache_base` (no disk cache without one).
ImageLoader thumbnail_loader(std::optional<std::filesystem::path> cache_base);

// `load(path)`, with any exception turned into decode_panic_text() (and logged as a warning).
std::variant<decoder::PixelImage, std::string> load_guarded(const ImageLoader& load, const std::filesystem::path& path);

// The body of one decode thread: until the queue is stopped, takes the best job (waiting while
// there is none, or while too many decoded images are on their way), decodes it and sends the
// result. Ends when a send fails.
void decode_worker(const std::shared_ptr<DecodeQueue>& queue, const base::Sender<DecodeResult>& results,
                   const ImageLoader& load);

// Starts `count` detached decode threads, each with a share of `queue` and its own copy of the
// thumbnail channel's sender. A thread ends when it finds the queue stopped or when a send
// fails; once the caller drops its own sender, the channel closes when the last thread has
// ended. Throws when a thread cannot be started (those already started keep running).
void start_decode_threads(const std::shared_ptr<DecodeQueue>& queue, const base::Sender<DecodeResult>& results,
                          ImageLoader load, std::size_t count = kDecodeThreadCount);

}  // namespace work
