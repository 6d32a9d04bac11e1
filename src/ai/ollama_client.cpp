/*
 * Talks HTTP to a model server on this machine and turns each way an exchange can end into one
 * failure kind. Chats and downloads share one streaming path: received bytes are cut into JSON
 * lines, each object goes to a handler, and the handler says when the answer is complete. The
 * model list is read whole instead, under a size limit and a deadline. Each request builds its own
 * client, and a helper thread stops that client on cancel or deadline. The loopback check comes
 * before a client is built.
 */
#include "ai/ollama_client.hpp"

#include <httplib.h>

#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

#include "ai/ndjson.hpp"

namespace ai {
namespace {

// Only this much of an error reply is kept; the rest is received and thrown away.
constexpr std::size_t kErrorBodyLimit = 64 * 1024;
using Clock = std::chrono::steady_clock;

void set_timeouts(httplib::Client& cli, std::chrono::milliseconds connect,
                  std::chrono::milliseconds read, std::chrono::milliseconds write) {
    cli.set_connection_timeout(connect);
    cli.set_read_timeout(read);
    cli.set_write_timeout(write);
    cli.set_keep_alive(false);
}

// Calls `stop` on the client as soon as the cancel flag rises or the deadline passes, so that
// a stalled read ends at once instead of at its time-out.
class CancelWatch {
public:
    // Starts no thread when there is nothing to watch. The thread keeps references to the client
    // and the flag, so both must outlive this object.
    CancelWatch(httplib::Client& cli, const std::atomic<bool>* cancel,
                std::optional<Clock::time_point> deadline = std::nullopt) {
        if (cancel == nullptr && !deadline) return;
        thread_ = std::thread([this, &cli, cancel, deadline] {
            std::unique_lock lock(mutex_);
            while (!finished_) {
                // The lock is held here and released only during the wait below. While the
                // condition holds, `stop` is called again about every 10 ms until the destructor
                // ends the loop.
                if ((cancel != nullptr && cancel->load()) || (deadline && Clock::now() >= *deadline)) cli.stop();
                cv_.wait_for(lock, std::chrono::milliseconds(10));
            }
        });
    }
    ~CancelWatch() {
        if (!thread_.joinable()) return;
        {
            // Setting the flag under the mutex makes the thread see it on its next pass. The join
            // then guarantees that nothing touches the client once the watch is gone.
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    CancelWatch(const CancelWatch&) = delete;
    CancelWatch& operator=(const CancelWatch&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool finished_ = false;
    std::thread thread_;
};

bool good_status(int status) { return status >= 200 && status < 300; }

// What a request that failed without a complete reply ran into. `quiet` is the time since the
// last sign of the server (the send, the head or a piece of the body): a read that waited about
// the whole time-out timed out, be it for the head or for the body.
OllamaFailure failure_of(httplib::Error error, int status, Clock::duration quiet,
                         std::chrono::milliseconds read_timeout) {
    // Connection errors are sorted out first, so a slow connection attempt is not taken for a read
    // time-out.
    if (error == httplib::Error::Connection || error == httplib::Error::ConnectionTimeout ||
        error == httplib::Error::BindIPAddress)
        return OllamaFailure::Connection;
    // The margin of a tenth allows for a read that gives up slightly early: with a time-out of
    // 5000 ms, 4500 ms of silence already counts as a time-out.
    if (quiet >= read_timeout * 9 / 10) return OllamaFailure::Timeout;
    // Status 0 means that no reply head came; with a head, it is the body that broke off.
    return status == 0 ? OllamaFailure::Connection : OllamaFailure::Stream;
}

// Returns false and leaves `out` untouched when the key is missing or the value is negative,
// fractional or not a number: 7 is taken, while -7, 7.5 and "7" are not.
bool read_u64(const nlohmann::json& obj, const char* key, std::uint64_t& out) {
    const auto it = obj.find(key);
    if (it == obj.end()) return false;
    if (it->is_number_unsigned()) {
        out = it->get<std::uint64_t>();
        return true;
    }
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
        out = static_cast<std::uint64_t>(it->get<std::int64_t>());
        return true;
    }
    return false;
}

// The pointer refers into `obj` and is valid only as long as that value lives unchanged. Null
// stands for a non-object, a missing key or a value that is not a string.
const std::string* string_at(const nlohmann::json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return nullptr;
    return it->get_ptr<const std::string*>();
}

// What a line handler tells the stream: go on, or stop because the answer is complete.
enum class LineVerdict { More, Done };
using LineHandler = std::function<LineVerdict(const nlohmann::json& object)>;

// POSTs `body` to `path` and hands every line of a 2xx reply that is a JSON object to
// `on_line`; other lines are skipped. A line with an "error" text ends the exchange as a
// server error. Otherwise the error is none when the body ended or a line said it is done.
OllamaError stream_post(const OllamaEndpoint& ep, const OllamaTimeouts& t,
                        std::chrono::milliseconds read_timeout, const char* path,
                        const std::string& body, const LineHandler& on_line,
                        const std::atomic<bool>* cancel) {
    OllamaError err;
    if (!is_loopback_host(ep.host)) {
        err.failure = OllamaFailure::Client;
        err.detail = "not a loopback address: " + ep.host;
        return err;
    }
    if (cancel != nullptr && cancel->load()) {
        err.failure = OllamaFailure::Cancelled;
        return err;
    }
    httplib::Client cli(ep.host, ep.port);
    // The connection gets the shorter of the two waits: with the default chat values, 2000 ms out
    // of 2000 and 300000.
    set_timeouts(cli, std::min(t.connect, read_timeout), read_timeout, t.write);

    httplib::Request req;
    req.method = "POST";
    req.path = path;
    req.body = body;
    req.set_header("Content-Type", "application/json");

    int status = 0;
    bool done = false;
    bool server_failed = false;
    std::string server_error;
    std::string error_body;
    Clock::time_point last_data = Clock::now();
    NdjsonReader reader;
    // Returning false here makes the reader stop, which makes the content receiver return false
    // and ends the transfer. The two flags record why, since the HTTP library sees only an aborted
    // read.
    const NdjsonReader::LineSink sink = [&](std::string_view line) {
        const auto value = parse_json_line(line);
        if (!value || !value->is_object()) return true;
        if (const std::string* e = string_at(*value, "error")) {
            server_error = *e;
            server_failed = true;
            return false;
        }
        if (on_line(*value) == LineVerdict::Done) {
            done = true;
            return false;
        }
        return true;
    };
    req.response_handler = [&](const httplib::Response& res) {
        // The content receiver relies on this status to tell an answer from an error body, so it
        // has to be stored when the head arrives.
        status = res.status;
        last_data = Clock::now();
        return true;
    };
    req.content_receiver = [&](const char* data, std::size_t n, std::uint64_t, std::uint64_t) {
        last_data = Clock::now();
        if (cancel != nullptr && cancel->load()) return false;
        if (!good_status(status)) {
            // The inner minimum keeps the subtraction from wrapping. With 65000 bytes held and
            // 1000 arriving, 536 are added, which makes 65536.
            error_body.append(data, std::min(n, kErrorBodyLimit - std::min(kErrorBodyLimit, error_body.size())));
            return true;
        }
        return reader.feed(std::string_view(data, n), sink);
    };

    httplib::Response res;
    httplib::Error http_error = httplib::Error::Success;
    bool sent;
    {
        // The inner scope ends the watch thread before the outcome is examined and before the
        // client is destroyed.
        CancelWatch watch(cli, cancel);
        sent = cli.send(req, res, http_error);
    }
    // The order of these tests matters. A stop asked for by the sink also makes the send fail, so
    // both flags are read before any transport error. An answer that was complete counts as a
    // success even if the cancel flag rose just afterwards.
    if (server_failed) return {OllamaFailure::ServerError, status, server_error};
    if (done) return err;
    if (cancel != nullptr && cancel->load()) {
        err.failure = OllamaFailure::Cancelled;
        return err;
    }
    err.status = status;
    // This comes before the transport error, so a 404 whose body broke off is still reported as a
    // 404.
    if (status != 0 && !good_status(status)) {
        err.failure = OllamaFailure::Status;
        err.detail = error_text_of(error_body);
        return err;
    }
    if (!sent || http_error != httplib::Error::Success) {
        err.detail = httplib::to_string(http_error);
        err.failure = failure_of(http_error, status, Clock::now() - last_data, read_timeout);
        return err;
    }
    // Reached only when the body arrived in full, so half a line from a broken transfer is never
    // handled as an answer. It may still bring the final object or an error text when the last
    // line has no line feed.
    reader.finish(sink);
    if (server_failed) return {OllamaFailure::ServerError, status, server_error};
    return err;
}

}  // namespace

bool is_loopback_host(std::string_view host) {
    int parts[4];
    int count = 0;
    std::size_t i = 0;
    while (count < 4) {
        int value = 0;
        std::size_t digits = 0;
        // Reading stops after a fourth digit, which is enough to refuse the part and keeps `value`
        // at 9999 or less, far from overflow.
        while (i < host.size() && host[i] >= '0' && host[i] <= '9' && digits < 4) {
            value = value * 10 + (host[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) return false;
        parts[count++] = value;
        if (count < 4) {
            if (i >= host.size() || host[i] != '.') return false;
            ++i;
        }
    }
    return i == host.size() && parts[0] == 127;
}

std::vector<OllamaModel> parse_model_list(const nlohmann::json& models) {
    std::vector<OllamaModel> out;
    if (!models.is_array()) return out;
    for (const auto& element : models) {
        const std::string* name = string_at(element, "name");
        if (name == nullptr) continue;
        OllamaModel model;
        model.name = *name;
        std::uint64_t size = 0;
        if (read_u64(element, "size", size)) {
            // Multiplying by 2^-30 turns bytes into GiB: 4294967296 becomes 4.0. Without a usable
            // size the field keeps its default.
            model.size_gib = static_cast<float>(size) * 0x1p-30f;
        }
        out.push_back(std::move(model));
    }
    return out;
}

std::string error_text_of(std::string_view body) {
    const auto value = parse_json_line(body);
    if (!value) return {};
    const std::string* text = string_at(*value, "error");
    return text != nullptr ? *text : std::string();
}

std::string user_error_text(const OllamaError& e, bool english) {
    const auto pick = [english](const char* fr, const char* en) { return std::string(english ? en : fr); };
    std::string what;
    // There is no default branch: a failure kind added to the enum needs a case here and in
    // `describe`, or its text stays empty.
    switch (e.failure) {
        case OllamaFailure::None: return {};
        case OllamaFailure::Client: what = pick("Adresse du serveur IA refusée", "AI server address refused"); break;
        case OllamaFailure::Connection: what = pick("Pas de connexion à Ollama", "No connection to Ollama"); break;
        case OllamaFailure::Status:
            what = pick("Ollama a répondu HTTP ", "Ollama answered HTTP ") + std::to_string(e.status);
            break;
        case OllamaFailure::ServerError: what = pick("Erreur d'Ollama", "Ollama error"); break;
        case OllamaFailure::Stream: what = pick("Réponse interrompue", "Answer cut off"); break;
        case OllamaFailure::Timeout: what = pick("Ollama ne répond plus (délai dépassé)", "Ollama stopped answering (timed out)"); break;
        case OllamaFailure::TooLarge: what = pick("Réponse trop longue", "Answer too long"); break;
        case OllamaFailure::Cancelled: what = pick("Annulé", "Cancelled"); break;
        case OllamaFailure::Empty: what = pick("Réponse vide", "Empty answer"); break;
        case OllamaFailure::BadReply: what = pick("Réponse illisible", "Unreadable reply"); break;
    }
    // The HTTP library's own words add nothing to a refused connection, a time-out or a cut.
    const bool server_words = e.failure == OllamaFailure::Status || e.failure == OllamaFailure::ServerError;
    // French typography puts a space before the colon, English does not.
    if (server_words && !e.detail.empty()) what += (english ? ": " : " : ") + e.detail;
    return what;
}

std::string describe(const OllamaError& e) {
    std::string what;
    switch (e.failure) {
        case OllamaFailure::None: return "ok";
        case OllamaFailure::Client: what = "client not built"; break;
        case OllamaFailure::Connection: what = "no connection"; break;
        case OllamaFailure::Status: what = "HTTP " + std::to_string(e.status); break;
        case OllamaFailure::ServerError: what = "server error"; break;
        case OllamaFailure::Stream: what = "stream broken"; break;
        case OllamaFailure::Timeout: what = "timed out"; break;
        case OllamaFailure::TooLarge: what = "reply too large"; break;
        case OllamaFailure::Cancelled: what = "cancelled"; break;
        case OllamaFailure::Empty: what = "empty answer"; break;
        case OllamaFailure::BadReply: what = "unreadable reply"; break;
    }
    // Unlike the text for the user, the log text carries the detail of every failure kind, the
    // HTTP library's wording included.
    if (!e.detail.empty()) what += ": " + e.detail;
    return what;
}

OllamaClient::OllamaClient(OllamaEndpoint endpoint, OllamaTimeouts timeouts)
    : endpoint_(std::move(endpoint)), timeouts_(timeouts) {}

bool OllamaClient::server_running() const {
    if (!is_loopback_host(endpoint_.host)) return false;
    httplib::Client cli(endpoint_.host, endpoint_.port);
    set_timeouts(cli, std::min(timeouts_.connect, timeouts_.check), timeouts_.check, timeouts_.write);
    int status = 0;
    // The head is enough: the body is not read.
    cli.Get(
        "/api/tags",
        [&](const httplib::Response& res) {
            // The status is kept aside because returning false aborts the request, so the result
            // of `Get` would report a failure even for a running server. It stays 0 when no head
            // came, which reads as not running.
            status = res.status;
            return false;
        },
        [](const char*, std::size_t) { return false; });
    return good_status(status);
}

ModelListReply OllamaClient::list_models() const {
    ModelListReply reply;
    if (!is_loopback_host(endpoint_.host)) {
        reply.error = {OllamaFailure::Client, 0, "not a loopback address: " + endpoint_.host};
        return reply;
    }
    httplib::Client cli(endpoint_.host, endpoint_.port);
    set_timeouts(cli, std::min(timeouts_.connect, timeouts_.list), timeouts_.list, timeouts_.write);
    // A reply that trickles in or never ends is cut at its limits: the list is read on the
    // server check's thread, and no later check starts before it ends.
    const Clock::time_point deadline = Clock::now() + timeouts_.list_whole;
    int status = 0;
    bool too_large = false;
    std::string body;
    Clock::time_point last_data = Clock::now();
    // The lambda limits the watch to the request itself: its thread is joined before the result is
    // looked at.
    httplib::Result res = [&] {
        CancelWatch watch(cli, nullptr, deadline);
        return cli.Get(
            "/api/tags",
            [&](const httplib::Response& r) {
                status = r.status;
                last_data = Clock::now();
                return true;
            },
            [&](const char* data, std::size_t n) {
                last_data = Clock::now();
                // `body` never grows past the limit, so the subtraction cannot wrap; adding the
                // sizes instead could overflow. A body of exactly the limit is accepted.
                if (n > timeouts_.list_max_bytes - body.size()) {
                    too_large = true;
                    return false;
                }
                body.append(data, n);
                return Clock::now() < deadline;
            });
    }();
    // Both limits are tested before `res`, because cutting the transfer also shows up there as an
    // ordinary transport error. A reply that was complete but ended past the deadline counts as
    // timed out too.
    if (too_large) {
        reply.error = {OllamaFailure::TooLarge, status, {}};
        return reply;
    }
    if (Clock::now() >= deadline) {
        reply.error = {OllamaFailure::Timeout, status, {}};
        return reply;
    }
    if (!res) {
        reply.error = {failure_of(res.error(), status, Clock::now() - last_data, timeouts_.list), status,
                       httplib::to_string(res.error())};
        return reply;
    }
    if (!good_status(res->status)) {
        reply.error = {OllamaFailure::Status, res->status, error_text_of(body)};
        return reply;
    }
    // The whole body is parsed as one value; line breaks inside it are plain white space to the
    // parser.
    const auto value = parse_json_line(body);
    if (!value || !value->is_object()) {
        reply.error = {OllamaFailure::BadReply, res->status, {}};
        return reply;
    }
    const auto models = value->find("models");
    // A reply without "models", or with something other than an array there, gives an empty list
    // and no error.
    if (models != value->end()) reply.models = parse_model_list(*models);
    return reply;
}

ChatReply OllamaClient::chat(const std::string& body, const PieceSink& on_piece,
                             const std::atomic<bool>* cancel) const {
    ChatReply reply;
    const LineHandler on_line = [&](const nlohmann::json& value) {
        const auto message = value.find("message");
        if (message != value.end()) {
            if (const std::string* piece = string_at(*message, "content")) {
                // The text is gathered before "done" is looked at, so words carried by the final
                // line are kept. It is also gathered when no `on_piece` was given.
                reply.text += *piece;
                if (on_piece && !piece->empty()) on_piece(*piece);
            }
        }
        const auto done = value.find("done");
        if (done != value.end() && done->is_boolean() && done->get<bool>()) return LineVerdict::Done;
        return LineVerdict::More;
    };
    reply.error = stream_post(endpoint_, timeouts_, timeouts_.chat, "/api/chat", body, on_line, cancel);
    // An earlier error is not overwritten. The text received before it stays in the reply: a chat
    // cancelled after "Hel" returns "Hel" together with the cancelled failure.
    if (!reply.error && reply.text.empty()) reply.error.failure = OllamaFailure::Empty;
    return reply;
}

std::string OllamaClient::pull_body(const std::string& model) {
    nlohmann::json body = {{"model", model}, {"stream", true}};
    // With `replace`, invalid UTF-8 in the model name becomes the replacement character; the
    // default handler would throw.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

PullReply OllamaClient::pull(const std::string& model, const ProgressSink& on_progress,
                             const std::atomic<bool>* cancel) const {
    PullReply reply;
    bool success = false;
    const LineHandler on_line = [&](const nlohmann::json& value) {
        PullProgress p;
        if (const std::string* s = string_at(value, "status")) p.status = *s;
        p.has_total = read_u64(value, "total", p.total);
        p.has_completed = read_u64(value, "completed", p.completed);
        // The sink also sees the closing "success" line, as it is called before that status is
        // tested. Lines without numbers arrive with `has_total` and `has_completed` false and zero
        // counts.
        if (on_progress) on_progress(p);
        if (p.status == "success") {
            success = true;
            return LineVerdict::Done;
        }
        return LineVerdict::More;
    };
    reply.error = stream_post(endpoint_, timeouts_, timeouts_.pull, "/api/pull", pull_body(model),
                              on_line, cancel);
    // A stream can end cleanly without ever saying "success"; that must not pass for a finished
    // download.
    if (!reply.error && !success) reply.error.failure = OllamaFailure::Empty;
    return reply;
}

}  // namespace ai
