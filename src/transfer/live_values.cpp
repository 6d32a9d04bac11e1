/*
 * Hands photo entries from the application to the worker through two maps under one mutex. publish
 * fills published_ until take moves the photo to taken_, after which publish only compares. A take
 * waiting on changed_ looks again after each publish and each change of saves_failing_.
 */
#include "transfer/live_values.hpp"

#include <utility>

namespace transfer {

bool LiveValues::publish(const std::filesystem::path& photo, const model::ImageMeta& entry, bool unsaved) {
    {
        std::lock_guard lock(mutex_);
        // Once taken, a publish is in time only if it repeats the taken entry and the sidecar was
        // up to date both then and now.
        if (auto t = taken_.find(photo); t != taken_.end())
            return t->second && !unsaved && !t->second->unsaved && t->second->entry == entry;
        published_.insert_or_assign(photo, Values{entry, unsaved});
    }
    changed_.notify_all();
    return true;
}

bool LiveValues::save_wanted() {
    std::lock_guard lock(mutex_);
    return std::exchange(save_wanted_, false);
}

std::optional<model::ImageMeta> LiveValues::take(const std::filesystem::path& photo, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    auto it = published_.find(photo);
    if (it == published_.end()) {
        // Nothing published: the job's own copy of the entry stands; a change published from now
        // on is late whatever it holds.
        taken_.insert_or_assign(photo, std::nullopt);
        return std::nullopt;
    }
    if (it->second.unsaved && !saves_failing_) {
        save_wanted_ = true;
        // The callback runs unlocked, since it may call back into this object and one thread must
        // not lock the mutex twice.
        lock.unlock();
        if (wake_) wake_();
        lock.lock();
        changed_.wait_for(lock, limit, [&] {
            auto p = published_.find(photo);
            return p == published_.end() || !p->second.unsaved || saves_failing_;
        });
        // The map may have changed while the lock was released, so the earlier iterator is not
        // reused.
        it = published_.find(photo);
    }
    if (it == published_.end()) {
        taken_.insert_or_assign(photo, std::nullopt);
        return std::nullopt;
    }
    // After a timeout or with saves failing, unsaved is still true here, so every later publish of
    // this photo returns false.
    Values v = it->second;
    published_.erase(it);
    taken_.insert_or_assign(photo, v);
    return v.entry;
}

void LiveValues::set_saves_failing(bool failing) {
    {
        std::lock_guard lock(mutex_);
        if (saves_failing_ == failing) return;
        saves_failing_ = failing;
    }
    changed_.notify_all();
}

bool LiveValues::taken(const std::filesystem::path& photo) {
    std::lock_guard lock(mutex_);
    return taken_.contains(photo);
}

}  // namespace transfer
