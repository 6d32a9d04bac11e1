// The sidecar reader and the description patch on arbitrary bytes: never crash, and what a
// sidecar gives back survives being written and read again (up to the rounding of the written
// numbers).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "xmp/sidecar.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool near(float a, float b, float tolerance) { return std::fabs(a - b) <= tolerance; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const xmp::XmpValues v = xmp::read_sidecar(text);
    (void)xmp::sidecar_written_by_us(text);
    (void)xmp::patch_ai_description(text, text.substr(0, text.size() / 4));

    // Back into an entry, as the opening of a folder does, and through the writer.
    model::ImageMeta entry;
    if (v.rating == -1) entry.reject = true;
    else if (v.rating >= 1 && v.rating <= 5) entry.stars = static_cast<std::uint8_t>(v.rating);
    entry.tagged = v.tagged;
    entry.iptc = v.iptc;
    const std::string written = xmp::sidecar_text("photo.jpg", entry, v.develop, v.crop);
    check(xmp::sidecar_written_by_us(written));
    const xmp::XmpValues back = xmp::read_sidecar(written);
    check(back.rating == (entry.reject ? -1 : entry.stars));
    check(back.tagged == v.tagged);
    check(back.iptc == v.iptc);
    check(back.crop.has_value() <= v.crop.has_value());
    if (back.crop) {
        check(near(back.crop->left, v.crop->left, 1e-6f) && near(back.crop->top, v.crop->top, 1e-6f) &&
              near(back.crop->right, v.crop->right, 1e-6f) && near(back.crop->bottom, v.crop->bottom, 1e-6f));
    }
    // Temperatures within the slider range come back within the kelvin rounding.
    check(near(back.develop.temperature, v.develop.temperature, 0.05f + 1e-4f));
    const auto whole = [](float a, float b) { return std::fabs(b) > 1e6f || near(a, b, 0.5f + std::fabs(b) * 1e-6f); };
    check(whole(back.develop.contrast, v.develop.contrast) && whole(back.develop.dehaze, v.develop.dehaze));
    const float b = v.develop.brightness;
    check(std::fabs(b) > 1e6f || near(back.develop.brightness, b, 0.005f + std::fabs(b) * 1e-6f));
    return 0;
}
