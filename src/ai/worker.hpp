#pragma once
// The AI worker: one background thread that runs the chat requests to the local model server
// one after another, streams each answer to the console channel as it comes and sends one
// result per job. The UI side keeps an `AiWorkerLink`; the thread keeps the other ends.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ai/ollama_client.hpp"
#include "ai/types.hpp"
#include "base/channel.hpp"
#include "decoder/image_types.hpp"

namespace ai {

// Names one request from its submission to its result; 0 is never a request's.
using AiRequestId = std::uint64_t;

// One photo and one task; the image is the photo as `encode_image_for_ai` made it. Paths travel
// as the text base::os::name_bytes makes of them (UTF-8 on Windows) and back through name_path.
struct AiSingleJob {
    std::string path;
    std::string image_b64;
    AiTask task = AiTask::Describe;
    std::string model;
};

// The best photo of a burst: its members in burst order (only the first ten take part), loaded
// and encoded on the worker at `max_edge` pixels on the long edge.
struct AiBurstJob {
    std::vector<std::string> paths;
    std::string model;
    std::uint32_t max_edge = kDefaultAiResolution;
};

struct AiJob {
    AiRequestId id = 0;
    std::variant<AiSingleJob, AiBurstJob> work;
};

// The end of one job. `path` is the job's photo; for a burst the chosen photo, or the first
// member when the request failed.
struct AiResult {
    AiRequestId id = 0;
    std::string path;
    AiOutcome outcome;
};

// Console messages are `AiConsoleEntry` records whose `id` names their request. Every request
// gives an opening update first and exactly one final message (`elapsed_ms` set) last, before
// its result.

// Texts of the worker's own errors.
inline constexpr std::string_view kNoEncodedImage = "Aucune image encodée";

// The cancel request for the running job, shared by the UI side and the worker.
class AiCancel {
public:
    // Cancels `id` if it is the running request; false otherwise (already over, or not begun).
    bool cancel(AiRequestId id);
    // The request running now, if any.
    std::optional<AiRequestId> running() const;

    // Worker side: the flag watched while `id` runs, lowered on every begin and end.
    const std::atomic<bool>* begin(AiRequestId id);
    void end();
    bool raised() const { return flag_.load(); }

private:
    mutable std::mutex mutex_;
    AiRequestId running_ = 0;
    std::atomic<bool> flag_{false};
};

// Wakes the worker when a job is sent.
class AiJobSignal {
public:
    void notify();
    // Waits until a notify after `seen` sends, or `limit`; returns the count of sends so far.
    std::uint64_t wait(std::uint64_t seen, std::chrono::milliseconds limit);
    std::uint64_t sends() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::uint64_t sends_ = 0;
};

// Turns a photo file into an image or an error text; called on the worker thread.
using AiImageLoader = std::function<std::variant<decoder::PixelImage, std::string>(const std::filesystem::path&)>;

// The program's loader of burst members: the large preview, else the thumbnail (through the
// disk cache under `cache_base` when there is one).
AiImageLoader default_burst_loader(std::optional<std::filesystem::path> cache_base);

struct AiWorkerConfig {
    OllamaEndpoint endpoint;
    OllamaTimeouts timeouts;
    AiImageLoader load_image;  // empty: default_burst_loader without a disk cache
    // The system clock the console times are read from; empty: std::chrono::system_clock::now.
    std::function<std::chrono::system_clock::time_point()> wall_clock;
    // Whether the error texts a request ends with are written in English (read when the text is
    // made); empty: French.
    std::function<bool()> english;
};

// What the UI thread keeps of a started worker.
struct AiWorkerLink {
    base::Sender<AiJob> jobs;
    base::Receiver<AiResult> results;
    base::Receiver<AiConsoleEntry> console;
    // Requests sent and not yet ended; raised by `submit_ai_job`, lowered by the worker on
    // every way a request ends, just before its result is sent.
    std::shared_ptr<std::atomic<std::size_t>> pending;
    std::shared_ptr<AiCancel> cancel;
    std::shared_ptr<std::atomic<AiRequestId>> last_id;

    // A fresh request id.
    AiRequestId new_id() const { return last_id->fetch_add(1) + 1; }
};

// Sends `job` (an id of 0 is replaced by a fresh one) and counts it as pending. Returns the
// id, or nothing when the worker is gone: the job is dropped and the count left unchanged.
std::optional<AiRequestId> submit_ai_job(const AiWorkerLink& link, AiJob job);

// What the worker thread keeps.
struct AiWorkerEnds {
    base::Receiver<AiJob> jobs;
    std::shared_ptr<AiJobSignal> signal;
    base::Sender<AiResult> results;
    base::Sender<AiConsoleEntry> console;
    std::shared_ptr<std::atomic<std::size_t>> pending;
    std::shared_ptr<AiCancel> cancel;
};

// The channels of a new worker. `wake` runs after every result and console message sent (the
// UI posts an empty event with it); `pending` is shared with the caller, a new counter when null.
std::pair<AiWorkerLink, AiWorkerEnds> make_ai_worker_channels(std::function<void()> wake = {},
                                                              std::shared_ptr<std::atomic<std::size_t>> pending = {});

// The worker thread's body: handles the jobs in their order of arrival until the job channel is
// closed and empty (jobs still queued then are handled first).
void worker_loop(AiWorkerEnds ends, const AiWorkerConfig& config);

// Makes the channels and starts the worker on a thread of its own, which is not joined: it ends
// once the link's job sender is dropped and the queued jobs are done.
AiWorkerLink start_ai_worker(AiWorkerConfig config, std::function<void()> wake = {},
                             std::shared_ptr<std::atomic<std::size_t>> pending = {});

// "HH:MM:SS" of a system time in UTC (00:00:00 before 1970).
std::string console_time_text(std::chrono::system_clock::time_point t);

// The console name of a single job: the path's file name when it is valid UTF-8, else empty.
std::string console_name_of(const std::string& path);

}  // namespace ai
