// The whole decode of a photo file on arbitrary bytes, as a JPEG and as a RAW: the JPEG codec,
// the embedded-preview choice, the orientation and the scaling to a preview and a thumbnail
// (through the thumbnail cache and back). Never crash; every image given back is whole and
// validly premultiplied within its bound; the preview is the full decode fitted into its bound;
// a thumbnail read back from the cache (stored as JPEG) has the size of the one decoded.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "decoder/decode.hpp"
#include "decoder/resample.hpp"
#include "decoder/thumb_cache.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path& scratch() {
    static const fs::path dir = [] {
        std::string tmpl = (fs::temp_directory_path() / "photo-decode-fuzz-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        return fs::path(tmpl);
    }();
    return dir;
}

// The largest frame any start-of-frame marker of the input declares, in pixels: inputs that
// would decode to more than a few megapixels only cost time (the codec's own limit is tested
// elsewhere).
std::uint64_t largest_declared_frame(std::span<const std::uint8_t> b) {
    std::uint64_t largest = 0;
    for (std::size_t i = 0; i + 8 < b.size(); ++i) {
        if (b[i] != 0xFF || b[i + 1] < 0xC0 || b[i + 1] > 0xCF || b[i + 1] == 0xC4 || b[i + 1] == 0xC8 ||
            b[i + 1] == 0xCC)
            continue;
        const std::uint64_t h = std::uint64_t{b[i + 5]} << 8 | b[i + 6];
        const std::uint64_t w = std::uint64_t{b[i + 7]} << 8 | b[i + 8];
        if (w * h > largest) largest = w * h;
    }
    return largest;
}

// A whole image within bound × bound, each colour channel at most its alpha.
const decoder::PixelImage* valid(const decoder::ImageResult& r, std::uint32_t bound) {
    const auto* img = std::get_if<decoder::PixelImage>(&r);
    if (!img) return nullptr;
    if (img->width == 0 || img->height == 0 || img->width > bound || img->height > bound) std::abort();
    if (img->pixels.size() != std::size_t{img->width} * img->height * 4) std::abort();
    for (std::size_t i = 0; i < img->pixels.size(); i += 4)
        for (std::size_t c = 0; c < 3; ++c)
            if (img->pixels[i + c] > img->pixels[i + 3]) std::abort();
    return img;
}

void write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    if (largest_declared_frame(bytes) > (std::uint64_t{4} << 20)) return 0;
    // The first byte chooses the kind of file: a JPEG decoded whole, or a RAW's embedded preview.
    const fs::path photo = scratch() / ((data[0] & 1) ? "photo.nef" : "photo.jpg");
    const fs::path cache = scratch() / "cache";
    std::error_code ec;
    fs::remove_all(cache, ec);
    write_file(photo, bytes);

    constexpr std::uint32_t kAny = 1u << 16;
    const decoder::ImageResult full = decoder::decode_photo(photo, true);
    const decoder::ImageResult preview = decoder::load_preview(photo);
    const decoder::PixelImage* f = valid(full, kAny);
    const decoder::PixelImage* p = valid(preview, decoder::kPreviewEdge);
    if (f && p) {
        const decoder::ImageSize want = decoder::fit_within(f->width, f->height, decoder::kPreviewEdge);
        if (p->width != want.width || p->height != want.height) std::abort();
    }
    (void)valid(decoder::decode_photo(photo, false), kAny);

    const decoder::ImageResult thumb = decoder::load_thumbnail(photo, cache);
    const decoder::PixelImage* t = valid(thumb, decoder::kThumbnailEdge);
    const decoder::ImageResult again = decoder::load_thumbnail(photo, cache);
    const decoder::PixelImage* u = valid(again, decoder::kThumbnailEdge);
    if ((t == nullptr) != (u == nullptr)) std::abort();
    if (t && (t->width != u->width || t->height != u->height)) std::abort();
    return 0;
}
