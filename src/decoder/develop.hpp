#pragma once
// The develop renderer: thirteen develop values applied to a decoded image, and the text form of
// those values used in the names of adjusted textures.
#include <string>

#include "decoder/image_types.hpp"

namespace decoder {

// Whether a render is split by rows across the pipeline's oneTBB arena. Every mode
// gives the same bytes; `automatic` splits only images large enough to gain from it, so the small
// renders of the UI thread stay on that thread.
enum class RowSplit { automatic, never, always };

// The image with the develop values applied: same width and height, premultiplied RGBA. The input
// is only read. Vectorised; byte-identical to apply_adjustments_reference in every mode.
PixelImage apply_adjustments(const PixelImage& image, const AdjustParams& params,
                             RowSplit split = RowSplit::automatic);

// apply_adjustments with the vector kernel built for the baseline instruction set, even where the
// processor offers AVX2 and apply_adjustments takes the AVX2 build: lets tests check both.
PixelImage apply_adjustments_baseline(const PixelImage& image, const AdjustParams& params,
                                      RowSplit split = RowSplit::never);

// The same render, one pixel at a time in plain scalar code on the calling thread: the reference
// the fast path is checked and measured against.
PixelImage apply_adjustments_reference(const PixelImage& image, const AdjustParams& params);

// "AdjustParams { brightness: 0.25, highlights: -12.5, ... dehaze: 0.0 }": every value as the
// shortest text that reads back as the same float, so any change of a value changes the text.
std::string params_text(const AdjustParams& params);

// One value as written in params_text: 0.0, -12.5, 0.1, 5e-5, 2.5e16, -0.0, NaN, inf, -inf.
std::string float_text(float value);

}  // namespace decoder
