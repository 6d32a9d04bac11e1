// Reading a sidecar whose caption is N × "&amp;" (N = 100,000 and 400,000): one pass, so the
// time per entity stays the same as N grows. Beside it, the decoding this reader replaced (one
// search-and-replace pass per entity over the whole text), kept here as the reference.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "xmp/sidecar.hpp"

namespace {

std::string caption_of(std::size_t entities) {
    std::string caption;
    caption.reserve(entities * 5);
    for (std::size_t i = 0; i < entities; ++i) caption += "&amp;";
    return caption;
}

// This program's own sidecar with that caption.
std::string sidecar_with_caption(std::size_t entities) {
    model::ImageMeta entry;
    entry.iptc = model::IptcData{.caption = "x"};
    std::string text = xmp::sidecar_text("a.jpg", entry, {}, std::nullopt);
    const std::size_t at = text.find(">x</rdf:li>");
    text.replace(at + 1, 1, caption_of(entities));
    return text;
}

void BM_ReadCaptionEntities(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const std::string text = sidecar_with_caption(n);
    std::size_t size = 0;
    for (auto _ : state) {
        const xmp::XmpValues v = xmp::read_sidecar(text);
        size = v.iptc ? v.iptc->caption.size() : 0;
        benchmark::DoNotOptimize(size);
    }
    // The caption is bounded: what is kept of it, and the time per entity read.
    state.counters["caption_bytes"] = static_cast<double>(size);
    state.counters["time_per_entity"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReadCaptionEntities)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// The reference: the former decoding, a replace of every occurrence of each entity in turn.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
    std::size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        pos += to.size();
    }
}

void BM_FormerDecodingReference(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const std::string caption = caption_of(n);
    for (auto _ : state) {
        std::string s = caption;
        for (auto [from, to] : {std::pair<std::string_view, std::string_view>{"&quot;", "\""}, {"&#61;", "="},
                                {"&gt;", ">"}, {"&lt;", "<"}, {"&amp;", "&"}})
            replace_all(s, from, to);
        benchmark::DoNotOptimize(s.data());
    }
    state.counters["time_per_entity"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FormerDecodingReference)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
