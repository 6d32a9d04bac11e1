#pragma once
// The jobs of an open folder's decode threads and the grid's visible range, under one mutex
// that only this class takes. The UI thread replaces the jobs, moves the visible range, says
// when it took a decoded image in and stops the queue; the decode threads wait for the best job.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <utility>

#include "base/path_map.hpp"

namespace work {

// The position of a job whose photo is shown outside the grid (a member of the burst band or
// of the compare set that the displayed list hides): taken before every other job.
inline constexpr std::size_t kShownOutsideGrid = std::numeric_limits<std::size_t>::max();

// Priority of a queued job at displayed position `index` for the visible range [first, end):
// jobs shown outside the grid first, then the visible ones top to bottom, then outwards, the
// row just below the view before the one just above it.
std::int64_t job_score(std::uint64_t index, std::uint64_t first, std::uint64_t end);

class DecodeQueue {
public:
    // Decoded thumbnails on their way to the UI thread (taken or being decoded, not yet taken
    // in) at which the threads wait: the UI takes in only a few per frame, and decoded images
    // piling up in the channel would cost memory and hold the rows in view behind photos far
    // away.
    static constexpr std::size_t kMaxUndelivered = 128;

    explicit DecodeQueue(std::size_t max_undelivered = kMaxUndelivered) : max_undelivered_(max_undelivered) {}
    DecodeQueue(const DecodeQueue&) = delete;
    DecodeQueue& operator=(const DecodeQueue&) = delete;

    // ---- the UI thread
    // Every job replaced by one per photo of `photos`, its position in the list as priority.
    void replace_jobs(std::span<const std::filesystem::path> photos);
    // The same for the photos of `list` at `positions` only.
    void replace_jobs(std::span<const std::filesystem::path> list, std::span<const std::size_t> positions);
    // Jobs for `photos` at position `kShownOutsideGrid` (a queued one moves there), waking the
    // threads; the next `replace_jobs` drops them with the rest.
    void add_shown_outside_grid(std::span<const std::filesystem::path> photos);
    // The grid's visible range [first, end): stored when it differs, and then the waiting
    // threads are woken if jobs remain.
    void set_visible_range(std::uint64_t first, std::uint64_t end);
    std::pair<std::size_t, std::size_t> visible_range() const;
    // `count` decoded thumbnails were taken in: as many more may be decoded. The UI thread says
    // it once a frame for all it took, so that it takes this mutex once, not once an image,
    // while eight threads contend for it; only as many threads as places came free are woken.
    void delivered(std::size_t count = 1);
    // Tells the threads to end: they see it at their next look at the queue.
    void stop();
    bool stopped() const;
    // What is queued: photo and position, for tests and diagnostics.
    base::PathMap<std::size_t> jobs() const;
    // How many times a new visible range woke the threads, for tests and diagnostics.
    std::uint64_t range_wakes() const;

    // ---- the decode threads
    // Waits for the highest-scoring job while none is queued or `max_undelivered` images are
    // on their way, removes it and counts it as on its way; none once the queue is stopped.
    std::optional<std::filesystem::path> wait_for_job();
    // The job just taken gave no image (an error text is small): it is not on its way.
    void not_delivered() { delivered(); }

private:
    std::optional<std::filesystem::path> take_best_locked();
    void clear_locked();
    void put_locked(const std::filesystem::path& photo, std::size_t index);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    base::PathMap<std::size_t> jobs_;
    // The same jobs ordered by position, so that the best is found without looking at them all.
    std::set<std::pair<std::size_t, std::filesystem::path>> by_index_;
    std::size_t visible_first_ = 0;
    std::size_t visible_end_ = 0;
    std::uint64_t range_wakes_ = 0;
    bool shutdown_ = false;
    std::size_t undelivered_ = 0;
    const std::size_t max_undelivered_;
};

}  // namespace work
