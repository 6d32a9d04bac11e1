// The naming-pattern language: thumbnail captions (one expansion per visible cell per frame)
// and file names made from a pattern, including the cut of a long name.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "vars/naming.hpp"
#include "vars/variables.hpp"

namespace {

void BM_CaptionsOfAScreen(benchmark::State& state) {
    const vars::SamplePhoto& s = vars::sample_photo();
    std::vector<std::filesystem::path> paths;
    for (int i = 0; i < 200; ++i) paths.emplace_back("/photos/IMG_" + std::to_string(4000 + i) + ".CR3");
    const std::string pattern = "{date}_{seq:4} {camera} f{fnum} {shutter}";
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const vars::NamingContext ctx{paths[i], &s.info, static_cast<std::uint32_t>(i + 1), 3};
            bytes += vars::expand_pattern(pattern, ctx).size();
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(paths.size()));
}
BENCHMARK(BM_CaptionsOfAScreen);

void BM_NameFor(benchmark::State& state) {
    const vars::SamplePhoto& s = vars::sample_photo();
    const vars::NamingContext ctx{s.path, &s.info, s.seq, s.stars};
    // range 0: a short name; 1: a name over the length limit (cut between characters).
    const std::string pattern = state.range(0) ? "{camera} " + std::string(120, 'x') + " {lens} \u00e9\u00e9" + std::string(100, 'y')
                                               : "{date}_{time}_{seq:4}";
    for (auto _ : state) benchmark::DoNotOptimize(vars::name_for(pattern, ctx));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NameFor)->Arg(0)->Arg(1);

}  // namespace
