#include "work/pool.hpp"

#include "decoder/resample.hpp"

namespace work {

// The resampler and the develop renderer split their rows over this same arena.
tbb::task_arena& pool() { return decoder::pipeline_arena(); }

}  // namespace work
