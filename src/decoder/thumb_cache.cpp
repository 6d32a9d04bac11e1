#include "decoder/thumb_cache.hpp"


#include <string_view>
#include <system_error>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/file_read.hpp"
#include "base/file_write.hpp"
#include "base/os_file.hpp"
#include "base/utf8.hpp"
#include "decoder/jpeg_codec.hpp"

namespace decoder {
namespace fs = std::filesystem;

namespace {

std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
    std::uint64_t v0, v1, v2, v3;
    void round() {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
    void absorb(std::uint64_t m, int c) {
        v3 ^= m;
        for (int i = 0; i < c; ++i) round();
        v0 ^= m;
    }
};

std::uint64_t load_le(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= std::uint64_t{p[i]} << (8 * i);
    return v;
}

// The path's text as UTF-8 (on Linux its bytes, which need not be valid UTF-8).
std::string path_text(const fs::path& p) {
#ifdef _WIN32
    const std::wstring& w = p.native();
    std::string out;
    for (std::size_t i = 0; i < w.size(); ++i) {
        char32_t c = w[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (w[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // a lone surrogate
        }
        base::append_utf8(out, c);
    }
    return out;
#else
    return p.native();
#endif
}

fs::path path_from_text(const std::string& text) {
#ifdef _WIN32
    return fs::path(std::u8string(text.begin(), text.end()));
#else
    return fs::path(text);
#endif
}

std::string lower_full(const std::string& utf8) {
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

// What tells the photo file a thumbnail was made from: a path that names another file since (two
// photos swapped by a rename, a photo replaced by a copy dated the same, as on a card whose times
// are in 2-second steps) no longer matches.
struct FileIdentity {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified_ns = 0;
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identity_of(const fs::path& p) {
    base::os::OsError error;
    const std::optional<base::os::FileInfo> st = base::os::file_info(p, error);
    if (!st) return std::nullopt;
    return FileIdentity{st->id.device, st->id.inode, st->size, st->modified_ns};
}

// The identity travels inside the entry, as a JPEG comment right after the start marker, which
// every decoder skips. An entry without it (made before it was kept) never matches.
constexpr std::string_view kIdentityTag = "vistrelo-thumb ";

std::string identity_text(const FileIdentity& id) {
    return std::string(kIdentityTag) + std::to_string(id.device) + " " + std::to_string(id.inode) + " " +
           std::to_string(id.size) + " " + std::to_string(id.modified_ns);
}

std::string with_identity(std::string_view jpeg, const FileIdentity& id) {
    const std::string text = identity_text(id);
    const std::size_t length = text.size() + 2;
    std::string out(jpeg.substr(0, 2));
    out += {'\xFF', '\xFE', static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)};
    out += text;
    out += jpeg.substr(2);
    return out;
}

bool has_identity(std::string_view entry, const FileIdentity& id) {
    if (entry.size() < 6 || entry.substr(0, 4) != std::string_view("\xFF\xD8\xFF\xFE", 4)) return false;
    const std::size_t length = (static_cast<std::uint8_t>(entry[4]) << 8) | static_cast<std::uint8_t>(entry[5]);
    if (length < 2 || 4 + length > entry.size()) return false;
    return entry.substr(6, length - 2) == identity_text(id);
}

// The cache file's image, when it was made from the file of identity `id`, decodes without any
// warning (a cut-off file only draws one) and is of a thumbnail's size.
std::optional<PixelImage> read_cache_file(const fs::path& file, const FileIdentity& id) {
    const auto bytes = base::read_whole_file(file, base::kCacheEntryMaxBytes);
    if (!bytes || !has_identity(*bytes, id)) return std::nullopt;
    JpegDecodeOptions options;
    options.warnings_are_errors = true;
    auto decoded = decode_jpeg({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()}, options);
    auto* d = std::get_if<DecodedJpeg>(&decoded);
    if (!d) return std::nullopt;
    const std::uint32_t long_edge = std::max(d->image.width, d->image.height);
    if (long_edge == 0 || long_edge > kThumbnailEdge) return std::nullopt;
    return std::move(d->image);
}

// Writes the thumbnail into the cache, with the identity of the file it was made from, through a
// temporary file renamed into place. Any failure leaves no entry behind. Nothing is flushed: an
// entry is checked whole at every read, and one that a crash cut short is made again.
void write_cache_file(const fs::path& file, const PixelImage& thumb, const FileIdentity& id) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return;
    auto encoded = encode_jpeg_rgb(thumb, kThumbnailQuality);
    const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&encoded);
    if (!bytes || bytes->size() < 2) return;
    const std::string_view view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    base::write_file_atomic(file, with_identity(view, id), base::kCacheEntryMaxBytes, base::Flush::none);
}

}  // namespace

std::uint64_t siphash(std::span<const std::uint8_t> data, std::uint64_t k0, std::uint64_t k1, int c, int d) {
    SipState s{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
               k1 ^ 0x7465646279746573ull};
    const std::size_t whole = data.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8) s.absorb(load_le(data.data() + i, 8), c);
    const std::uint64_t last = (std::uint64_t{data.size() & 0xFF} << 56) | load_le(data.data() + whole, data.size() - whole);
    s.absorb(last, c);
    s.v2 ^= 0xFF;
    for (int i = 0; i < d; ++i) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::uint64_t siphash13(std::span<const std::uint8_t> data) { return siphash(data, 0, 0, 1, 3); }

CacheKeyRules native_cache_key_rules() {
#if defined(_WIN32)
    return {true, true};
#elif defined(__APPLE__)
    return {true, false};
#else
    return {false, false};
#endif
}

std::string cache_key_text(const fs::path& photo, const CacheKeyRules& rules) {
    std::string text = path_text(photo);
    if (rules.fold_case) text = lower_full(base::to_valid_utf8(text));
    if (rules.backslash_is_separator)
        for (char& ch : text)
            if (ch == '\\') ch = '/';
    return text;
}

std::string cache_key(const fs::path& photo, const CacheKeyRules& rules) {
    std::string text = cache_key_text(photo, rules);
    text.push_back(static_cast<char>(0xFF));
    const std::uint64_t h = siphash13({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    char buf[16];
    for (int i = 15; i >= 0; --i) buf[15 - i] = "0123456789abcdef"[(h >> (4 * i)) & 0xF];
    return std::string(buf, 16);
}

std::optional<fs::path> thumbnail_cache_path(const fs::path& photo, const std::optional<fs::path>& base_dir) {
    if (!base_dir) return std::nullopt;
    const std::string key = cache_key(photo);
    std::string name = path_text(photo.filename());
    if (name.empty() || !base::valid_utf8(name)) name = "img";
    return *base_dir / "vistrelo" / "v3" / key.substr(0, 2) / path_from_text(key + "_" + name + ".jpg");
}

ImageResult load_thumbnail(const fs::path& photo, const std::optional<fs::path>& cache_base) {
    const std::optional<fs::path> cache = thumbnail_cache_path(photo, cache_base);
    const std::optional<FileIdentity> before = cache ? identity_of(photo) : std::nullopt;
    if (before)
        if (auto cached = read_cache_file(*cache, *before)) return std::move(*cached);

    DecodeOptions options;
    options.fit_bound = kThumbnailEdge;
    options.fit = true;
    auto decoded = decode_photo_scaled(photo, false, options);
    if (auto* err = std::get_if<std::string>(&decoded)) return std::move(*err);
    PixelImage thumb = fit_decoded(std::move(std::get<DecodedPhoto>(decoded)), kThumbnailEdge, false);
    // A file that changed under the decoding (renamed over, rewritten) may have given the image
    // of another: it is returned, never kept.
    if (before && identity_of(photo) == before) write_cache_file(*cache, thumb, *before);
    return thumb;
}

}  // namespace decoder
