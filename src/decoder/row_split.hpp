#pragma once
// Rows of an image split over the pipeline's arena, waited for. oneTBB's fork-join is not seen
// by the thread sanitizer: each piece marks its start and end (see base/handoff.hpp), so that
// the rows the calling thread prepared and those the pieces wrote count as ordered.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "base/handoff.hpp"
#include "decoder/resample.hpp"

namespace decoder {

// Calls `rows(begin, end)` over the rows [0, count) in pieces of at least `grain` rows on the
// arena's threads (this one included), and returns when every piece is done.
template <class Index, class Rows>
void split_rows(Index count, Index grain, const Rows& rows) {
    base::handed_over(&rows);
    pipeline_arena().execute([&] {
        tbb::parallel_for(tbb::blocked_range<Index>(0, count, grain), [&](const tbb::blocked_range<Index>& r) {
            base::taken_over(&rows);
            rows(r.begin(), r.end());
            base::handed_over(&rows);
        });
    });
    base::taken_over(&rows);
}

}  // namespace decoder
