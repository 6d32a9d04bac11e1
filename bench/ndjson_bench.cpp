// The JSON line reader over 10 MB of streamed chat lines, fed in 8192-byte pieces as the HTTP
// client hands them over: splitting alone, and splitting with each line parsed and its answer
// piece taken out. Each prints its throughput (bytes_per_second, and MB_per_s in 10^6 bytes).
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "ai/ndjson.hpp"

namespace {

constexpr std::size_t kBody = 10'000'000;
constexpr std::size_t kPiece = 8192;

// Built on the first call and shared by both benchmarks after that.
const std::string& body() {
    static const std::string text = [] {
        std::string out;
        // The loop can overshoot kBody by less than one line of about 130 bytes, so the spare 256
        // bytes avoid a reallocation.
        out.reserve(kBody + 256);
        int n = 0;
        while (out.size() < kBody) {
            out += R"({"model":"llava:7b","created_at":"2026-12-16T17:00:00.000000Z","message":{"role":"assistant","content":" piè)";
            out += std::to_string(n++ % 1000);
            out += "ce\"},\"done\":false}\n";
        }
        // The cut falls inside the last line, so the text ends without a newline.
        out.resize(kBody);
        return out;
    }();
    return text;
}

template <typename Sink>
void run(benchmark::State& state, const Sink& sink) {
    // Fetched before the timed loop, so building the text is not measured.
    const std::string_view all = body();
    for (auto _ : state) {
        ai::NdjsonReader reader;
        // substr shortens the last piece: 1220 full pieces, then one of 5760 bytes.
        for (std::size_t at = 0; at < all.size(); at += kPiece) reader.feed(all.substr(at, kPiece), sink);
        reader.finish(sink);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
    // The value is for one pass; the flag multiplies it by the iterations and divides by the time,
    // so 10 MB in 20 ms shows as 500.
    state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(all.size()) / 1e6,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SplitLines(benchmark::State& state) {
    std::size_t lines = 0;
    run(state, [&](std::string_view line) {
        lines += line.size() > 0;
        return true;
    });
    benchmark::DoNotOptimize(lines);
}

void BM_SplitAndParseLines(benchmark::State& state) {
    std::string answer;
    run(state, [&](std::string_view line) {
        if (const auto value = ai::parse_json_line(line)) {
            const auto message = value->find("message");
            // Each level is checked before use, so a line without this shape adds nothing.
            if (message != value->end() && message->is_object()) {
                const auto content = message->find("content");
                if (content != message->end() && content->is_string()) answer += content->get_ref<const std::string&>();
            }
        }
        // One pass adds roughly 0.75 MB, so without this limit the string would grow with the
        // number of iterations.
        if (answer.size() > (1u << 20)) answer.clear();
        return true;
    });
    benchmark::DoNotOptimize(answer);
}

}  // namespace

BENCHMARK(BM_SplitLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitAndParseLines)->Unit(benchmark::kMillisecond);
