#pragma once
// The HTTP client of the local model server. Only a loopback address is ever contacted: by
// default 127.0.0.1:11434; tests give another port of the same machine.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/types.hpp"

namespace ai {

inline constexpr std::string_view OLLAMA_BASE_URL = "http://127.0.0.1:11434";

struct OllamaEndpoint {
    std::string host = "127.0.0.1";  // an IPv4 loopback address (127.x.x.x), nothing else
    int port = 11434;
};

// Every wait of an exchange, and the size of the model list. Each time-out of a kind bounds the
// wait for the reply head and each single read of the body: a server that sends nothing for
// that long ends the request as an error.
struct OllamaTimeouts {
    std::chrono::milliseconds connect{2000};
    std::chrono::milliseconds write{10000};
    std::chrono::milliseconds check{2000};   // the availability check, whole
    std::chrono::milliseconds list{5000};    // the model list: head and each read
    std::chrono::milliseconds list_whole{10000};  // the model list, whole: an error beyond
    std::size_t list_max_bytes = 4u << 20;        // the model list's body: an error beyond
    std::chrono::milliseconds chat{300000};  // a chat: head and each read
    std::chrono::milliseconds pull{3600000}; // a download: head and each read
};

enum class OllamaFailure : std::uint8_t {
    None = 0,
    Client,      // the address is not a loopback address: nothing was sent
    Connection,  // refused, or no reply head within the time-out
    Status,      // a status other than 2xx; `detail` holds the server's "error" text if any
    ServerError, // a streamed line carried an "error" text
    Stream,      // the body broke off, or a read failed
    Timeout,     // no reply head or no byte of the body within the read time-out, or the
                 // whole exchange over its limit
    TooLarge,    // the body is over its limit
    Cancelled,   // the caller's cancel flag was raised
    Empty,       // the reply held no answer text / no final status
    BadReply,    // the reply is no JSON of the expected shape
};

struct OllamaError {
    OllamaFailure failure = OllamaFailure::None;
    int status = 0;      // the HTTP status when one came
    std::string detail;  // the server's error text or the HTTP library's
    explicit operator bool() const { return failure != OllamaFailure::None; }
};

struct ChatReply {
    std::string text;  // the answer, pieces appended unchanged
    OllamaError error;
};

struct PullProgress {
    std::string status;
    std::uint64_t total = 0;
    std::uint64_t completed = 0;
    bool has_total = false;
    bool has_completed = false;
};

struct PullReply {
    OllamaError error;  // none only when the stream ended on the status "success"
};

struct ModelListReply {
    std::vector<OllamaModel> models;
    OllamaError error;
};

// The installed models among the elements of a reply's "models" array, in order: elements
// without a string "name" are skipped; "size" counts only as a non-negative whole number.
std::vector<OllamaModel> parse_model_list(const nlohmann::json& models);

// The "error" text of an error reply body, empty when it has none.
std::string error_text_of(std::string_view body);

// A short English text for a failure, for logs.
std::string describe(const OllamaError& error);

// The text of a failure shown to the user: French, or English when `english`. The server's or
// the HTTP library's detail follows after a colon.
std::string user_error_text(const OllamaError& error, bool english);

bool is_loopback_host(std::string_view host);

class OllamaClient {
public:
    explicit OllamaClient(OllamaEndpoint endpoint = {}, OllamaTimeouts timeouts = {});

    const OllamaEndpoint& endpoint() const { return endpoint_; }
    const OllamaTimeouts& timeouts() const { return timeouts_; }

    // GET /api/tags answered with a 2xx status within the check time-out.
    bool server_running() const;

    // GET /api/tags, read whole: at most `list_max_bytes` within `list_whole`, else an error.
    ModelListReply list_models() const;

    // POST /api/chat with `body` (ready JSON text) and a streamed answer. `on_piece` sees each
    // piece of text as it comes. The stream ends at a line with "done" true or at the end of
    // the body; `cancel`, when given, is watched for the whole exchange.
    using PieceSink = std::function<void(std::string_view piece)>;
    ChatReply chat(const std::string& body, const PieceSink& on_piece = {},
                   const std::atomic<bool>* cancel = nullptr) const;

    // POST /api/pull for `model`, each progress line given to `on_progress`.
    using ProgressSink = std::function<void(const PullProgress&)>;
    PullReply pull(const std::string& model, const ProgressSink& on_progress = {},
                   const std::atomic<bool>* cancel = nullptr) const;

    // The pull body: {"model":...,"stream":true}.
    static std::string pull_body(const std::string& model);

private:
    OllamaEndpoint endpoint_;
    OllamaTimeouts timeouts_;
};

}  // namespace ai
