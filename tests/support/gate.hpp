#pragma once
// A gate for the fakes that worker threads call (a decoder, a reader): it counts the calls and,
// while closed, holds each one until it is opened. Its state is shared by every pass a fake
// holds, so a detached thread still inside when the test ends finds it alive; the test's Gate
// opens it when it goes. The passes left tell how many fakes (and so threads running them)
// are still alive.
#include <condition_variable>
#include <memory>
#include <mutex>

#include "support/wait.hpp"

namespace testing_support {

class Gate {
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        int calls = 0;
    };

public:
    // What a fake calls: counts the call, then waits while the gate is closed.
    class Pass {
    public:
        void operator()() const {
            std::unique_lock lock(state_->mutex);
            ++state_->calls;
            state_->changed.wait(lock, [&] { return state_->open; });
        }

    private:
        friend class Gate;
        explicit Pass(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    explicit Gate(bool open = false) : state_(std::make_shared<State>()) { state_->open = open; }
    ~Gate() { open(); }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    Pass pass() const { return Pass(state_); }

    void open() {
        {
            std::lock_guard lock(state_->mutex);
            state_->open = true;
        }
        state_->changed.notify_all();
    }
    int calls() const {
        std::lock_guard lock(state_->mutex);
        return state_->calls;
    }
    // Waits (bounded) until `n` calls have come; false when they did not, or more came.
    bool wait_for_calls(int n) const {
        return wait_until([&] { return calls() >= n; }) && calls() == n;
    }
    // Waits (bounded) until every pass handed out is gone; false when some remain.
    bool wait_unheld() const {
        return wait_until([&] { return state_.use_count() == 1; });
    }

private:
    std::shared_ptr<State> state_;
};

}  // namespace testing_support
