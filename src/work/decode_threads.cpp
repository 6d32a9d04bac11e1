#include "work/decode_threads.hpp"

namespace work {

// The thumbnail decoder is not part of the program yet: no thread is started, so the queue
// keeps its jobs and the channel closes as soon as the caller drops its sender.
std::vector<std::thread> start_decode_threads(const std::shared_ptr<DecodeQueue>&, const base::Sender<DecodeResult>&) {
    return {};
}

}  // namespace work
