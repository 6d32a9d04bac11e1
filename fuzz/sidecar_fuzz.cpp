// The sidecar reader, writer and merger on arbitrary bytes: never crash, every text written is
// valid XML, what a sidecar gives back survives being written and read again (up to the
// rounding of the written numbers), an AI description written in place of a missing caption is
// not read back as a caption, and another program's sidecar merged with a photo's values reads
// back with those values and stays as it is when merged with them again.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"
#include "work/catalog.hpp"
#include "xmp/sidecar.hpp"

namespace {

// Fails with the line of the check that did not hold.
void check(bool ok, int line = __builtin_LINE()) {
    if (ok) return;
    std::fprintf(stderr, "sidecar_fuzz.cpp:%d: check failed\n", line);
    std::abort();
}

bool near(float a, float b, float tolerance) { return std::fabs(a - b) <= tolerance; }

// Well-formed UTF-8 holding only characters XML allows.
bool valid_xml_text(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const base::Utf8Char c = base::decode_utf8_at(s, i);
        if (!c.valid) return false;
        if (c.cp < 0x20 ? c.cp != '\t' && c.cp != '\n' && c.cp != '\r' : c.cp == 0xFFFE || c.cp == 0xFFFF) return false;
        i += c.len;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const xmp::XmpValues v = xmp::read_sidecar(text);
    (void)xmp::sidecar_written_by_us(text);

    // Back into an entry, as the opening of a folder does, and through the writer.
    model::ImageMeta entry;
    if (v.rating == -1) entry.reject = true;
    else if (v.rating >= 1 && v.rating <= 5) entry.stars = static_cast<std::uint8_t>(v.rating);
    entry.tagged = v.tagged;
    entry.iptc = v.iptc;
    const std::string written = xmp::sidecar_text("photo.jpg", entry, v.develop, v.crop);
    check(xmp::sidecar_written_by_us(written));
    check(valid_xml_text(written));
    const xmp::XmpValues back = xmp::read_sidecar(written);
    check(back.rating == (entry.reject ? -1 : entry.stars));
    check(back.tagged == v.tagged);
    // Texts come back as the writer cleans them (characters XML cannot hold are dropped).
    std::optional<model::IptcData> cleaned = v.iptc;
    if (cleaned) {
        for (std::string* t : {&cleaned->creator, &cleaned->copyright, &cleaned->headline, &cleaned->caption,
                               &cleaned->city, &cleaned->country})
            *t = xmp::read_back_form(*t);
        for (std::string& k : cleaned->keywords) k = xmp::read_back_form(k);
        // The reader skips empty list items, and a block left with nothing reads as none.
        std::erase_if(cleaned->keywords, [](const std::string& k) { return k.empty(); });
        if (cleaned->is_empty()) cleaned.reset();
    }
    check(back.iptc == cleaned);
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

    // The same entry with an AI description made of the raw bytes: it only fills a missing
    // caption, and the entry that holds it reads no caption back from it.
    model::ImageMeta described = entry;
    described.ai_description = std::string(text.substr(0, text.size() / 4));
    const std::string with_ai = xmp::sidecar_text("photo.jpg", described, v.develop, v.crop);
    check(valid_xml_text(with_ai));
    const xmp::XmpValues ai_back = xmp::read_sidecar(with_ai);
    if (cleaned && !cleaned->caption.empty()) {
        check(ai_back.iptc == cleaned);
    } else {
        model::ImageMeta reopened;
        reopened.ai_description = described.ai_description;
        work::merge_sidecar(reopened, ai_back);
        check(reopened.iptc == cleaned);
    }

    // The bytes as another program's sidecar, given changed values.
    if (!xmp::parse_sidecar(text)) {
        check(!xmp::merge_sidecar_text(text, {}));
        return 0;
    }
    model::ImageMeta changed = entry;
    changed.stars = static_cast<std::uint8_t>((entry.stars + 1) % 6);
    changed.reject = false;
    changed.tagged = !entry.tagged;
    changed.color = static_cast<std::uint8_t>(size % 5 + 1);
    if (!changed.iptc) changed.iptc.emplace();
    changed.iptc->city = "Brest & <Quai>";
    changed.iptc->keywords.push_back("k");
    model::AdjustParams develop = v.develop;
    develop.contrast = develop.contrast == 12 ? 13 : 12;
    const model::CropRect crop{0.1f, 0.2f, 0.9f, 0.8f};
    const xmp::OwnedValues owned = xmp::owned_values(changed, develop, crop);
    const std::optional<std::string> merged = xmp::merge_sidecar_text(text, owned);
    if (!merged) return 0;  // no rdf:RDF element
    const std::optional<xmp::XmpValues> got = xmp::parse_sidecar(*merged);
    check(got.has_value());
    // As an opening takes them: the rating as stars, the label by its name.
    const int r = got->rating;
    check(r != -1 && (r >= 1 ? std::min(r, 5) : 0) == changed.stars);
    check(got->tagged == changed.tagged);
    constexpr std::string_view kNames[] = {"Red", "Yellow", "Green", "Blue", "Purple"};
    check(got->label && *got->label == kNames[*changed.color - 1]);
    check(got->crop == crop);
    check(got->develop.contrast == develop.contrast);
    check(got->iptc && got->iptc->city == "Brest & <Quai>");
    check(xmp::merge_sidecar_text(*merged, owned) == merged);
    return 0;
}
