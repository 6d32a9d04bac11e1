/*
 * Runs one model download and reports it as text lines on a channel. pull_model_worker gives
 * client.pull a callback that formats a progress report, remembers it as the latest line and sends
 * it on. Once pull has returned, its reply and that remembered line make the closing line, sent
 * with the closing flag set.
 */
#include "ai/pull.hpp"

#include <cstdio>

namespace ai {

std::string pull_progress_text(const PullProgress& p) {
    // An absent total counts as 0, so this one test also guards the division. 1 of 8 gives 12.5,
    // printed as "12%"; 3 of 8 gives 37.5, printed as "38%".
    const std::uint64_t total = p.has_total ? p.total : 0;
    if (total == 0) return p.status;
    const std::uint64_t completed = p.has_completed ? p.completed : 0;
    const double percent = static_cast<double>(completed) / static_cast<double>(total) * 100.0;
    // printf rounds the exact binary value to nearest, a tie to the even neighbour.
    char number[32];
    // Nothing holds the percentage to 100. The largest possible value, about 1.8e21, has 22 digits
    // and fits the buffer.
    std::snprintf(number, sizeof number, "%.0f", percent);
    return p.status + " \u2014 " + number + "%";
}

std::string pull_closing_text(const PullReply& reply, const std::string& last) {
    const OllamaError& e = reply.error;
    auto with_detail = [&](std::string_view fallback) {
        return std::string(kPullErrorPrefix) + (e.detail.empty() ? std::string(fallback) : e.detail);
    };
    switch (e.failure) {
        case OllamaFailure::None: return std::string(kPullDone);
        case OllamaFailure::Client: return std::string(kPullClientError);
        case OllamaFailure::Connection: return std::string(kPullConnectionError);
        case OllamaFailure::Status: return with_detail("HTTP " + std::to_string(e.status));
        case OllamaFailure::ServerError: return with_detail("Ollama");
        case OllamaFailure::Stream:
        case OllamaFailure::TooLarge: return std::string(kPullStreamError);
        // No reply head within the time-out: the request counts as not sent.
        case OllamaFailure::Timeout:
            return std::string(e.status == 0 ? kPullConnectionError : kPullTimeoutError);
        case OllamaFailure::Cancelled: return std::string(kPullCancelled);
        case OllamaFailure::Empty:
        case OllamaFailure::BadReply: break;
    }
    // Reached by Empty and BadReply. Without any progress report `last` is empty and the line is
    // the bare prefix.
    return std::string(kPullEndPrefix) + last;
}

bool is_valid_model_name(std::string_view name) {
    // The size counts bytes, which equals characters here because a non-ASCII byte fails the test
    // below.
    if (name.empty() || name.size() > 200) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == ':' || c == '/' || c == '-';
        if (!ok) return false;
    }
    return true;
}

void pull_model_worker(const OllamaClient& client, const std::string& model, const base::Sender<PullLine>& lines,
                       const std::atomic<bool>* cancel) {
    std::string last;
    const PullReply reply = client.pull(
        model,
        [&](const PullProgress& p) {
            last = pull_progress_text(p);
            lines.send(PullLine{last, false});
        },
        cancel);
    lines.send(PullLine{pull_closing_text(reply, last), true});
}

}  // namespace ai
