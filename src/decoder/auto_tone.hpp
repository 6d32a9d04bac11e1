#pragma once
// The Auto adjustment: develop values proposed from simple statistics of a preview.
#include "decoder/image_types.hpp"

namespace decoder {

// Values from a luminance histogram of at most about 200,000 sampled pixels (its 0.5 %, 15 %,
// 85 % and 99.5 % points) and the mean of each colour channel. Any image, empty included.
AdjustParams auto_tone_params(const PixelImage& image);

}  // namespace decoder
