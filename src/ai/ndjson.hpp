#pragma once
// Splitting a streamed body of JSON lines (one JSON value per line) as it arrives in pieces.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ai {

// Cuts the bytes fed to it into lines. A line ends at LF; the LF and a CR right before it are
// removed. `finish` delivers a last line that has no LF. Lines that are not valid UTF-8 are
// dropped, and so is a line longer than the limit (its bytes are skipped up to its LF).
class NdjsonReader {
public:
    using LineSink = std::function<bool(std::string_view line)>;  // false stops the reading
    static constexpr std::size_t kDefaultMaxLine = 16u << 20;

    explicit NdjsonReader(std::size_t max_line = kDefaultMaxLine) : max_line_(max_line) {}

    // Feeds one piece of the body. Returns false once a sink call returned false; the
    // reader then takes nothing more.
    bool feed(std::string_view piece, const LineSink& sink);
    // The end of the body: delivers the pending line, if any.
    bool finish(const LineSink& sink);

    std::size_t dropped_lines() const { return dropped_; }
    bool stopped() const { return stopped_; }

private:
    bool deliver(const LineSink& sink);

    std::string pending_;
    std::size_t max_line_;
    std::size_t dropped_ = 0;
    bool overlong_ = false;  // the current line passed the limit: skip up to its LF
    bool stopped_ = false;
};

// One line read as exactly one JSON value followed by nothing but white space; nothing when
// the line is anything else.
std::optional<nlohmann::json> parse_json_line(std::string_view line);

}  // namespace ai
