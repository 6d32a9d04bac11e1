#pragma once
// Unbounded multi-producer channel between worker threads and the UI thread.
//
// - `send` never blocks and fails once the receiver is gone, so a worker can tell that
//   nobody listens any more and end.
// - `try_recv` never blocks; `disconnected()` tells the receiver that every sender is gone
//   and nothing is left to read.
// - An optional wake callback runs after every successful send (the UI uses it to post an
//   empty event to the window so that an idle loop draws the next frame).
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace base {

namespace detail {
template <class T>
struct ChannelState {
    std::mutex mutex;
    std::deque<T> items;
    std::atomic<std::size_t> senders{0};
    std::atomic<bool> receiver_alive{true};
    std::function<void()> wake;  // set before any sender is handed out; read-only afterwards
};
}  // namespace detail

template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {
        if (state_) state_->senders.fetch_add(1, std::memory_order_relaxed);
    }
    Sender(const Sender& o) : Sender(o.state_) {}
    Sender(Sender&& o) noexcept : state_(std::move(o.state_)) {}
    Sender& operator=(Sender o) noexcept {
        std::swap(state_, o.state_);
        return *this;
    }
    ~Sender() { reset(); }

    // False when the receiver is gone (or this sender is empty); the value is dropped then.
    bool send(T value) const {
        if (!state_ || !state_->receiver_alive.load(std::memory_order_acquire)) return false;
        {
            std::lock_guard lock(state_->mutex);
            // Looked at again under the lock `close` takes: a send racing the close either fails
            // or lands before the close empties the channel, never after it, where the value
            // (and whatever it holds) would stay for as long as any sender.
            if (!state_->receiver_alive.load(std::memory_order_relaxed)) return false;
            state_->items.push_back(std::move(value));
        }
        if (state_->wake) state_->wake();
        return true;
    }
    bool receiver_alive() const {
        return state_ && state_->receiver_alive.load(std::memory_order_acquire);
    }
    void reset() {
        if (state_) {
            state_->senders.fetch_sub(1, std::memory_order_acq_rel);
            state_.reset();
        }
    }
    explicit operator bool() const { return state_ != nullptr; }

private:
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&& o) noexcept : state_(std::move(o.state_)) {}
    Receiver& operator=(Receiver&& o) noexcept {
        if (this != &o) {
            close();
            state_ = std::move(o.state_);
        }
        return *this;
    }
    ~Receiver() { close(); }

    std::optional<T> try_recv() {
        if (!state_) return std::nullopt;
        std::lock_guard lock(state_->mutex);
        if (state_->items.empty()) return std::nullopt;
        T v = std::move(state_->items.front());
        state_->items.pop_front();
        return v;
    }
    // Every sender is gone and nothing is left to read.
    bool disconnected() const {
        if (!state_) return true;
        if (state_->senders.load(std::memory_order_acquire) != 0) return false;
        std::lock_guard lock(state_->mutex);
        return state_->items.empty();
    }
    void close() {
        if (state_) {
            std::deque<T> dropped;
            {
                std::lock_guard lock(state_->mutex);
                state_->receiver_alive.store(false, std::memory_order_release);
                dropped.swap(state_->items);
            }
            // What was queued goes outside the lock: its destructors may use channels too.
        }
        state_.reset();
    }
    explicit operator bool() const { return state_ != nullptr; }

private:
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel(std::function<void()> wake = {}) {
    auto s = std::make_shared<detail::ChannelState<T>>();
    s->wake = std::move(wake);
    return {Sender<T>(s), Receiver<T>(s)};
}

}  // namespace base
