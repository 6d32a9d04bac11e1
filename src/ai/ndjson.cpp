/*
 * Buffers streamed bytes until a line feed arrives, then passes the finished line to the sink or
 * counts it as dropped. A piece may end in the middle of a line or of a multi-byte character,
 * because the checks run on whole lines. Feed the pieces in order, then call `finish`; once a sink
 * has refused, both deliver nothing more.
 */
#include "ai/ndjson.hpp"

#include "base/utf8.hpp"

namespace ai {

bool NdjsonReader::deliver(const LineSink& sink) {
    std::string_view line = pending_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    bool go_on = true;
    if (overlong_ || !base::valid_utf8(line)) {
        ++dropped_;
    } else {
        go_on = sink(line);
    }
    pending_.clear();
    overlong_ = false;
    if (!go_on) stopped_ = true;
    return go_on;
}

bool NdjsonReader::feed(std::string_view piece, const LineSink& sink) {
    while (!stopped_ && !piece.empty()) {
        const std::size_t lf = piece.find('\n');
        const std::string_view part = piece.substr(0, lf);
        if (!overlong_) {
            // Emptying the buffer at once keeps a line that never ends from growing it past the
            // limit.
            if (pending_.size() + part.size() > max_line_) {
                overlong_ = true;
                pending_.clear();
            } else {
                pending_.append(part);
            }
        }
        if (lf == std::string_view::npos) break;
        piece.remove_prefix(lf + 1);
        if (!deliver(sink)) break;
    }
    return !stopped_;
}

bool NdjsonReader::finish(const LineSink& sink) {
    if (stopped_) return false;
    if (pending_.empty() && !overlong_) return true;
    return deliver(sink);
}

std::optional<nlohmann::json> parse_json_line(std::string_view line) {
    // The parser refuses anything but white space after the value.
    nlohmann::json value = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

}  // namespace ai
