#include "decoder/decode.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <span>
#include <system_error>
#include <string>
#include <vector>

#include "base/language.hpp"
#include "base/os_file.hpp"
#include "decoder/jpeg_codec.hpp"
#include "decoder/raw_buffer.hpp"
#include "decoder/resample.hpp"

namespace decoder {
namespace fs = std::filesystem;

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint64_t kExifThumbnailScanBytes = std::uint64_t{1} << 20;
constexpr std::uint32_t kMinExifThumbnailBytes = 1024;
constexpr std::uint16_t kTagOrientation = 0x0112;
constexpr std::uint16_t kTagThumbnailOffset = 0x0201;
constexpr std::uint16_t kTagThumbnailLength = 0x0202;

// What the system said of a file that could not be read, in the interface's language.
std::string os_error(int err) {
    switch (err) {
        case ENOENT: return base::tr("fichier introuvable", "file not found");
        case EACCES:
        case EPERM: return base::tr("lecture refusée par le système", "reading refused by the system");
        case EIO: return base::tr("erreur de lecture du disque", "disk read error");
        case EISDIR: return base::tr("un dossier, pas un fichier", "a folder, not a file");
        case ELOOP: return base::tr("trop de liens symboliques", "too many symbolic links");
        case ENAMETOOLONG: return base::tr("chemin trop long", "path too long");
        case ENOMEM: return base::tr("mémoire insuffisante", "not enough memory");
        default: break;
    }
    return base::tr("lecture impossible (erreur système ", "cannot be read (system error ") + std::to_string(err) + ")";
}

// The start of a file, read on demand into one buffer, straight from the file (no zeroing, no
// stream buffer in between).
class PhotoFile {
public:
    PhotoFile() = default;
    PhotoFile(const PhotoFile&) = delete;
    PhotoFile& operator=(const PhotoFile&) = delete;

    // Empty on success, else the system's error text. The file is opened as every reader of
    // the program opens one: nothing blocks, and on Windows others may still rename or
    // delete it meanwhile.
    std::string open(const fs::path& path) {
        base::os::OsError error;
        f_ = base::os::open_read(path, error);
        if (!f_.is_open()) {
            // A FIFO, a device or a socket in the photo's place: said as the file layer says it.
            if (error.code == base::os::Error::not_a_regular_file) return base::os::error_text(error);
            return os_error(base::os::errno_of(error));
        }
        if (const auto info = base::os::file_info(f_.native(), error)) size_ = info->size;
        return {};
    }

    // Reads on until the buffer holds `size` bytes or the file ends. Empty on success.
    std::string fill_to(std::uint64_t size) {
        while (!eof_ && used_ < size) {
            if (used_ == buf_.size()) grow(size);
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, buf_.size()) - used_);
            const base::os::Count got = base::os::read_all(
                f_.native(), std::as_writable_bytes(std::span(buf_.data() + used_, want)));
            used_ += got.bytes;
            if (got.error) return os_error(base::os::errno_of(got.error));
            if (got.bytes < want) eof_ = true;
        }
        return {};
    }

    bool at_end() const { return eof_; }
    std::optional<std::uint64_t> size() const { return size_; }
    Bytes bytes() const { return {buf_.data(), used_}; }

private:
    static constexpr std::uint64_t kStep = std::uint64_t{8} << 20;

    // Room for up to `size` bytes: as far as the file reaches when its size is known (one byte
    // more, so that the read meets the end), else in doubling steps; a file that grew since it
    // was opened takes the steps too.
    void grow(std::uint64_t size) {
        const std::uint64_t have = buf_.size();
        std::uint64_t room = size_ ? std::min(size, *size_ + 1) : 0;
        if (room <= have) room = std::min(size, std::max(have * 2, kStep));
        RawBuffer grown(static_cast<std::size_t>(room));
        if (used_) std::memcpy(grown.data(), buf_.data(), used_);
        buf_ = std::move(grown);
    }

    base::os::File f_;
    RawBuffer buf_;
    std::size_t used_ = 0;
    std::optional<std::uint64_t> size_;
    bool eof_ = false;
};

// The text after the last dot of the file name, ASCII lower-cased; none without a dot or with
// only a leading one.
std::optional<std::string> extension_lower(const fs::path& path) {
    const std::string name = base::os::name_bytes(path.filename());
    if (name.empty() || name == "..") return std::nullopt;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    std::string ext = name.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

bool swaps_sides(Orientation o) {
    return o == Orientation::transpose || o == Orientation::rotate_90 || o == Orientation::transverse ||
           o == Orientation::rotate_270;
}

// The orientation a JPEG stream records in its own EXIF block.
std::optional<Orientation> own_orientation(Bytes stream) {
    auto ex = exif::Exif::parse(stream);
    return ex ? exif_orientation(*ex) : std::nullopt;
}

std::variant<DecodedPhoto, std::string> decode_stream(Bytes stream, std::optional<Orientation> orientation,
                                                      const DecodeOptions& options) {
    JpegDecodeOptions jo;
    jo.fit_bound = options.fit_bound;
    jo.fit_multiple = options.fit_multiple;
    const bool fit = options.fit && options.fit_bound > 0;
    // Pixels that are only resampled go to memory that is not zeroed first; an image decoded at
    // its final size goes straight into the result.
    PixelImage image;
    RawBuffer scratch;
    ImageSize decoded{}, full{}, target{};
    auto allocate = [&](ImageSize d, ImageSize f) -> std::uint8_t* {
        decoded = d;
        full = f;
        target = fit ? fit_within(f.width, f.height, options.fit_bound) : d;
        const std::size_t bytes = std::size_t{d.width} * d.height * 4;
        if (decoded == target) {
            image.width = d.width;
            image.height = d.height;
            image.pixels.resize(bytes);
            return image.pixels.data();
        }
        scratch = RawBuffer(bytes);
        return scratch.data();
    };
    if (auto err = decode_jpeg_into(stream, jo, allocate); !err.empty()) return err;
    if (decoded != target) {
        // The fitted size of the stored image is the stored form of the upright fitted size
        // (fit_within treats both sides alike), so resampling before the orientation is applied
        // gives the sizes fit_decoded would.
        image = resize(scratch.data(), decoded.width, decoded.height, target.width, target.height, ResampleFilter::tent,
                       options.split_rows ? ResampleSplit::automatic : ResampleSplit::never);
        scratch = RawBuffer();
    }
    DecodedPhoto out;
    out.width = full.width;
    out.height = full.height;
    if (orientation) {
        out.image = apply_orientation(std::move(image), *orientation);
        if (swaps_sides(*orientation)) std::swap(out.width, out.height);
    } else {
        out.image = std::move(image);
    }
    return out;
}

std::variant<DecodedPhoto, std::string> decode_jpeg_file(const fs::path& path, const DecodeOptions& options) {
    PhotoFile file;
    if (auto err = file.open(path); !err.empty()) return err;
    if (file.size() && *file.size() > options.read_limit)
        return base::tr("fichier plus grand que la limite de décodage de ", "file larger than the ") +
               std::to_string(options.read_limit >> 20) + base::tr(" Mio", " MiB decoding limit");
    if (auto err = file.fill_to(options.read_limit); !err.empty()) return err;
    const Bytes bytes = file.bytes();
    return decode_stream(bytes, own_orientation(bytes), options);
}

// A RAW's EXIF thumbnail (IFD1), when it is whole within `bytes` and decodes.
std::optional<DecodedPhoto> exif_thumbnail(Bytes bytes, const DecodeOptions& options) {
    const auto ex = exif::Exif::parse(bytes);
    if (!ex) return std::nullopt;
    const auto offset_tag = ex->find(exif::Dir::Ifd1, kTagThumbnailOffset);
    const auto length_tag = ex->find(exif::Dir::Ifd1, kTagThumbnailLength);
    const auto tiff = ex->tiff_start(exif::Dir::Ifd1);
    if (!offset_tag || !length_tag || !tiff) return std::nullopt;
    if (length_tag->type != exif::Type::Long && length_tag->type != exif::Type::Short) return std::nullopt;
    const auto offset = offset_tag->first_unsigned();
    const auto length = length_tag->first_unsigned();
    if (!offset || !length || *length < kMinExifThumbnailBytes) return std::nullopt;
    const std::uint64_t start = std::uint64_t{*tiff} + *offset;
    if (start + *length > bytes.size() || bytes[start] != 0xFF || bytes[start + 1] != 0xD8) return std::nullopt;
    const Bytes stream = bytes.subspan(static_cast<std::size_t>(start), *length);
    std::optional<Orientation> orientation = exif_orientation(*ex);
    if (!orientation) orientation = own_orientation(stream);
    auto r = decode_stream(stream, orientation, options);
    if (auto* photo = std::get_if<DecodedPhoto>(&r)) return std::move(*photo);
    return std::nullopt;
}

// The candidates in the order they are tried: for a thumbnail the smallest of at least 768
// pixels first (earlier in the file first on equal sizes), then the rest from the largest down;
// for a preview the largest first (later in the file first on equal sizes).
std::vector<std::size_t> preference(const std::vector<EmbeddedJpeg>& c, bool large) {
    std::vector<std::size_t> order(c.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (large) {
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            if (c[a].long_edge != c[b].long_edge) return c[a].long_edge > c[b].long_edge;
            return a > b;
        });
    } else {
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            const bool big_a = c[a].long_edge >= kThumbnailSourceEdge;
            const bool big_b = c[b].long_edge >= kThumbnailSourceEdge;
            if (big_a != big_b) return big_a;
            if (c[a].long_edge != c[b].long_edge)
                return big_a ? c[a].long_edge < c[b].long_edge : c[a].long_edge > c[b].long_edge;
            return a < b;
        });
    }
    return order;
}

// Tries the candidates `pick` accepts, in the order of preference, skipping those already
// failed (their starts are kept in `failed`). A candidate that does not decode (a lossless
// sensor frame, bytes that only look like a stream) gives way to the next; the first failure's
// text is kept in `first_error`.
template <class Pick>
std::optional<DecodedPhoto> decode_first(Bytes bytes, const std::vector<EmbeddedJpeg>& candidates, bool large,
                                         Pick pick, const DecodeOptions& options, std::vector<std::uint64_t>& failed,
                                         std::string& first_error) {
    std::optional<Orientation> raw_orientation;
    bool parsed = false;
    for (std::size_t i : preference(candidates, large)) {
        const EmbeddedJpeg& c = candidates[i];
        if (!pick(c) || std::find(failed.begin(), failed.end(), c.start) != failed.end()) continue;
        if (!parsed) {
            // The RAW's own orientation (IFD0 of the EXIF block of all bytes read) wins over the
            // preview's.
            if (const auto ex = exif::Exif::parse(bytes)) raw_orientation = exif_orientation(*ex);
            parsed = true;
        }
        const Bytes stream = bytes.subspan(static_cast<std::size_t>(c.start), static_cast<std::size_t>(c.end - c.start));
        auto r = decode_stream(stream, raw_orientation ? raw_orientation : own_orientation(stream), options);
        if (auto* photo = std::get_if<DecodedPhoto>(&r)) return std::move(*photo);
        failed.push_back(c.start);
        if (first_error.empty()) first_error = std::move(std::get<std::string>(r));
    }
    return std::nullopt;
}

std::variant<DecodedPhoto, std::string> decode_raw(const fs::path& path, bool large, const DecodeOptions& options) {
    PhotoFile file;
    if (auto err = file.open(path); !err.empty()) return err;

    if (!large && file.fill_to(std::min(kExifThumbnailScanBytes, options.read_limit)).empty())
        if (auto thumb = exif_thumbnail(file.bytes(), options)) return std::move(*thumb);

    if (auto err = file.fill_to(std::min(kFirstScanBytes, options.read_limit)); !err.empty()) return err;
    std::vector<EmbeddedJpeg> candidates = find_embedded_jpegs(file.bytes(), 0);
    std::vector<std::uint64_t> failed;
    std::string first_error;

    // The first part is enough when it holds a preview of the size the mode is after (an image
    // for a thumbnail in a small decode, a preview in a large one) that decodes.
    const std::uint32_t wanted = large ? kPreviewEdge : kThumbnailSourceEdge;
    auto big_enough = [wanted](const EmbeddedJpeg& c) { return c.long_edge >= wanted; };
    if (auto photo = decode_first(file.bytes(), candidates, large, big_enough, options, failed, first_error))
        return std::move(*photo);

    // Otherwise read on and choose among all the candidates. The whole buffer is scanned again, so
    // a stream across the end of the first part is found too.
    if (!file.at_end() && options.read_limit > file.bytes().size()) {
        if (auto err = file.fill_to(options.read_limit); !err.empty()) return err;
        candidates = find_embedded_jpegs(file.bytes(), 0);
    }
    if (candidates.empty()) return no_embedded_preview();
    auto any = [](const EmbeddedJpeg&) { return true; };
    if (auto photo = decode_first(file.bytes(), candidates, large, any, options, failed, first_error))
        return std::move(*photo);
    return first_error;
}

}  // namespace

std::optional<Orientation> orientation_from_exif(std::uint32_t value) {
    if (value < 1 || value > 8) return std::nullopt;
    return static_cast<Orientation>(value - 1);
}

std::optional<Orientation> exif_orientation(const exif::Exif& exif) {
    const auto tag = exif.find(exif::Dir::Ifd0, kTagOrientation);
    if (!tag) return std::nullopt;
    const auto value = tag->first_unsigned();  // BYTE, SHORT or LONG only
    return value ? orientation_from_exif(*value) : std::nullopt;
}

PixelImage apply_orientation(PixelImage image, Orientation orientation) {
    const std::size_t w = image.width, h = image.height;
    if (orientation == Orientation::identity || w == 0 || h == 0 || image.pixels.size() < w * h * 4) return image;
    PixelImage out;
    const bool swap = swaps_sides(orientation);
    out.width = static_cast<std::uint32_t>(swap ? h : w);
    out.height = static_cast<std::uint32_t>(swap ? w : h);
    out.pixels.resize(w * h * 4);
    const std::size_t ow = out.width;
    const std::uint8_t* src = image.pixels.data();
    std::uint8_t* dst = out.pixels.data();
    // Each output pixel (x, y) takes the source pixel (sx, sy).
    for (std::size_t y = 0; y < out.height; ++y) {
        for (std::size_t x = 0; x < ow; ++x) {
            std::size_t sx = 0, sy = 0;
            switch (orientation) {
                case Orientation::identity: sx = x; sy = y; break;
                case Orientation::mirror_horizontal: sx = w - 1 - x; sy = y; break;
                case Orientation::rotate_180: sx = w - 1 - x; sy = h - 1 - y; break;
                case Orientation::mirror_vertical: sx = x; sy = h - 1 - y; break;
                case Orientation::transpose: sx = y; sy = x; break;
                case Orientation::rotate_90: sx = y; sy = h - 1 - x; break;
                case Orientation::transverse: sx = w - 1 - y; sy = h - 1 - x; break;
                case Orientation::rotate_270: sx = w - 1 - y; sy = x; break;
            }
            std::memcpy(dst + (y * ow + x) * 4, src + (sy * w + sx) * 4, 4);
        }
    }
    return out;
}

std::variant<DecodedPhoto, std::string> decode_photo_scaled(const fs::path& path, bool large,
                                                           const DecodeOptions& options) {
    const auto ext = extension_lower(path);
    if (!ext || *ext == "jpg" || *ext == "jpeg") return decode_jpeg_file(path, options);
    return decode_raw(path, large, options);
}

ImageResult decode_photo(const fs::path& path, bool large) {
    auto r = decode_photo_scaled(path, large, DecodeOptions{});
    if (auto* err = std::get_if<std::string>(&r)) return std::move(*err);
    return std::move(std::get<DecodedPhoto>(r).image);
}

PixelImage fit_decoded(DecodedPhoto photo, std::uint32_t bound, bool split_rows) {
    const ImageSize target = fit_within(photo.width, photo.height, bound);
    if (photo.image.width == target.width && photo.image.height == target.height) return std::move(photo.image);
    return resize(photo.image, target.width, target.height, ResampleFilter::tent,
                  split_rows ? ResampleSplit::automatic : ResampleSplit::never);
}

ImageResult load_preview(const fs::path& path) {
    DecodeOptions options;
    options.fit_bound = kPreviewEdge;
    options.fit_multiple = 1;
    options.fit = true;
    options.split_rows = true;
    auto r = decode_photo_scaled(path, true, options);
    if (auto* err = std::get_if<std::string>(&r)) return std::move(*err);
    return fit_decoded(std::move(std::get<DecodedPhoto>(r)), kPreviewEdge, true);
}

std::string no_embedded_preview() {
    return base::tr("aucun aperçu JPEG intégré trouvé", "no embedded JPEG preview found");
}

}  // namespace decoder
