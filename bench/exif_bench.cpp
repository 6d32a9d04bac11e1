// EXIF summaries per second, per container, on in-memory files shaped like camera output: a
// few dozen tags per directory, a 16 KiB maker note, and for the RAW containers the image data
// after the metadata filling the 1 MiB the summary reads.
#include <benchmark/benchmark.h>

#include "../tests/info/exif_fixture.hpp"
#include "info/photo_info.hpp"

namespace {

using namespace exif_fixture;

Tiff camera_tiff(bool be) {
    Tiff t = typical_tiff(be);
    for (std::uint16_t i = 0; i < 24; ++i) t.ifds[0].entries.insert(t.ifds[0].entries.begin(), shorts(0x0100 + i, {i}));
    auto& exif = t.ifds[1].entries;
    for (std::uint16_t i = 0; i < 32; ++i) exif.push_back(rational(0xA500 + i, i, 7));
    exif.push_back(bytes_of(0x927C, UNDEFINED, Bytes(16384, 0x5A)));
    return t;
}

Bytes fill_to_mebibyte(Bytes b) {
    if (b.size() < info::kPhotoInfoReadLimit) b.resize(info::kPhotoInfoReadLimit, 0x33);
    return b;
}

Bytes cr3_file() {
    Tiff cmt1 = camera_tiff(false);
    cmt1.ifds.resize(1);
    cmt1.ifds[0].entries.pop_back();  // the EXIF pointer: CMT2 holds that directory
    cmt1.ifds[0].next = -1;
    Tiff cmt2 = camera_tiff(false);
    cmt2.ifds = {cmt2.ifds[1]};
    return fill_to_mebibyte(cr3_with(build(cmt1), build(cmt2)));
}

void summarise(benchmark::State& state, const Bytes& file) {
    for (auto _ : state) {
        info::PhotoInfo p = info::photo_info_from_bytes(file);
        benchmark::DoNotOptimize(p);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("summaries");
}

void BM_SummaryJpeg(benchmark::State& state) {
    static const Bytes file = jpeg_of({jfif(), app1_exif(build(camera_tiff(false))), segment(0xDB, Bytes(130, 1))});
    summarise(state, file);
}
void BM_SummaryTiffRaw(benchmark::State& state) {
    static const Bytes file = fill_to_mebibyte(build(camera_tiff(true)));
    summarise(state, file);
}
void BM_SummaryRaf(benchmark::State& state) {
    static const Bytes file = fill_to_mebibyte(raf_with(jpeg_with(build(camera_tiff(true)))));
    summarise(state, file);
}
void BM_SummaryCr3(benchmark::State& state) {
    static const Bytes file = cr3_file();
    summarise(state, file);
}

BENCHMARK(BM_SummaryJpeg);
BENCHMARK(BM_SummaryTiffRaw);
BENCHMARK(BM_SummaryRaf);
BENCHMARK(BM_SummaryCr3);

}  // namespace
