#include "decoder/jpeg_codec.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include <turbojpeg.h>

#include "base/language.hpp"
#include "decoder/resample.hpp"

namespace decoder {
namespace {

struct HandleCloser {
    void operator()(void* h) const { tjDestroy(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The codec's words for the common faults of a file, as the program says them; any other text
// of the codec follows the program's own words in parentheses.
struct CodecFault {
    const char* codec;  // the start of the codec's message
    const char* fr;
    const char* en;
};
constexpr CodecFault kCodecFaults[] = {
    {"Not a JPEG file", "pas un fichier JPEG", "not a JPEG file"},
    {"Premature end of JPEG file", "fichier JPEG tronqué", "JPEG file cut short"},
    {"Corrupt JPEG data", "données JPEG corrompues", "corrupt JPEG data"},
    {"Bogus marker length", "données JPEG corrompues", "corrupt JPEG data"},
    {"Invalid JPEG file structure", "structure du fichier JPEG invalide", "invalid JPEG file structure"},
    {"Unsupported marker type", "marqueur JPEG non pris en charge", "unsupported JPEG marker"},
    {"Unsupported JPEG process", "procédé JPEG non pris en charge", "unsupported JPEG process"},
    {"Bogus Huffman table definition", "table de Huffman invalide", "invalid Huffman table"},
    {"Huffman table", "table de Huffman manquante", "missing Huffman table"},
    {"Quantization table", "table de quantification manquante", "missing quantization table"},
    {"Maximum supported image dimension", "image trop grande pour le décodeur JPEG", "image too large for the JPEG decoder"},
    {"Insufficient memory", "mémoire insuffisante pour le décodeur JPEG", "not enough memory for the JPEG decoder"},
    {"Progressive JPEG image has more than", "image JPEG progressive à trop de passes", "progressive JPEG image with too many scans"},
};

std::string codec_text(const char* text) {
    const std::string_view raw = text && *text ? std::string_view(text) : std::string_view();
    // TurboJPEG puts the name of its function first ("tjDecompress2(): ...").
    std::string_view said = raw;
    if (const std::size_t at = said.find("(): "); at != std::string_view::npos) said.remove_prefix(at + 4);
    for (const CodecFault& f : kCodecFaults) {
        if (!said.starts_with(f.codec)) continue;
        std::string out = base::tr(f.fr, f.en);
        // The bytes a file that is not a JPEG starts with: "starts with 0x42 0x4d".
        if (std::string_view(f.codec) == "Not a JPEG file")
            if (const std::size_t at = said.find("0x"); at != std::string_view::npos)
                out += base::tr(" : il commence par ", ": it starts with ") + std::string(said.substr(at));
        return out;
    }
    if (said.empty()) return base::tr("erreur du codec JPEG", "JPEG codec error");
    return base::tr("image JPEG illisible (", "unreadable JPEG image (") + std::string(said) + ")";
}

std::string error_of(tjhandle h) { return codec_text(tjGetErrorStr2(h)); }

// The smallest DCT scale factor that keeps the decoded image at least fit_multiple times its
// fitted size.
tjscalingfactor pick_scale(int width, int height, const JpegDecodeOptions& options) {
    tjscalingfactor best{1, 1};
    if (options.fit_bound == 0) return best;
    const ImageSize target =
        fit_within(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), options.fit_bound);
    const std::uint64_t multiple = std::max<std::uint32_t>(options.fit_multiple, 1);
    const std::uint64_t min_width = std::uint64_t{target.width} * multiple;
    const std::uint64_t min_height = std::uint64_t{target.height} * multiple;
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    if (!factors) return best;
    for (int i = 0; i < count; ++i) {
        const tjscalingfactor f = factors[i];
        if (f.num <= 0 || f.denom <= 0 || f.num > f.denom) continue;  // downscaling only
        if (static_cast<std::uint64_t>(TJSCALED(width, f)) < min_width ||
            static_cast<std::uint64_t>(TJSCALED(height, f)) < min_height)
            continue;
        if (static_cast<long>(f.num) * best.denom < static_cast<long>(best.num) * f.denom) best = f;
    }
    return best;
}

// Inverted CMYK as Adobe applications store it (255 = no ink) to RGB, in place, alpha 255.
void cmyk_to_rgba(std::uint8_t* px, std::size_t size) {
    for (std::size_t i = 0; i + 3 < size; i += 4) {
        const unsigned k = px[i + 3];
        for (int c = 0; c < 3; ++c) px[i + c] = static_cast<std::uint8_t>((px[i + c] * k + 127) / 255);
        px[i + 3] = 255;
    }
}

}  // namespace

std::string decode_jpeg_into(std::span<const std::uint8_t> bytes, const JpegDecodeOptions& options,
                             const JpegAllocate& allocate) {
    if (bytes.empty()) return base::tr("données JPEG vides", "empty JPEG data");
    Handle h(tjInitDecompress());
    if (!h) return base::tr("le décodeur JPEG ne démarre pas", "cannot start the JPEG decoder");
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(h.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), &width, &height,
                            &subsamp, &colorspace) != 0) {
        // A header that only drew a warning still gives its sizes.
        if (tjGetErrorCode(h.get()) != TJERR_WARNING || options.warnings_are_errors || width <= 0 || height <= 0)
            return error_of(h.get());
    }
    if (width <= 0 || height <= 0) return base::tr("image JPEG sans dimensions", "JPEG image without a size");
    // The limit is on what the decode makes: a large image decoded at a DCT scale (a thumbnail
    // of a 200-megapixel JPEG at 1/8) stays well within it.
    const tjscalingfactor scale = pick_scale(width, height, options);
    const int out_w = TJSCALED(width, scale);
    const int out_h = TJSCALED(height, scale);
    if (std::uint64_t{static_cast<std::uint32_t>(out_w)} * static_cast<std::uint32_t>(out_h) * 4 > kMaxImageBytes)
        return base::tr("image de ", "image of ") + std::to_string(out_w) + " × " + std::to_string(out_h) +
               base::tr(" pixels au-delà de la limite de décodage de 512 Mio", " pixels exceeds the 512 MiB decoding limit");
    const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
    std::uint8_t* dst = allocate({static_cast<std::uint32_t>(out_w), static_cast<std::uint32_t>(out_h)},
                                 {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)});
    if (!dst) return base::tr("mémoire insuffisante pour l'image décodée", "no memory for the decoded image");
    int flags = TJFLAG_LIMITSCANS;
    if (options.warnings_are_errors) flags |= TJFLAG_STOPONWARNING;
    if (tjDecompress2(h.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), dst, out_w, out_w * 4, out_h,
                      cmyk ? TJPF_CMYK : TJPF_RGBA, flags) != 0) {
        // Without the stop flag, a warning leaves a whole image behind (the codec fills what it
        // could not read); an error leaves nothing usable.
        if (options.warnings_are_errors || tjGetErrorCode(h.get()) != TJERR_WARNING) return error_of(h.get());
    }
    if (cmyk) cmyk_to_rgba(dst, static_cast<std::size_t>(out_w) * static_cast<std::size_t>(out_h) * 4);
    return {};
}

ImageSize jpeg_decoded_size(std::uint32_t width, std::uint32_t height, const JpegDecodeOptions& options) {
    const tjscalingfactor f = pick_scale(static_cast<int>(width), static_cast<int>(height), options);
    return {static_cast<std::uint32_t>(TJSCALED(static_cast<int>(width), f)),
            static_cast<std::uint32_t>(TJSCALED(static_cast<int>(height), f))};
}

std::variant<DecodedJpeg, std::string> decode_jpeg(std::span<const std::uint8_t> bytes,
                                                   const JpegDecodeOptions& options) {
    DecodedJpeg out;
    auto allocate = [&out](ImageSize decoded, ImageSize full) {
        out.full_width = full.width;
        out.full_height = full.height;
        out.image.width = decoded.width;
        out.image.height = decoded.height;
        out.image.pixels.resize(std::size_t{decoded.width} * decoded.height * 4);
        return out.image.pixels.data();
    };
    if (auto err = decode_jpeg_into(bytes, options, allocate); !err.empty()) return err;
    return out;
}

std::variant<std::vector<std::uint8_t>, std::string> encode_jpeg_rgb(const PixelImage& image, int quality) {
    if (image.width == 0 || image.height == 0 ||
        image.pixels.size() < static_cast<std::size_t>(image.width) * image.height * 4)
        return std::string(base::tr("aucune image à encoder", "no image to encode"));
    Handle h(tjInitCompress());
    if (!h) return std::string(base::tr("l'encodeur JPEG ne démarre pas", "cannot start the JPEG encoder"));
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    // TurboJPEG ignores the alpha bytes of RGBA input: the stream holds RGB only.
    if (tjCompress2(h.get(), image.pixels.data(), static_cast<int>(image.width), static_cast<int>(image.width) * 4,
                    static_cast<int>(image.height), TJPF_RGBA, &buf, &size, TJSAMP_420, quality, 0) != 0) {
        std::string err = error_of(h.get());
        tjFree(buf);
        return err;
    }
    std::vector<std::uint8_t> out(buf, buf + size);
    tjFree(buf);
    return out;
}

}  // namespace decoder
