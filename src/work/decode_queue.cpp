#include "work/decode_queue.hpp"

#include <algorithm>
#include <vector>

#include "work/decode_threads.hpp"

namespace work {

std::int64_t job_score(std::uint64_t index, std::uint64_t first, std::uint64_t end) {
    if (index == kShownOutsideGrid) return std::numeric_limits<std::int64_t>::max();
    constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 4);
    const auto j = static_cast<std::int64_t>(std::min(index, kMax));
    const auto f = static_cast<std::int64_t>(std::min(first, kMax));
    const auto e = static_cast<std::int64_t>(std::min(end, kMax));
    if (j >= f && j < e) return 1'000'000'000 - j;
    if (j < f) return j - f;
    return e - j;
}

void DecodeQueue::clear_locked() {
    jobs_.clear();
    by_index_.clear();
}

void DecodeQueue::put_locked(const std::filesystem::path& photo, std::size_t index) {
    auto [it, inserted] = jobs_.try_emplace(photo, index);
    if (!inserted) {
        by_index_.erase({it->second, it->first});
        it->second = index;
    }
    by_index_.emplace(index, it->first);
}

void DecodeQueue::replace_jobs(std::span<const std::filesystem::path> photos) {
    {
        std::lock_guard lock(mutex_);
        clear_locked();
        jobs_.reserve(photos.size());
        for (std::size_t i = 0; i < photos.size(); ++i) put_locked(photos[i], i);
    }
    wake_.notify_all();
}

void DecodeQueue::replace_jobs(std::span<const std::filesystem::path> list, std::span<const std::size_t> positions) {
    {
        std::lock_guard lock(mutex_);
        clear_locked();
        jobs_.reserve(positions.size());
        for (std::size_t i : positions)
            if (i < list.size()) put_locked(list[i], i);
    }
    wake_.notify_all();
}

void DecodeQueue::add_shown_outside_grid(std::span<const std::filesystem::path> photos) {
    if (photos.empty()) return;
    {
        std::lock_guard lock(mutex_);
        for (const std::filesystem::path& p : photos) put_locked(p, kShownOutsideGrid);
    }
    wake_.notify_all();
}

void DecodeQueue::set_visible_range(std::uint64_t first, std::uint64_t end) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (visible_first_ == first && visible_end_ == end) return;
        visible_first_ = first;
        visible_end_ = end;
        wake = !jobs_.empty();
        if (wake) ++range_wakes_;
    }
    if (wake) wake_.notify_all();
}

std::uint64_t DecodeQueue::range_wakes() const {
    std::lock_guard lock(mutex_);
    return range_wakes_;
}

std::pair<std::size_t, std::size_t> DecodeQueue::visible_range() const {
    std::lock_guard lock(mutex_);
    return {visible_first_, visible_end_};
}

void DecodeQueue::delivered(std::size_t count) {
    if (count == 0) return;
    std::size_t places = 0;  // places freed under the cap, each one a thread may wait for
    {
        std::lock_guard lock(mutex_);
        const std::size_t before = undelivered_;
        undelivered_ -= std::min(count, undelivered_);
        // Every place freed below the cap is told, not only the first after a full queue: the
        // thread woken for that one may not have taken it yet when the next comes free.
        places = std::min(before, max_undelivered_) - std::min(undelivered_, max_undelivered_);
    }
    // One thread woken for each place: waking all eight for one place only makes them queue on
    // the mutex, the UI thread's next look at the queue among them.
    if (places >= kDecodeThreadCount) wake_.notify_all();
    else
        for (std::size_t i = 0; i < places; ++i) wake_.notify_one();
}

void DecodeQueue::stop() {
    {
        std::lock_guard lock(mutex_);
        shutdown_ = true;
    }
    wake_.notify_all();
}

bool DecodeQueue::stopped() const {
    std::lock_guard lock(mutex_);
    return shutdown_;
}

base::PathMap<std::size_t> DecodeQueue::jobs() const {
    std::lock_guard lock(mutex_);
    return jobs_;
}

// The best job is one of at most three: the last by position (shown outside the grid, when
// there is one), the first at or after the view's start, and the last before it; their scores
// decide as `job_score` says.
std::optional<std::filesystem::path> DecodeQueue::take_best_locked() {
    if (by_index_.empty()) return std::nullopt;
    using Entry = std::pair<std::size_t, std::filesystem::path>;
    const auto from_first = by_index_.lower_bound(Entry{visible_first_, std::filesystem::path()});
    std::vector<std::set<Entry>::iterator> candidates{std::prev(by_index_.end())};
    if (from_first != by_index_.end()) candidates.push_back(from_first);
    if (from_first != by_index_.begin()) candidates.push_back(std::prev(from_first));
    auto best = candidates.front();
    std::int64_t best_score = job_score(best->first, visible_first_, visible_end_);
    for (auto c : candidates) {
        const std::int64_t s = job_score(c->first, visible_first_, visible_end_);
        if (s > best_score) {
            best = c;
            best_score = s;
        }
    }
    std::filesystem::path path = best->second;
    by_index_.erase(best);
    jobs_.erase(path);
    return path;
}

std::optional<std::filesystem::path> DecodeQueue::wait_for_job() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (shutdown_) return std::nullopt;
        if (undelivered_ < max_undelivered_)
            if (std::optional<std::filesystem::path> next = take_best_locked()) {
                ++undelivered_;
                return next;
            }
        wake_.wait(lock);
    }
}

}  // namespace work
