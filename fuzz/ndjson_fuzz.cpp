// The JSON line reader over arbitrary bytes cut into arbitrary pieces: the first byte picks the
// piece size; every delivered line must be valid UTF-8, hold no LF and fit the limit, and the
// lines must be the same whatever the cutting.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ndjson.hpp"
#include "base/utf8.hpp"

namespace {

std::vector<std::string> read_all(std::string_view body, std::size_t piece, std::size_t max_line) {
    ai::NdjsonReader reader(max_line);
    std::vector<std::string> lines;
    const auto sink = [&](std::string_view line) {
        if (!base::valid_utf8(line) || line.find('\n') != std::string_view::npos || line.size() > max_line) {
            std::abort();
        }
        lines.emplace_back(line);
        // Exercise the line parse on every line as the streams do.
        (void)ai::parse_json_line(line);
        return true;
    };
    for (std::size_t at = 0; at < body.size(); at += piece) reader.feed(body.substr(at, piece), sink);
    reader.finish(sink);
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 17;
    const std::size_t max_line = 8 + data[0] % 64;
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto whole = read_all(body, body.size() + 1, max_line);
    const auto cut = read_all(body, piece, max_line);
    if (whole != cut) std::abort();
    return 0;
}
