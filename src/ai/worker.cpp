/*
 * Runs AI jobs one at a time on a background thread and sends back results and a stream of console
 * messages. submit_ai_job raises the shared pending count and queues the job; worker_loop takes
 * it, marks it as running in AiCancel, runs the single-photo or the burst path, then clears the
 * mark, lowers the count and sends the result. Both kinds of job reach the server through ask,
 * which streams the answer to the console and parses it once complete. The cancel state and the
 * pending count are shared by the two ends that make_ai_worker_channels creates.
 */
#include "ai/worker.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <thread>
#include <utility>

#include "ai/image_encoding.hpp"
#include "ai/tasks.hpp"
#include "base/log.hpp"
#include "base/os_file.hpp"
#include "base/utf8.hpp"
#include "decoder/decode.hpp"
#include "decoder/thumb_cache.hpp"

namespace ai {
namespace {

using SteadyClock = std::chrono::steady_clock;

// How long the idle worker sleeps before it looks again whether its job channel closed.
constexpr std::chrono::milliseconds kIdleCheck{50};

// The console messages of one request: every one carries the same id, time, name and prompt.
class ConsoleStream {
public:
    // Keeps a reference to the sender, which must outlive this object. The clock starts here, so
    // for a burst the elapsed time includes loading and encoding the photos.
    ConsoleStream(const base::Sender<AiConsoleEntry>& out, AiRequestId id, std::string time, std::string name,
                  std::string prompt)
        : out_(out), start_(SteadyClock::now()) {
        base_.id = id;
        base_.time = std::move(time);
        base_.name = std::move(name);
        base_.prompt = std::move(prompt);
    }

    // The name and prompt of the messages sent from now on.
    void rename(std::string name, std::string prompt) {
        // Id, time and start are left alone, so the messages before and after still belong to one
        // entry and the elapsed time keeps running.
        base_.name = std::move(name);
        base_.prompt = std::move(prompt);
    }

    // Carries the whole answer so far, not just the new piece, so a receiver can replace the text
    // it shows. Working on a copy keeps base_ free of response and flags for the next message.
    void update(const std::string& response) const {
        AiConsoleEntry e = base_;
        e.response = response;
        e.streaming = true;
        out_.send(std::move(e));
    }

    void finish(std::string response, bool error) const {
        AiConsoleEntry e = base_;
        e.response = std::move(response);
        // Set only here, which is what marks the final message. It is measured on the steady
        // clock, so a change of the system time cannot distort it.
        e.elapsed_ms = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start_).count());
        e.error = error;
        e.streaming = false;
        out_.send(std::move(e));
    }

private:
    const base::Sender<AiConsoleEntry>& out_;
    AiConsoleEntry base_;
    SteadyClock::time_point start_;
};

std::string now_text(const AiWorkerConfig& config) {
    return console_time_text(config.wall_clock ? config.wall_clock() : std::chrono::system_clock::now());
}

// Asked anew at each call, so the language may change between jobs. Without a function the texts
// are French.
bool in_english(const AiWorkerConfig& config) { return config.english && config.english(); }

const std::string* error_text(const AiOutcome& outcome) {
    const auto* e = std::get_if<AiError>(&outcome);
    return e ? &e->text : nullptr;
}

// Sends `body` and streams the answer to `console`, then closes the console entry: with the
// client's error text when the request failed, with the outcome's error text when `parse`
// makes an error of the answer, else with the answer. A request that ended without any answer
// is read by `parse` from the empty text.
template <class Parse>
AiOutcome ask(const OllamaClient& client, const std::string& body, const ConsoleStream& console,
              const std::atomic<bool>* cancel, bool english, Parse&& parse) {
    // The empty update opens the console entry before the server has sent anything.
    console.update({});
    std::string so_far;
    const ChatReply reply = client.chat(
        body,
        [&](std::string_view piece) {
            so_far.append(piece);
            console.update(so_far);
        },
        cancel);
    // Empty is let through so that the task's own parser chooses the error text; any other failure
    // ends here and the partial answer is not parsed.
    if (reply.error && reply.error.failure != OllamaFailure::Empty) {
        std::string text = user_error_text(reply.error, english);
        // `text` is copied into the console message because the outcome still needs it.
        console.finish(text, true);
        return AiError{std::move(text)};
    }
    AiOutcome outcome = parse(reply.text);
    if (const std::string* e = error_text(outcome))
        console.finish(*e, true);
    else
        console.finish(reply.text, false);
    return outcome;
}

AiResult run_single(AiRequestId id, const AiSingleJob& job, const OllamaClient& client,
                    const base::Sender<AiConsoleEntry>& out, const std::atomic<bool>* cancel,
                    const AiWorkerConfig& config) {
    const TaskSettings settings = task_settings(job.task);
    ConsoleStream console(out, id, now_text(config), console_name_of(job.path), std::string(settings.prompt));
    // The empty error is a placeholder; both ways out of this function replace it.
    AiResult result{id, job.path, AiError{}};
    const std::optional<std::string> body = task_chat_body(job.task, job.model, job.image_b64);
    if (!body) {
        // Never a request without its image.
        console.update({});
        console.finish(std::string(kNoEncodedImage), true);
        result.outcome = AiError{std::string(kNoEncodedImage)};
        return result;
    }
    const bool english = in_english(config);
    result.outcome = ask(client, *body, console, cancel, english,
                         [&](std::string_view answer) { return parse_task_answer(job.task, answer, english); });
    return result;
}

// The base64 JPEG of one burst member, empty when it cannot be loaded or encoded.
std::string encoded_member(const AiImageLoader& load, const std::string& path, std::uint32_t max_edge) {
    // Whatever goes wrong with one photo is logged and turned into an empty text. burst_request
    // then leaves that photo out, so one unreadable file does not cost the whole burst.
    try {
        auto image = load(base::os::name_path(path));
        if (const auto* pixels = std::get_if<decoder::PixelImage>(&image)) return encode_image_for_ai(*pixels, max_edge);
        base::log_warning("ai: burst member not loaded: " + path + ": " + std::get<std::string>(image));
    } catch (...) {
        base::log_current_exception("ai: burst member not loaded", path);
    }
    return {};
}

std::string encoding_prompt(std::size_t count) {
    return "Encodage des " + std::to_string(count) + " photos\u2026";
}

// Loads and encodes the burst's first ten members, shows the model those that could be
// encoded and returns its choice among them. The console entry opens with the count of members;
// once they are encoded, its name and prompt are those of the request, with the count of photos
// sent. It is always closed.
AiResult pick_best_of_burst(AiRequestId id, const AiBurstJob& job, const OllamaClient& client,
                            const base::Sender<AiConsoleEntry>& out, AiCancel& cancel,
                            const std::atomic<bool>* cancel_flag, const AiWorkerConfig& config) {
    const std::size_t m = std::min(job.paths.size(), kMaxBurstPhotos);
    const std::vector<std::string> members(job.paths.begin(), job.paths.begin() + static_cast<std::ptrdiff_t>(m));
    ConsoleStream console(out, id, now_text(config), burst_name(m), encoding_prompt(m));
    // Until a choice is made the result carries the first member's path, or an empty one for a
    // burst without members.
    AiResult result{id, members.empty() ? std::string() : members.front(), AiError{}};
    console.update({});

    const AiImageLoader load = config.load_image ? config.load_image : default_burst_loader(std::nullopt);
    std::vector<std::string> images;
    images.reserve(m);
    for (const std::string& path : members) {
        // Looked at between photos only, so a cancel during loading takes effect once the current
        // photo is done.
        if (cancel.raised()) break;
        images.push_back(encoded_member(load, path, job.max_edge));
    }
    // Tested again because the cancel may have come during the last photo. It also stops a loop
    // that was cut short from sending a partial burst.
    if (cancel.raised()) {
        std::string text = user_error_text(OllamaError{OllamaFailure::Cancelled, 0, {}}, in_english(config));
        console.finish(text, true);
        result.outcome = AiError{std::move(text)};
        return result;
    }

    // images[i] must belong to members[i]. That holds because encoded_member gives an entry,
    // possibly empty, for a failed photo too.
    BurstRequest request = burst_request(job.model, members, images);
    // The body already contains the encoded images, so these copies are released before the wait
    // for the model.
    images.clear();
    images.shrink_to_fit();
    if (!request.body) {
        console.finish(std::string(kNoEncodedImage), true);
        result.outcome = AiError{std::string(kNoEncodedImage)};
        return result;
    }
    // Must come before ask, whose first update already shows the new name and prompt. Only those
    // two are moved out; `body` and `sent` are still needed below.
    console.rename(std::move(request.name), std::move(request.prompt));
    const bool english = in_english(config);
    result.outcome = ask(client, *request.body, console, cancel_flag, english,
                         [&](std::string_view answer) { return parse_burst_answer(answer, request.sent, english); });
    // Only a valid choice changes the path; after an error it stays that of the first member.
    if (const auto* best = std::get_if<AiBestOfBurst>(&result.outcome)) result.path = best->best;
    return result;
}

// Lowers the pending count when a job ends, however it ends.
class PendingRelease {
public:
    explicit PendingRelease(std::atomic<std::size_t>* pending) : pending_(pending) {}
    ~PendingRelease() { release(); }
    void release() {
        // Clearing the pointer makes a second call do nothing, so the explicit release and the
        // destructor together lower the count once. A null pointer from the start is accepted as
        // well.
        if (pending_ != nullptr) pending_->fetch_sub(1);
        pending_ = nullptr;
    }
    PendingRelease(const PendingRelease&) = delete;
    PendingRelease& operator=(const PendingRelease&) = delete;

private:
    std::atomic<std::size_t>* pending_;
};

}  // namespace

// Comparing the id under the lock keeps a late cancel, meant for a request that has ended, from
// stopping the one now running. Id 0 stands for "nothing running" and can never be cancelled.
bool AiCancel::cancel(AiRequestId id) {
    std::lock_guard lock(mutex_);
    if (id == 0 || id != running_) return false;
    flag_.store(true);
    return true;
}

std::optional<AiRequestId> AiCancel::running() const {
    std::lock_guard lock(mutex_);
    if (running_ == 0) return std::nullopt;
    return running_;
}

// Lowers the flag for the new request, so only a cancel made from here on counts. The returned
// pointer refers to a member and is valid only as long as this object.
const std::atomic<bool>* AiCancel::begin(AiRequestId id) {
    std::lock_guard lock(mutex_);
    running_ = id;
    flag_.store(false);
    return &flag_;
}

void AiCancel::end() {
    std::lock_guard lock(mutex_);
    running_ = 0;
    flag_.store(false);
}

void AiJobSignal::notify() {
    {
        // Counted under the mutex so that a waiter cannot miss the change between testing its
        // condition and going to sleep.
        std::lock_guard lock(mutex_);
        ++sends_;
    }
    cv_.notify_all();
}

// Returns at once when the count already differs from `seen`, otherwise after a notify or when the
// limit runs out. The caller cannot tell these apart from the return alone and must look at the
// channel again.
std::uint64_t AiJobSignal::wait(std::uint64_t seen, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, limit, [&] { return sends_ != seen; });
    return sends_;
}

std::uint64_t AiJobSignal::sends() const {
    std::lock_guard lock(mutex_);
    return sends_;
}

// Tries the preview first and falls back to the thumbnail. If both fail, the caller gets the
// thumbnail's error text and the preview's is dropped.
AiImageLoader default_burst_loader(std::optional<std::filesystem::path> cache_base) {
    return [cache_base = std::move(cache_base)](const std::filesystem::path& path)
               -> std::variant<decoder::PixelImage, std::string> {
        decoder::ImageResult preview = decoder::load_preview(path);
        if (std::holds_alternative<decoder::PixelImage>(preview)) return preview;
        return decoder::load_thumbnail(path, cache_base);
    };
}

std::optional<AiRequestId> submit_ai_job(const AiWorkerLink& link, AiJob job) {
    // An id chosen by the caller is kept; 0 asks for a new one.
    if (job.id == 0) job.id = link.new_id();
    // Copied out now because `job` is moved into the channel below.
    const AiRequestId id = job.id;
    // Raised before the send so that the worker never lowers a count not yet raised; taken
    // back when nobody receives the job.
    link.pending->fetch_add(1);
    if (!link.jobs.send(std::move(job))) {
        link.pending->fetch_sub(1);
        return std::nullopt;
    }
    return id;
}

std::pair<AiWorkerLink, AiWorkerEnds> make_ai_worker_channels(std::function<void()> wake,
                                                              std::shared_ptr<std::atomic<std::size_t>> pending) {
    if (!pending) pending = std::make_shared<std::atomic<std::size_t>>(0);
    auto signal = std::make_shared<AiJobSignal>();
    // The hook holds its own share of the signal, so the signal lives as long as either side uses
    // it. It lets a queued job cut the worker's idle wait short.
    auto [job_tx, job_rx] = base::channel<AiJob>([signal] { signal->notify(); });
    auto [result_tx, result_rx] = base::channel<AiResult>(wake);
    auto [console_tx, console_rx] = base::channel<AiConsoleEntry>(wake);
    auto cancel = std::make_shared<AiCancel>();
    // `pending` and `cancel` are copied here and moved only into `ends` afterwards. Swapping the
    // two steps would leave the link with null pointers.
    AiWorkerLink link{std::move(job_tx), std::move(result_rx), std::move(console_rx), pending, cancel,
                      std::make_shared<std::atomic<AiRequestId>>(0)};
    AiWorkerEnds ends{std::move(job_rx), std::move(signal), std::move(result_tx), std::move(console_tx),
                      std::move(pending), std::move(cancel)};
    return {std::move(link), std::move(ends)};
}

void worker_loop(AiWorkerEnds ends, const AiWorkerConfig& config) {
    const OllamaClient client(config.endpoint, config.timeouts);
    for (;;) {
        // Read before the channel is tried: a job sent between the two steps changes the count, so
        // the wait below returns at once. Read afterwards, that job could sit until the idle
        // limit.
        const std::uint64_t seen = ends.signal ? ends.signal->sends() : 0;
        std::optional<AiJob> job = ends.jobs.try_recv();
        if (!job) {
            // The loop ends only here, once a receive has found no job and the channel is closed.
            if (ends.jobs.disconnected()) break;
            if (ends.signal)
                ends.signal->wait(seen, kIdleCheck);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        // Created before the job runs, so the count is lowered even if an exception leaves this
        // block.
        PendingRelease release(ends.pending.get());
        const std::atomic<bool>* cancel_flag = ends.cancel->begin(job->id);
        AiResult result;
        try {
            if (const auto* single = std::get_if<AiSingleJob>(&job->work))
                result = run_single(job->id, *single, client, ends.console, cancel_flag, config);
            else
                result = pick_best_of_burst(job->id, std::get<AiBurstJob>(job->work), client, ends.console,
                                            *ends.cancel, cancel_flag, config);
        } catch (const std::exception& e) {
            // A failed job never ends the worker; its console entry is closed all the same.
            result = AiResult{job->id, {}, AiError{base::os::exception_text(e)}};
            AiConsoleEntry last;
            last.id = job->id;
            last.time = now_text(config);
            last.response = base::os::exception_text(e);
            last.elapsed_ms = 0;
            last.error = true;
            ends.console.send(std::move(last));
        }
        // The cancel state is cleared before the result goes out, so whoever holds the result can
        // no longer cancel that id.
        ends.cancel->end();
        // Lowered before the send, so a receiver that gets the result already sees a count without
        // this job.
        release.release();
        ends.results.send(std::move(result));
    }
}

AiWorkerLink start_ai_worker(AiWorkerConfig config, std::function<void()> wake,
                             std::shared_ptr<std::atomic<std::size_t>> pending) {
    // The thread is detached, so nothing joins it; it stops when worker_loop finds its job channel
    // closed. Config and channel ends are moved into the lambda, which keeps the config alive for
    // the reference worker_loop takes.
    auto [link, ends] = make_ai_worker_channels(std::move(wake), std::move(pending));
    std::thread([ends = std::move(ends), config = std::move(config)]() mutable {
        worker_loop(std::move(ends), config);
    }).detach();
    // `link` is a structured binding, which a plain return would not move from.
    return std::move(link);
}

std::string console_time_text(std::chrono::system_clock::time_point t) {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    // Times before 1970 are shown as 00:00:00. Whole days drop out through the modulo below: 90061
    // s is 25 h 1 min 1 s and gives "01:01:01".
    const std::uint64_t s = secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", static_cast<unsigned>((s / 3600) % 24),
                  static_cast<unsigned>((s / 60) % 60), static_cast<unsigned>(s % 60));
    return text;
}

// Gives the last path component, "b.jpg" for "/a/b.jpg", or an empty name when its bytes are not
// valid UTF-8.
std::string console_name_of(const std::string& path) {
    std::string name = base::os::name_bytes(base::os::name_path(path).filename());
    return base::valid_utf8(name) ? name : std::string();
}

}  // namespace ai
