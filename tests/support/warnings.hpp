#pragma once
// Collects the warnings handed to base::log while it lives; the standard error stream takes
// them again after. Only for tests whose threads have all ended before it goes.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.hpp"

namespace testing_support {

class CapturedWarnings {
public:
    CapturedWarnings() {
        base::set_warning_sink([state = state_](std::string_view message) {
            std::lock_guard lock(state->mutex);
            state->messages.emplace_back(message);
        });
    }
    ~CapturedWarnings() { base::set_warning_sink({}); }
    CapturedWarnings(const CapturedWarnings&) = delete;
    CapturedWarnings& operator=(const CapturedWarnings&) = delete;

    std::vector<std::string> messages() const {
        std::lock_guard lock(state_->mutex);
        return state_->messages;
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<std::string> messages;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace testing_support
