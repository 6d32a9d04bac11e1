#pragma once
// The values of a copy's or move's photos as the application has them while the job runs. The
// job took a copy of each photo's entry at its start; the user may rate, label, reject or develop
// a photo the job has not reached yet. So the application publishes here the entry of every
// photo changed during the job, and says while its sidecar on disk does not hold its latest
// values; the worker takes the entry of each photo just before placing it, and first asks the
// application to save when the sidecar is behind (the sidecar travels as a file). A photo taken
// is the job's: a later change to it is too late for the worker, and the application brings it
// to the new photo itself once the job has ended.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

#include "base/path_map.hpp"
#include "model/image_meta.hpp"

namespace transfer {

class LiveValues {
public:
    // `wake` wakes the application's frame loop (a save is asked for).
    explicit LiveValues(std::function<void()> wake = {}) : wake_(std::move(wake)) {}

    // Application: the photo's entry as it is now; `unsaved` while the photo's sidecar on disk
    // does not hold its latest values. False when the job took the photo already with other
    // values (another entry, or a sidecar that was behind): the change came too late for it.
    bool publish(const std::filesystem::path& photo, const model::ImageMeta& entry, bool unsaved);

    // Application: whether the job waits for a save of the folder (asked once, cleared here).
    bool save_wanted();

    // Worker: the photo's entry as the application has it now, taken once; none when the
    // application published nothing for it. While its sidecar is behind, the application is
    // asked to save and this waits for it, at most `limit`.
    std::optional<model::ImageMeta> take(const std::filesystem::path& photo, std::chrono::milliseconds limit);

    // Whether the job has taken the photo.
    bool taken(const std::filesystem::path& photo);

    // Application: whether the folder's last save failed (a full disk, a read-only card). While
    // it did, no save is coming that a wait could get: the worker takes a photo whose sidecar is
    // behind at once, as it is (its change is then brought to the new photo at the job's end),
    // rather than waiting its limit for each such photo.
    void set_saves_failing(bool failing);

private:
    struct Values {
        model::ImageMeta entry;
        bool unsaved = false;
    };
    std::function<void()> wake_;
    std::mutex mutex_;
    std::condition_variable changed_;
    base::PathMap<Values> published_;
    // What the worker took; nothing when nothing was published for the photo before.
    base::PathMap<std::optional<Values>> taken_;
    bool save_wanted_ = false;
    bool saves_failing_ = false;
};

}  // namespace transfer
