// The EXIF reader and the summary on arbitrary bytes: never crash, never read outside the input,
// every text of a summary is valid UTF-8, and a cut input yields only tags of the whole input.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "info/exif.hpp"
#include "info/photo_info.hpp"

namespace {

bool valid_utf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

constexpr exif::Dir kDirs[] = {exif::Dir::Ifd0, exif::Dir::Exif, exif::Dir::Ifd1};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    auto whole = exif::Exif::parse(bytes);
    if (whole) {
        for (exif::Dir d : kDirs) {
            if (auto start = whole->tiff_start(d); start && *start >= size) std::abort();
            auto tags = whole->tags(d);
            if (tags.size() > 256) tags.resize(256);
            for (std::uint16_t t : tags) {
                if (auto tag = whole->find(d, t)) {
                    (void)tag->display_text();
                    (void)tag->first_unsigned();
                    (void)tag->first_rational();
                }
            }
        }
        // Half of the input: whatever it still yields agrees with the whole. (A directory the
        // whole rejects, for instance a thumbnail directory at the EXIF directory's offset, may be
        // taken by a cut whose EXIF pointer became unreadable: such directories are skipped.)
        if (auto cut = exif::Exif::parse(bytes.first(size / 2))) {
            for (exif::Dir d : kDirs) {
                if (!whole->has(d)) continue;
                auto tags = cut->tags(d);
                if (tags.size() > 64) tags.resize(64);
                for (std::uint16_t t : tags) {
                    auto a = cut->find(d, t);
                    if (!a) continue;
                    auto b = whole->find(d, t);
                    // Compared as text: a NaN value is not equal to itself.
                    if (!b || b->type != a->type || b->display_text() != a->display_text()) std::abort();
                }
            }
        }
    }

    info::PhotoInfo p = info::photo_info_from_bytes(bytes);
    for (const auto* text : {&p.camera, &p.lens, &p.shutter, &p.date_time})
        if (*text && !valid_utf8(**text)) std::abort();
    if (p.captured_ms && (!p.date_time || p.date_time->size() < 19)) std::abort();
    if (!whole && !(p == info::PhotoInfo{})) std::abort();
    return 0;
}
