// The line-drawing rasteriser on arbitrary text: never crash or read out of bounds, and a
// drawing that it renders is the size asked for, transparent black where nothing is drawn.
// The first byte picks the size (1 to 64 pixels) so that the drawing code runs at many.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "svg_raster.hpp"

namespace {

void check(bool ok, int line = __builtin_LINE()) {
    if (ok) return;
    std::fprintf(stderr, "svg_fuzz.cpp:%d: check failed\n", line);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int pixels = 1 + data[0] % 64;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    auto img = orva::rasterize_svg(text, pixels);
    if (!img) return 0;
    check(img->width == pixels && img->height == pixels);
    check(img->pixels.size() == static_cast<std::size_t>(pixels) * pixels * 4);
    for (std::size_t i = 0; i < img->pixels.size(); i += 4)
        if (img->pixels[i + 3] == 0) check(img->pixels[i] == 0 && img->pixels[i + 1] == 0 && img->pixels[i + 2] == 0);
    return 0;
}
