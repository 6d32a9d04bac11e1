#include "work/info_loader.hpp"

namespace work {

// The loader's body is not part of the program yet: no thread is started, and the summaries
// come only from on-demand requests.
std::optional<std::thread> start_info_loader(std::vector<std::filesystem::path>, base::Sender<InfoResult>,
                                             std::shared_ptr<std::atomic<bool>>) {
    return std::nullopt;
}

}  // namespace work
