// Rebuilding the displayed list of a 10,000-photo folder: filter, search over file names,
// IPTC fields and camera/lens texts, burst leaders and the sort.
#include <benchmark/benchmark.h>

#include <string>

#include "work/bursts.hpp"
#include "work/displayed.hpp"

namespace {

// `groups` is derived from `photos` and `infos`, so a change to either after grouping would leave
// it out of step.
struct Folder {
    std::vector<work::Path> photos;
    base::SharedPathMap<model::ImageMeta> entries;
    base::PathMap<info::PhotoInfo> infos;
    work::BurstGroups groups;
};

// A shoot of `n` photos: every photo has a summary (bursts of five every few seconds), every
// second one a catalogue entry, every fourth an IPTC block with some non-ASCII text.
const Folder& folder(std::size_t n) {
    // Built on the first call only: a later call with another `n` gets the same folder back.
    static Folder f = [n] {
        Folder out;
        const char* cities[] = {"Lyon", "Paris", "Zürich", "Marseille", "Genève"};
        for (std::size_t i = 0; i < n; ++i) {
            // Five-digit numbers from 10000 keep name order equal to shooting order up to 90,000
            // photos.
            std::string name = "IMG_" + std::to_string(10000 + i) + (i % 3 == 0 ? ".CR3" : ".JPG");
            work::Path p = work::Path("/home/user/Pictures/2024-06-01 Mariage Dupont") / name;
            out.photos.push_back(p);
            info::PhotoInfo info;
            // Odd photos are the Canon ones and have no catalogue entry; stars, rejects and IPTC
            // fall on the NIKON ones.
            info.camera = i % 2 ? "Canon EOS R5" : "NIKON Z 6_2";
            info.lens = i % 2 ? "RF24-70mm F2.8 L IS USM" : "NIKKOR Z 24-120mm f/4 S";
            // Photo 7 is the third of the second burst: 1 * 4000 + 2 * 200 = 4400 ms. Frames of a
            // burst are 200 ms apart, and 3200 ms separate the last from the next burst.
            info.captured_ms = static_cast<std::int64_t>(i / 5) * 4000 + static_cast<std::int64_t>(i % 5) * 200;
            out.infos[p] = info;
            if (i % 2 == 0) {
                model::ImageMeta m;
                m.stars = static_cast<std::uint8_t>(i % 6);
                m.reject = i % 10 == 0;
                if (i % 4 == 0) {
                    model::IptcData iptc;
                    iptc.creator = "Anne Lefèvre";
                    iptc.caption = "Cérémonie à la mairie, été 2024";
                    // The + 1 keeps Lyon off the rejects: it falls on photos 16, 36, 56 and so on,
                    // while photos 0, 20, 40, rejected above, get Paris. Without it the Lyon
                    // search would look for photos that the filter hides.
                    iptc.city = cities[(i / 4 + 1) % 5];
                    iptc.country = "France";
                    iptc.keywords = {"mariage", "famille", "Église"};
                    m.iptc = std::move(iptc);
                }
                out.entries[p] = std::move(m);
            }
        }
        // Sorted before grouping, so that the groups are made from the same order the benchmarks
        // pass on.
        std::sort(out.photos.begin(), out.photos.end());
        out.groups = work::group_by_capture_time(out.photos, out.infos);
        return out;
    }();
    return f;
}

void rebuild(benchmark::State& state, const char* search, model::SortKey sort, bool group) {
    // Fetched before the timed loop, so building the folder is not measured.
    const Folder& f = folder(10000);
    model::PhotoFilter filter;
    filter.reject_mode = model::RejectMode::HideRejects;
    const work::DisplayInputs in{.folder_photos = f.photos,
                                 .entries = f.entries,
                                 .infos = f.infos,
                                 .filter = filter,
                                 .search_text = search,
                                 .sort_key = sort,
                                 .group_bursts = group,
                                 .bursts = f.groups.bursts,
                                 .burst_index = f.groups.index};
    // The list is rebuilt in place, as the application keeps it from one rebuild to the next.
    std::vector<work::Path> list;
    for (auto _ : state) {
        work::displayed_photos(in, list);
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["shown"] = static_cast<double>(list.size());
    // Counts the photos examined, not those shown, so rates compare across searches.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(f.photos.size()));
}

void BM_NoSearch(benchmark::State& s) { rebuild(s, "", model::SortKey::FileName, false); }
// Padding and lower case both differ from the stored "Lyon".
void BM_SearchAscii(benchmark::State& s) { rebuild(s, "  lyon ", model::SortKey::FileName, false); }
// Occurs in none of the generated texts.
void BM_SearchNoMatch(benchmark::State& s) { rebuild(s, "sony", model::SortKey::FileName, false); }
void BM_SearchAccented(benchmark::State& s) { rebuild(s, "ÉGLISE", model::SortKey::FileName, false); }
void BM_SearchByRating(benchmark::State& s) { rebuild(s, "canon", model::SortKey::Rating, false); }
void BM_SearchGrouped(benchmark::State& s) { rebuild(s, "canon", model::SortKey::FileName, true); }

}  // namespace

BENCHMARK(BM_NoSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchNoMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchAccented)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchByRating)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchGrouped)->Unit(benchmark::kMillisecond);
