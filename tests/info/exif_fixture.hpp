#pragma once
// Builds TIFF/EXIF blocks byte by byte, and wraps them in the containers the reader knows (JPEG
// APP1, RAF, CR3), for tests and benchmarks.
#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace exif_fixture {

using Bytes = std::vector<std::uint8_t>;

enum : std::uint16_t {
    BYTE = 1, ASCII = 2, SHORT = 3, LONG = 4, RATIONAL = 5, SBYTE = 6, UNDEFINED = 7,
    SSHORT = 8, SLONG = 9, SRATIONAL = 10, FLOAT = 11, DOUBLE = 12, IFD = 13,
};

// One directory entry. Its values are units of `unit` bytes written in the block's byte order;
// `field` (when set) replaces the value/offset field as written, for broken offsets.
struct Entry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::size_t unit = 1;
    std::vector<std::uint64_t> units;
    std::optional<std::uint32_t> field;
    int points_to = -1;  // index of a directory whose offset is the value (a LONG)
};

inline Entry bytes_of(std::uint16_t tag, std::uint16_t type, const Bytes& b) {
    Entry e{tag, type, static_cast<std::uint32_t>(b.size()), 1, {}, {}, -1};
    for (auto x : b) e.units.push_back(x);
    return e;
}
// ASCII text with its terminating NUL.
inline Entry ascii(std::uint16_t tag, std::string_view s) {
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return bytes_of(tag, ASCII, b);
}
// ASCII field of exactly these bytes (no NUL added).
inline Entry ascii_raw(std::uint16_t tag, std::string_view s) {
    return bytes_of(tag, ASCII, Bytes(s.begin(), s.end()));
}
template <class T>
Entry numbers(std::uint16_t tag, std::uint16_t type, std::size_t unit, const std::vector<T>& v) {
    Entry e{tag, type, static_cast<std::uint32_t>(v.size()), unit, {}, {}, -1};
    for (auto x : v) e.units.push_back(static_cast<std::uint64_t>(x));
    return e;
}
inline Entry shorts(std::uint16_t tag, std::vector<std::uint16_t> v) { return numbers(tag, SHORT, 2, v); }
inline Entry longs(std::uint16_t tag, std::vector<std::uint32_t> v) { return numbers(tag, LONG, 4, v); }
inline Entry rationals(std::uint16_t tag, std::vector<std::pair<std::uint32_t, std::uint32_t>> v) {
    Entry e{tag, RATIONAL, static_cast<std::uint32_t>(v.size()), 4, {}, {}, -1};
    for (auto [n, d] : v) {
        e.units.push_back(n);
        e.units.push_back(d);
    }
    return e;
}
inline Entry rational(std::uint16_t tag, std::uint32_t n, std::uint32_t d) { return rationals(tag, {{n, d}}); }
inline Entry srational(std::uint16_t tag, std::int32_t n, std::int32_t d) {
    Entry e{tag, SRATIONAL, 1, 4, {}, {}, -1};
    e.units = {static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(d)};
    return e;
}
// An entry whose value/offset field holds `field` as written, whatever the type and count.
inline Entry raw_field(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t field) {
    Entry e{tag, type, count, 1, {}, field, -1};
    return e;
}
// A LONG pointer to another directory of the same block (0x8769 for the EXIF directory).
inline Entry pointer(std::uint16_t tag, int directory) {
    Entry e{tag, LONG, 1, 4, {0}, {}, directory};
    return e;
}

struct Ifd {
    std::vector<Entry> entries;
    int next = -1;                          // index of the next directory, -1 for none
    std::optional<std::uint32_t> next_raw;  // or this offset as written
    std::uint32_t gap = 0;                  // zero bytes placed before the directory
    std::optional<std::uint16_t> declared;  // entry count as written, when not the real one
};

struct Tiff {
    bool big_endian = false;
    std::string magic;                      // 4 bytes; empty for "II*\0" / "MM\0*"
    std::vector<Ifd> ifds;                  // placed in order after the header
    std::optional<std::uint32_t> first_raw; // IFD0 offset as written, when not ifds[0]
};

class Writer {
public:
    explicit Writer(bool be) : be_(be) {}
    void put(std::size_t at, std::uint64_t v, std::size_t n) {
        if (out.size() < at + n) out.resize(at + n);
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t shift = 8 * (be_ ? n - 1 - i : i);
            out[at + i] = static_cast<std::uint8_t>(v >> shift);
        }
    }
    Bytes out;

private:
    bool be_;
};

inline std::size_t data_size(const Entry& e) { return e.units.size() * e.unit; }

inline Bytes build(const Tiff& t) {
    // Offsets: each directory, then the out-of-line values of its entries.
    std::vector<std::size_t> at(t.ifds.size());
    std::size_t pos = 8;
    for (std::size_t i = 0; i < t.ifds.size(); ++i) {
        const Ifd& d = t.ifds[i];
        pos += d.gap;
        pos += pos & 1;
        at[i] = pos;
        pos += 2 + 12 * d.entries.size() + 4;
        for (const Entry& e : d.entries)
            if (!e.field && data_size(e) > 4) pos += data_size(e) + (data_size(e) & 1);
    }
    Writer w(t.big_endian);
    w.out.assign(pos, 0);
    std::string magic = t.magic.empty() ? (t.big_endian ? std::string("MM\0*", 4) : std::string("II*\0", 4)) : t.magic;
    std::memcpy(w.out.data(), magic.data(), 4);
    w.put(4, t.first_raw ? *t.first_raw : (t.ifds.empty() ? 0 : at[0]), 4);
    for (std::size_t i = 0; i < t.ifds.size(); ++i) {
        const Ifd& d = t.ifds[i];
        std::size_t p = at[i];
        w.put(p, d.declared ? *d.declared : d.entries.size(), 2);
        std::size_t data = p + 2 + 12 * d.entries.size() + 4;
        for (std::size_t k = 0; k < d.entries.size(); ++k) {
            const Entry& e = d.entries[k];
            std::size_t ep = p + 2 + 12 * k;
            w.put(ep, e.tag, 2);
            w.put(ep + 2, e.type, 2);
            w.put(ep + 4, e.count, 4);
            std::vector<std::uint64_t> units = e.units;
            if (e.points_to >= 0) units = {at[static_cast<std::size_t>(e.points_to)]};
            if (e.field) {
                w.put(ep + 8, *e.field, 4);
                continue;
            }
            std::size_t target = ep + 8;
            if (data_size(e) > 4) {
                w.put(ep + 8, data, 4);
                target = data;
                data += data_size(e) + (data_size(e) & 1);
            }
            for (std::size_t u = 0; u < units.size(); ++u) w.put(target + u * e.unit, units[u], e.unit);
        }
        std::uint64_t next = d.next_raw ? *d.next_raw : (d.next >= 0 ? at[static_cast<std::size_t>(d.next)] : 0);
        w.put(p + 2 + 12 * d.entries.size(), next, 4);
    }
    return w.out;
}

// ---------------------------------------------------------------------------------------------
// Containers

inline void append(Bytes& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }
inline void append(Bytes& out, const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); }
inline void append_be(Bytes& out, std::uint64_t v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * (n - 1 - i))));
}

// A JPEG segment: marker and payload (length added).
inline Bytes segment(std::uint8_t marker, const Bytes& payload) {
    Bytes s{0xFF, marker};
    append_be(s, payload.size() + 2, 2);
    append(s, payload);
    return s;
}
inline Bytes app1_exif(const Bytes& tiff) {
    Bytes p;
    append(p, std::string_view("Exif\0\0", 6));
    append(p, tiff);
    return segment(0xE1, p);
}
// SOI, the given segments, a start of scan with a few bytes of data, EOI.
inline Bytes jpeg_of(const std::vector<Bytes>& segments) {
    Bytes j{0xFF, 0xD8};
    for (const Bytes& s : segments) append(j, s);
    append(j, segment(0xDA, Bytes{1, 1, 0, 0, 63, 0}));
    append(j, Bytes{0x12, 0x34, 0x56, 0xFF, 0xD9});
    return j;
}
inline Bytes jfif() {
    Bytes p;
    append(p, std::string_view("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
    return segment(0xE0, p);
}
inline Bytes jpeg_with(const Bytes& tiff) { return jpeg_of({jfif(), app1_exif(tiff)}); }

// A RAF: its 16-byte magic, the header with the embedded JPEG's offset and length at 84..91.
inline Bytes raf_with(const Bytes& jpeg, std::optional<std::uint32_t> offset = {},
                      std::optional<std::uint32_t> length = {}) {
    Bytes r;
    append(r, "FUJIFILMCCD-RAW 0201FF383501");
    r.resize(84, 0);
    std::uint32_t at = 148;
    append_be(r, offset ? *offset : at, 4);
    append_be(r, length ? *length : jpeg.size(), 4);
    r.resize(at, 0);
    append(r, jpeg);
    return r;
}

inline Bytes box(std::string_view type, const Bytes& payload) {
    Bytes b;
    append_be(b, payload.size() + 8, 4);
    append(b, type);
    append(b, payload);
    return b;
}
inline const Bytes& canon_uuid() {
    static const Bytes u{0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                         0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};
    return u;
}
inline Bytes ftyp() {
    Bytes p;
    append(p, std::string_view("crx \0\0\0\1crx isom", 16));
    return box("ftyp", p);
}
// The Canon uuid box holding the given child boxes.
inline Bytes canon_box(const std::vector<Bytes>& children) {
    Bytes p = canon_uuid();
    for (const Bytes& c : children) append(p, c);
    return box("uuid", p);
}
// A CR3: ftyp, then moov holding the Canon uuid box with CNCV, CMT1 (IFD0) and CMT2 (EXIF).
inline Bytes cr3_with(const Bytes& cmt1, const Bytes& cmt2) {
    Bytes cncv;
    append(cncv, "CanonCR3_001/00.09.00/00.00.00");
    Bytes moov = box("moov", canon_box({box("CNCV", cncv), box("CMT1", cmt1), box("CMT2", cmt2)}));
    Bytes f = ftyp();
    append(f, moov);
    append(f, box("mdat", Bytes(32, 0xAB)));
    return f;
}

// ---------------------------------------------------------------------------------------------
// A typical photo: IFD0 with Make, Model, Orientation and the EXIF pointer; the EXIF directory
// with exposure, dates and pixel sizes; IFD1 with a thumbnail pointer.

inline std::vector<Entry> typical_ifd0() {
    return {ascii(0x010F, "Maker"), ascii(0x0110, "Maker M1"), shorts(0x0112, {6}),
            ascii(0x0132, "2020:01:02 03:04:05")};
}
inline std::vector<Entry> typical_exif() {
    return {rational(0x829A, 1, 250),   rational(0x829D, 28, 10),
            shorts(0x8827, {400}),      ascii(0x9003, "2024:05:17 14:03:22"),
            rational(0x920A, 50, 1),    ascii(0x9291, "45"),
            longs(0xA002, {6000}),      longs(0xA003, {4000}),
            ascii(0xA434, "Lens 50mm F1.8")};
}
inline Tiff typical_tiff(bool be, std::string magic = {}) {
    Tiff t;
    t.big_endian = be;
    t.magic = std::move(magic);
    Ifd ifd0{typical_ifd0(), 2, {}, 0, {}};
    ifd0.entries.push_back(pointer(0x8769, 1));
    t.ifds = {ifd0, Ifd{typical_exif(), -1, {}, 0, {}},
              Ifd{{longs(0x0201, {1234}), longs(0x0202, {5678})}, -1, {}, 0, {}}};
    return t;
}
// The same photo in a CR3: CMT1 holds IFD0, CMT2 the EXIF directory as its own IFD0.
inline Bytes typical_cr3(bool be) {
    Tiff cmt1;
    cmt1.big_endian = be;
    cmt1.ifds = {Ifd{typical_ifd0(), -1, {}, 0, {}}};
    Tiff cmt2;
    cmt2.big_endian = be;
    cmt2.ifds = {Ifd{typical_exif(), -1, {}, 0, {}}};
    return cr3_with(build(cmt1), build(cmt2));
}

// Milliseconds since 1970-01-01 00:00:00 UTC of a civil date and time, by the C library.
inline std::int64_t utc_ms(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
#ifdef _WIN32
    return std::int64_t(_mkgmtime(&tm)) * 1000 + ms;
#else
    return std::int64_t(timegm(&tm)) * 1000 + ms;
#endif
}

}  // namespace exif_fixture
