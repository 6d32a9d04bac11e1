/*
 * Keeps built font atlases on disk, so that the same input can be read back instead of rasterised
 * again. A key digested from that input names the file and is repeated in its header. Loading
 * checks header, size and digest, then parses the payload into locals, and changes the atlas only
 * once all of it has passed. Storing writes a temporary file, renames it into place and removes
 * the least recently used atlases. The payload has no field tags, so its writer and its reader
 * must keep the same order and widths. Only the folder's path is shared state, under a mutex.
 */
#include "font_cache.hpp"

#include <ft2build.h>
#include <freetype/freetype.h>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"

namespace orva::shell {

namespace {

// Guards g_folder: a path cannot be read while another thread assigns it.
std::mutex g_folder_mutex;
std::filesystem::path g_folder;

// The file's layout: this text, the format's number, the key's 32 characters, the payload's
// size and digest, then the payload.
constexpr char kMagic[8] = {'O', 'R', 'V', 'A', 'F', 'N', 'T', 'S'};
// Goes into both the key material and the header. Raise it whenever the payload's layout changes:
// older files then miss by name, and would be refused by their header too.
constexpr std::uint32_t kFormat = 1;
constexpr std::size_t kKeyChars = 32;
// 8 + 4 + 32 + 8 + 8 = 60 bytes. load reads the header as one block of this size, so it has to
// match what store writes field by field.
static_assert(font_cache::kHeaderBytes == sizeof(kMagic) + 4 + kKeyChars + 8 + 8);
// Far beyond any atlas of this program (a 4096 × 4096 texture and its glyphs).
constexpr std::uint64_t kMaxPayload = std::uint64_t{64} << 20;
// Limits each side before the two are multiplied: at most 16384 × 16384 = 268435456 pixels.
constexpr int kMaxSide = 16384;
// 42 bytes: code point, two flags and nine floats, written without padding. load_payload uses it
// to test a glyph count against the bytes left.
constexpr std::size_t kGlyphBytes = 4 + 1 + 1 + 9 * 4;

// MurmurHash64A: a fast 64-bit digest, ample to tell inputs and damaged files apart.
std::uint64_t digest(const void* bytes, std::size_t n, std::uint64_t seed) {
    constexpr std::uint64_t m = 0xc6a4a7935bd1e995ULL;
    constexpr int r = 47;
    // The length is mixed in first, so inputs that differ only in trailing zero bytes still start
    // from different states.
    std::uint64_t h = seed ^ (n * m);
    const auto* p = static_cast<const unsigned char*>(bytes);
    // End of the last whole 8-byte word: for 20 bytes this is p + 16, which leaves 4 for the tail.
    const unsigned char* end = p + (n / 8) * 8;
    for (; p != end; p += 8) {
        std::uint64_t k;
        // Copied rather than cast, since the input need not be aligned to 8 bytes.
        std::memcpy(&k, p, 8);
        k *= m;
        k ^= k >> r;
        k *= m;
        h ^= k;
        h *= m;
    }
    const std::size_t rest = n & 7;
    if (rest != 0) {
        // p now stands at the first leftover byte. With 11 bytes, three are left: p[2] is shifted
        // by 16, p[1] by 8 and p[0] by 0.
        for (std::size_t i = rest; i-- > 0;) h ^= std::uint64_t{p[i]} << (8 * i);
        h *= m;
    }
    h ^= h >> r;
    h *= m;
    h ^= h >> r;
    return h;
}

// ---- writing and reading plain values

struct Writer {
    std::string out;
    template <class T>
    void put(const T& v) {
        // Values go out as their raw bytes in the machine's own order. A pointer would pass this
        // check too, but its address means nothing in a later run, so put what it points at.
        static_assert(std::is_trivially_copyable_v<T>);
        out.append(reinterpret_cast<const char*>(&v), sizeof(T));
    }
    void put_bytes(const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); }
};

// A cursor over borrowed bytes that does not read past the end. A read that does not fit clears ok
// and leaves p in place; ok is not set again, so a caller may read several values and test it
// once. A failed get gives a zeroed value, which must not be relied on before that test.
struct Reader {
    const char* p;
    const char* end;
    bool ok = true;
    template <class T>
    T get() {
        T v{};
        if (static_cast<std::size_t>(end - p) < sizeof(T)) {
            ok = false;
            return v;
        }
        std::memcpy(&v, p, sizeof(T));
        p += sizeof(T);
        return v;
    }
    // The pointer leads into the source buffer: it lives only as long as that does and may be
    // unaligned, so copy from it with memcpy.
    const char* take(std::size_t n) {
        if (static_cast<std::size_t>(end - p) < n) {
            ok = false;
            return nullptr;
        }
        const char* at = p;
        p += n;
        return at;
    }
};

bool finite_unit(float v) { return std::isfinite(v) && v >= 0.0f && v <= 1.0f; }

// The key's material: everything the FreeType builder reads, with the font data by digest.
std::string key_material(const ImFontAtlas& atlas) {
    // Whatever influences the build has to be put here. An input left out would let a changed
    // atlas match a file made from the old one.
    Writer w;
    w.put(kFormat);
    w.put(static_cast<std::uint32_t>(IMGUI_VERSION_NUM));
    // The payload stores characters at this width, so builds with 2-byte and 4-byte ImWchar must
    // not share files.
    w.put(static_cast<std::uint32_t>(sizeof(ImWchar)));
    FT_Library library = nullptr;
    // Another FreeType release may rasterise differently, so its version is part of the key. The
    // library is opened only to ask for it.
    if (FT_Init_FreeType(&library) == 0) {
        FT_Int major = 0, minor = 0, patch = 0;
        FT_Library_Version(library, &major, &minor, &patch);
        w.put(static_cast<std::int32_t>(major));
        w.put(static_cast<std::int32_t>(minor));
        w.put(static_cast<std::int32_t>(patch));
        FT_Done_FreeType(library);
    }
    w.put(static_cast<std::int32_t>(atlas.Flags));
    w.put(atlas.TexDesiredWidth);
    w.put(atlas.TexGlyphPadding);
    w.put(atlas.FontBuilderFlags);
    w.put(atlas.Fonts.Size);
    std::map<const void*, std::uint64_t> data_digests;  // one font's data serves many sizes
    for (const ImFontConfig& cfg : atlas.ConfigData) {
        // The font's index stands in for its pointer, which changes from run to run; -1 marks a
        // font that is not in the list. Sources merged into one font share an index.
        int dst = -1;
        for (int i = 0; i < atlas.Fonts.Size; ++i)
            if (atlas.Fonts[i] == cfg.DstFont) dst = i;
        w.put(dst);
        // fresh is true only for the first source with this data pointer. A font used at three
        // sizes has its data digested once and the result put three times.
        auto [it, fresh] = data_digests.try_emplace(cfg.FontData, 0);
        if (fresh && cfg.FontData)
            it->second = digest(cfg.FontData, static_cast<std::size_t>(std::max(cfg.FontDataSize, 0)), 0x5eed);
        w.put(it->second);
        w.put(cfg.FontDataSize);
        w.put(cfg.FontNo);
        w.put(cfg.SizePixels);
        w.put(cfg.OversampleH);
        w.put(cfg.OversampleV);
        w.put(cfg.PixelSnapH);
        w.put(cfg.GlyphExtraSpacing);
        w.put(cfg.GlyphOffset);
        w.put(cfg.GlyphMinAdvanceX);
        w.put(cfg.GlyphMaxAdvanceX);
        w.put(cfg.MergeMode);
        w.put(cfg.FontBuilderFlags);
        w.put(cfg.RasterizerMultiply);
        w.put(cfg.EllipsisChar);
        // The terminating zero is included so that the name's end is marked and its characters
        // cannot run into the ranges that follow.
        w.put_bytes(cfg.Name, std::strlen(cfg.Name) + 1);
        const ImWchar* ranges = cfg.GlyphRanges;
        // The ranges' contents are keyed, not their address; the closing 0 marks where this
        // source's list ends.
        if (ranges)
            for (; ranges[0]; ++ranges) w.put(ranges[0]);
        w.put(ImWchar{0});
    }
    return w.out;
}

// Fills from the last digit backwards and keeps leading zeros: 0x1f gives fourteen zeros, then
// "1f". The fixed 16 characters let two digests make up exactly kKeyChars.
std::string hex(std::uint64_t v) {
    static const char digits[] = "0123456789abcdef";
    std::string s(16, '0');
    for (int i = 15; i >= 0; --i, v >>= 4) s[static_cast<std::size_t>(i)] = digits[v & 15];
    return s;
}

// load_payload reads these fields back in this very order. The alpha pixels must exist; store
// checks that before calling.
std::string payload_of(const ImFontAtlas& atlas) {
    Writer w;
    w.put(atlas.TexWidth);
    w.put(atlas.TexHeight);
    w.put(atlas.TexUvWhitePixel);
    for (const ImVec4& uv : atlas.TexUvLines) w.put(uv);
    w.put(atlas.PackIdMouseCursors);
    w.put(atlas.PackIdLines);
    // Although key_of refuses an atlas with rectangles, the build itself adds some for the mouse
    // cursors and lines. The two pack ids above are indices into this list.
    w.put(atlas.CustomRects.Size);
    for (const ImFontAtlasCustomRect& r : atlas.CustomRects) {
        w.put(r.Width);
        w.put(r.Height);
        w.put(r.X);
        w.put(r.Y);
    }
    w.put(atlas.Fonts.Size);
    for (const ImFont* f : atlas.Fonts) {
        w.put(f->FontSize);
        w.put(f->Ascent);
        w.put(f->Descent);
        w.put(f->MetricsTotalSurface);
        w.put(f->FallbackChar);
        w.put(f->EllipsisChar);
        w.put(f->DotChar);
        w.put(f->Glyphs.Size);
        for (const ImFontGlyph& g : f->Glyphs) {
            // The code point and flags are bit-fields in ImGui's glyph; fixed widths give them a
            // definite size in the file.
            w.put(static_cast<std::uint32_t>(g.Codepoint));
            w.put(static_cast<std::uint8_t>(g.Visible));
            w.put(static_cast<std::uint8_t>(g.Colored));
            const float v[] = {g.AdvanceX, g.X0, g.Y0, g.X1, g.Y1, g.U0, g.V0, g.U1, g.V1};
            w.put_bytes(v, sizeof(v));
        }
    }
    // One byte per pixel, so a 512 × 256 texture adds 131072 bytes. Coming last, it lets the
    // reader demand that the payload ends here.
    w.put_bytes(atlas.TexPixelsAlpha8, static_cast<std::size_t>(atlas.TexWidth) * static_cast<std::size_t>(atlas.TexHeight));
    return w.out;
}

// Holds one font's values until the whole payload has passed, so a bad file found halfway leaves
// every ImFont as it was.
struct LoadedFont {
    float size, ascent, descent;
    int surface;
    ImWchar fallback, ellipsis, dot;
    std::vector<ImFontGlyph> glyphs;
};

// Reads the whole payload before anything of the atlas changes.
}  // namespace

// Fonts are matched by position: the atlas must hold its fonts and sources in the order they had
// when stored, which the matching key stands for. The payload is only borrowed; all that is kept
// is copied.
bool font_cache::load_payload(ImFontAtlas& atlas, std::string_view payload) {
    const char* bytes = payload.data();
    const std::size_t n = payload.size();
    Reader r{bytes, bytes + n};
    const int width = r.get<int>(), height = r.get<int>();
    if (!r.ok || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
    const auto white = r.get<ImVec2>();
    ImVec4 lines[IM_ARRAYSIZE(atlas.TexUvLines)];
    for (ImVec4& uv : lines) uv = r.get<ImVec4>();
    const int pack_cursors = r.get<int>(), pack_lines = r.get<int>();
    const int rect_count = r.get<int>();
    // The count is limited before it sizes a vector, so a damaged one cannot ask for a huge
    // allocation.
    if (!r.ok || rect_count < 0 || rect_count > 64) return false;
    // -1 means no rectangle. With two rectangles, -1, 0 and 1 pass and 2 does not.
    if (pack_cursors < -1 || pack_cursors >= rect_count || pack_lines < -1 || pack_lines >= rect_count) return false;
    std::vector<ImFontAtlasCustomRect> rects(static_cast<std::size_t>(rect_count));
    for (ImFontAtlasCustomRect& rect : rects) {
        rect.Width = r.get<unsigned short>();
        rect.Height = r.get<unsigned short>();
        rect.X = r.get<unsigned short>();
        rect.Y = r.get<unsigned short>();
        // The unsigned shorts are added as int, so the sum cannot wrap round: 65535 + 1 is 65536
        // and fails. Rectangles zeroed by a short payload pass here and are caught by the ok test
        // below.
        if (rect.X + rect.Width > width || rect.Y + rect.Height > height) return false;
    }
    const int font_count = r.get<int>();
    if (!r.ok || font_count != atlas.Fonts.Size) return false;
    std::vector<LoadedFont> fonts(static_cast<std::size_t>(font_count));
    for (LoadedFont& f : fonts) {
        f.size = r.get<float>();
        f.ascent = r.get<float>();
        f.descent = r.get<float>();
        f.surface = r.get<int>();
        f.fallback = r.get<ImWchar>();
        f.ellipsis = r.get<ImWchar>();
        f.dot = r.get<ImWchar>();
        const int glyphs = r.get<int>();
        // ImGui's lookup table holds 16-bit glyph indices with 0xFFFF reserved, hence the upper
        // limit. A font without glyphs is refused as well.
        if (!r.ok || !std::isfinite(f.size) || f.size <= 0 || glyphs <= 0 || glyphs >= 0xFFFF) return false;
        // Tested before the resize: 1000 glyphs need 42000 bytes still unread, or the count is
        // wrong.
        if (static_cast<std::size_t>(r.end - r.p) < static_cast<std::size_t>(glyphs) * kGlyphBytes) return false;
        f.glyphs.resize(static_cast<std::size_t>(glyphs));
        for (ImFontGlyph& g : f.glyphs) {
            const auto codepoint = r.get<std::uint32_t>();
            const auto visible = r.get<std::uint8_t>();
            const auto colored = r.get<std::uint8_t>();
            float v[9];
            const char* at = r.take(sizeof(v));
            if (!at || codepoint > IM_UNICODE_CODEPOINT_MAX || visible > 1 || colored > 1) return false;
            std::memcpy(v, at, sizeof(v));
            for (float x : v)
                if (!std::isfinite(x)) return false;
            // v[5] to v[8] are texture coordinates and must lie in the texture. The advance and
            // corners before them may be negative or above 1, so being finite is enough.
            if (!finite_unit(v[5]) || !finite_unit(v[6]) || !finite_unit(v[7]) || !finite_unit(v[8])) return false;
            g.Codepoint = codepoint;
            g.Visible = visible;
            g.Colored = colored;
            g.AdvanceX = v[0];
            g.X0 = v[1];
            g.Y0 = v[2];
            g.X1 = v[3];
            g.Y1 = v[4];
            g.U0 = v[5];
            g.V0 = v[6];
            g.U1 = v[7];
            g.V1 = v[8];
        }
    }
    const std::size_t pixel_bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const char* pixels = r.take(pixel_bytes);
    // Leftover bytes count as failure too: they would mean the fields were not read the way they
    // were written.
    if (!r.ok || !pixels || r.p != r.end) return false;
    if (!finite_unit(white.x) || !finite_unit(white.y)) return false;
    for (const ImVec4& uv : lines)
        if (!finite_unit(uv.x) || !finite_unit(uv.y) || !finite_unit(uv.z) || !finite_unit(uv.w)) return false;

    // Everything read and checked: the atlas takes it.
    ImFontAtlas& a = atlas;
    // Frees the pixels the atlas may still hold before their pointer is replaced.
    a.ClearTexData();
    // ImGui's allocator, because the atlas later frees this buffer with the matching call.
    a.TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(pixel_bytes));
    std::memcpy(a.TexPixelsAlpha8, pixels, pixel_bytes);
    a.TexWidth = width;
    a.TexHeight = height;
    a.TexUvScale = ImVec2(1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height));
    a.TexUvWhitePixel = white;
    std::copy(std::begin(lines), std::end(lines), std::begin(a.TexUvLines));
    a.CustomRects.clear();
    for (const ImFontAtlasCustomRect& rect : rects) a.CustomRects.push_back(rect);
    a.PackIdMouseCursors = pack_cursors;
    a.PackIdLines = pack_lines;
    for (int i = 0; i < font_count; ++i) {
        ImFont* font = a.Fonts[i];
        const LoadedFont& from = fonts[static_cast<std::size_t>(i)];
        // Has to come before the assignments below, since it resets the metrics and empties the
        // glyph list.
        font->ClearOutputData();
        font->FontSize = from.size;
        font->Ascent = from.ascent;
        font->Descent = from.descent;
        font->MetricsTotalSurface = from.surface;
        font->ContainerAtlas = &a;
        // Source pointers are not in the file; they are found again in this atlas. A font merged
        // from two sources points at the first and counts 2. The pointer holds only while
        // ConfigData's array stays where it is.
        font->ConfigData = nullptr;
        font->ConfigDataCount = 0;
        for (const ImFontConfig& cfg : a.ConfigData)
            if (cfg.DstFont == font) {
                if (!font->ConfigData) font->ConfigData = &cfg;
                ++font->ConfigDataCount;
            }
        font->FallbackChar = from.fallback;
        font->EllipsisChar = from.ellipsis;
        font->DotChar = from.dot;
        font->Glyphs.resize(static_cast<int>(from.glyphs.size()));
        std::copy(from.glyphs.begin(), from.glyphs.end(), font->Glyphs.begin());
        // Builds the index from the glyphs and resolves the fallback character, so both must be in
        // place by now.
        font->BuildLookupTable();
    }
    a.TexReady = true;
    return true;
}

namespace {

// The folder's atlas files, the most recently used first.
std::vector<std::filesystem::path> atlases_in(const std::filesystem::path& folder) {
    // Each time is read once and kept beside its path, so the sort compares fixed values even if
    // another process touches a file meanwhile.
    std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> found;
    std::error_code ec;
    // The error_code forms do not throw on file system errors: a folder that cannot be opened
    // gives an empty list, and an error midway ends the listing there.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path& p = it->path();
        // Temporary files end in ".tmp" and a number, so they are neither counted nor removed as
        // atlases.
        if (p.extension() != ".atlas") continue;
        std::error_code time_ec;
        const auto t = std::filesystem::last_write_time(p, time_ec);
        if (!time_ec) found.emplace_back(t, p);
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::filesystem::path> out;
    for (auto& [t, p] : found) out.push_back(std::move(p));
    return out;
}

}  // namespace

// An empty path turns the cache off: the builder then neither looks for a file nor stores one.
void set_font_cache_folder(std::filesystem::path folder) {
    std::lock_guard lock(g_folder_mutex);
    g_folder = std::move(folder);
}

// Returns a copy made under the lock, so a build goes on with one folder even if another is set
// meanwhile.
std::filesystem::path font_cache_folder() {
    std::lock_guard lock(g_folder_mutex);
    return g_folder;
}

namespace font_cache {

// Ask for the key before building, as the build adds rectangles of its own and the answer would
// then be nullopt. Rectangles are not in the key material, so an atlas with them would share the
// key of one without.
std::optional<std::string> key_of(const ImFontAtlas& atlas) {
    if (!atlas.CustomRects.empty() || atlas.Fonts.empty()) return std::nullopt;
    const std::string material = key_material(atlas);
    // Two seeds over the same material give two 64-bit halves, 32 characters in all.
    return hex(digest(material.data(), material.size(), 1)) + hex(digest(material.data(), material.size(), 2));
}

std::filesystem::path file_of(const std::filesystem::path& folder, const std::string& key) {
    return folder / ("fonts-" + key + ".atlas");
}

// False means a miss, whatever the cause, and leaves the atlas unchanged, so the caller can go on
// to build it.
bool load(ImFontAtlas& atlas, const std::filesystem::path& file, const std::string& key) {
    if (key.size() != kKeyChars) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    char header[font_cache::kHeaderBytes];
    if (!in.read(header, sizeof(header))) return false;
    Reader r{header, header + sizeof(header)};
    // take cannot return null here: the header was read in full, and the fields taken add up to
    // exactly its size.
    if (std::memcmp(r.take(sizeof(kMagic)), kMagic, sizeof(kMagic)) != 0) return false;
    if (r.get<std::uint32_t>() != kFormat) return false;
    // The name alone is not enough: a file copied or renamed to another key's name is refused.
    if (std::memcmp(r.take(kKeyChars), key.data(), kKeyChars) != 0) return false;
    const auto size = r.get<std::uint64_t>();
    const auto payload_digest = r.get<std::uint64_t>();
    // Limits the size before it is used for an allocation.
    if (!r.ok || size == 0 || size > kMaxPayload) return false;
    std::string payload(static_cast<std::size_t>(size), '\0');
    if (!in.read(payload.data(), static_cast<std::streamsize>(size))) return false;
    if (in.peek() != std::char_traits<char>::eof()) return false;  // more than the header says
    if (digest(payload.data(), payload.size(), 3) != payload_digest) return false;
    if (!load_payload(atlas, payload)) return false;
    // Used now: the clean-up of the folder keeps the most recently used.
    std::error_code ec;
    // A failure here is ignored: the atlas is already loaded, and the file merely keeps its older
    // place in the clean-up order.
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now(), ec);
    return true;
}

// Best effort: nothing is reported, and an atlas that could not be stored is simply built again
// next time. Colour pixels are turned away because the payload holds one byte per pixel.
void store(const ImFontAtlas& atlas, const std::filesystem::path& folder, const std::string& key) {
    if (key.size() != kKeyChars || !atlas.TexPixelsAlpha8 || atlas.TexPixelsRGBA32 || atlas.TexWidth <= 0 ||
        atlas.TexHeight <= 0)
        return;
    const std::string payload = payload_of(atlas);
    // The same limit as in load, so no file is written that load would refuse for its size.
    if (payload.size() > kMaxPayload) return;
    Writer w;
    w.put_bytes(kMagic, sizeof(kMagic));
    w.put(kFormat);
    w.put_bytes(key.data(), kKeyChars);
    w.put(static_cast<std::uint64_t>(payload.size()));
    // The seed, 3, must be the one load uses to check the payload.
    w.put(digest(payload.data(), payload.size(), 3));

    std::error_code ec;
    // The error is not tested here: without the folder, opening the temporary file below fails and
    // store returns.
    std::filesystem::create_directories(folder, ec);
    const std::filesystem::path file = file_of(folder, key);
#ifdef _WIN32
    const int pid = ::_getpid();
#else
    const int pid = ::getpid();
#endif
    std::filesystem::path temp = file;
    // The process id keeps two processes that store the same key from writing into one temporary
    // file.
    temp += ".tmp" + std::to_string(pid);
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return;
        out.write(w.out.data(), static_cast<std::streamsize>(w.out.size()));
        out.write(payload.data(), static_cast<std::streamsize>(payload.size()));
        // Buffered bytes may reach the disk only now, so the stream is tested after closing.
        // Windows also does not readily rename a file that is still open.
        out.close();
        if (!out) {
            std::filesystem::remove(temp, ec);
            return;
        }
    }
    // Replaces an existing file of that name, so a reader opening it meets a finished atlas and
    // not one half written.
    std::filesystem::rename(temp, file, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return;
    }
    // Listed after the rename, so the new file counts too. Sorted newest first, the entries from
    // index kAtlasesKept on are the least recently used: with two files too many, the last two go.
    const std::vector<std::filesystem::path> kept = atlases_in(folder);
    for (std::size_t i = kAtlasesKept; i < kept.size(); ++i) std::filesystem::remove(kept[i], ec);
}

}  // namespace font_cache

}  // namespace orva::shell
