#pragma once
// The program's one image resampler: separable tent and Lanczos3 filters on premultiplied RGBA8,
// output of exactly the size asked for. Downscaling widens the filter by the scale factor, so
// every input pixel contributes (no aliasing from skipped pixels).
//
// Each output row is computed from the input alone with the same arithmetic whatever thread runs
// it, so a split across threads gives exactly the bytes of a run on the calling thread.
#include <cstdint>

#include <tbb/task_arena.h>

#include "decoder/image_types.hpp"

namespace decoder {

enum class ResampleFilter : std::uint8_t {
    tent,      // triangle (linear), radius 1 at scale 1
    lanczos3,  // windowed sinc, radius 3 at scale 1
};

// Whether a resize spreads its output rows over the process-wide arena. `automatic` splits only
// resizes large enough to gain from it.
enum class ResampleSplit : std::uint8_t { automatic, never, always };

// The process-wide oneTBB arena the image pipeline runs its row-parallel work in.
tbb::task_arena& pipeline_arena();

// `image` resampled to `width` × `height` (each at least 1). An empty source, or a pixel buffer
// shorter than its declared size, gives an empty image. Colour channels never exceed alpha in the
// result, so the output stays valid premultiplied RGBA after Lanczos overshoot.
PixelImage resize(const PixelImage& image, std::uint32_t width, std::uint32_t height, ResampleFilter filter,
                  ResampleSplit split = ResampleSplit::automatic);
// The same over pixels held elsewhere: `source_width` × `source_height` RGBA at `pixels`.
PixelImage resize(const std::uint8_t* pixels, std::uint32_t source_width, std::uint32_t source_height,
                  std::uint32_t width, std::uint32_t height, ResampleFilter filter,
                  ResampleSplit split = ResampleSplit::automatic);

struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const ImageSize&) const = default;
};

// The size of a `width` × `height` image fitted into `bound` × `bound` keeping its aspect ratio:
// unchanged when its long edge is at most `bound`, else each side scaled by
// min(bound / width, bound / height) and rounded to the nearest pixel, at least 1.
ImageSize fit_within(std::uint32_t width, std::uint32_t height, std::uint32_t bound);

}  // namespace decoder
