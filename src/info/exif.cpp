/*
 * Finds the TIFF data inside a photo's container and reads directories and typed tags out of it.
 * `parse` chooses the container by its leading bytes, hands the TIFF ranges it finds to
 * `add_block`, and then `index_tiff` or `open_dir` records where the directories lie. Lookups
 * later start from `dirs_`, whose entries name a block by its index in `blocks_`, so a block has
 * to be added before a directory in it is opened. `decode` turns one entry into a `Tag` holding
 * copies of its values. The low-level readers check nothing and rely on ranges proven beforehand
 * by `fits` or by the entry count from `open_dir`.
 */
#include "info/exif.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <type_traits>

namespace exif {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint16_t kExifPointer = 0x8769;
constexpr std::size_t kEntrySize = 12;

// Readers at a position the caller has checked.
std::uint16_t rd16(Bytes b, std::size_t p, bool be) {
    return be ? static_cast<std::uint16_t>(b[p] << 8 | b[p + 1])
              : static_cast<std::uint16_t>(b[p + 1] << 8 | b[p]);
}
std::uint32_t rd32(Bytes b, std::size_t p, bool be) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        std::uint32_t byte = b[p + static_cast<std::size_t>(be ? i : 3 - i)];
        v = v << 8 | byte;
    }
    return v;
}
std::uint64_t rd64(Bytes b, std::size_t p, bool be) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) {
        std::uint64_t byte = b[p + static_cast<std::size_t>(be ? i : 7 - i)];
        v = v << 8 | byte;
    }
    return v;
}
std::uint32_t be32(Bytes b, std::size_t p) { return rd32(b, p, true); }

// True when [pos, pos + len) lies inside a buffer of `size` bytes (no overflow).
bool fits(std::uint64_t size, std::uint64_t pos, std::uint64_t len) {
    // The subtraction comes after `pos <= size`, so it cannot wrap, whereas `pos + len` could. An
    // empty range at the very end passes: size 10, pos 10, len 0.
    return pos <= size && len <= size - pos;
}

bool starts_with(Bytes b, std::size_t pos, const char* text, std::size_t len) {
    return fits(b.size(), pos, len) && std::memcmp(b.data() + pos, text, len) == 0;
}

// TIFF headers: the plain ones and the variants of the TIFF-based RAW formats (ORF, RW2).
std::optional<bool> tiff_big_endian(Bytes b) {
    // Eight bytes cover the four-byte mark and the offset of the first directory at 4, so callers
    // may read that offset once this function has given a value.
    if (b.size() < 8) return std::nullopt;
    static constexpr const char* kLittle[] = {"II*\0", "IIRO", "IIRS", "IIU\0"};
    static constexpr const char* kBig[] = {"MM\0*", "MMOR"};
    for (const char* m : kLittle)
        if (std::memcmp(b.data(), m, 4) == 0) return false;
    for (const char* m : kBig)
        if (std::memcmp(b.data(), m, 4) == 0) return true;
    return std::nullopt;
}

// Bytes per value of a field type. Zero marks an unknown type, which `decode` turns into an absent
// tag.
std::size_t type_size(std::uint16_t type) {
    switch (type) {
        case 1: case 2: case 6: case 7: return 1;
        case 3: case 8: return 2;
        case 4: case 9: case 11: case 13: return 4;
        case 5: case 10: case 12: return 8;
        default: return 0;
    }
}

template <class T, class Read>
std::vector<T> read_array(std::size_t count, Read read) {
    std::vector<T> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) out.push_back(read(i));
    return out;
}

// Splits at NUL after dropping one terminating NUL: "A\0B\0" gives "A" and "B", while "AB\0\0"
// gives "AB" and an empty string. A lone NUL is one empty string, so only empty data gives an
// empty list.
std::vector<std::string> split_ascii(Bytes data) {
    std::vector<std::string> out;
    if (data.empty()) return out;
    std::size_t end = data.size();
    if (data[end - 1] == 0) --end;  // the terminating NUL
    std::size_t start = 0;
    for (std::size_t i = 0; i <= end; ++i) {
        if (i == end || data[i] == 0) {
            out.emplace_back(reinterpret_cast<const char*>(data.data()) + start, i - start);
            start = i + 1;
        }
    }
    return out;
}

template <class T>
void append_number(std::string& out, T v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// ISO media boxes: [size 32][type 32] or [1][type][size 64]; size 0 runs to the end.
struct Box {
    std::uint32_t type = 0;
    std::size_t payload = 0;  // first byte after the header
    std::size_t end = 0;      // end of the box, cut at the end of the enclosing range
};

// Requires `pos <= end` and `end <= b.size()`, as the unsigned `end - pos` would wrap otherwise.
// On success the payload starts no later than `box.end`, and `box.end` lies after `pos` and not
// beyond `end`.
std::optional<Box> box_at(Bytes b, std::size_t pos, std::size_t end) {
    if (end - pos < 8) return std::nullopt;
    std::uint64_t size = be32(b, pos);
    std::size_t header = 8;
    if (size == 1) {
        if (end - pos < 16) return std::nullopt;
        size = rd64(b, pos + 8, true);
        header = 16;
    } else if (size == 0) {
        size = end - pos;
    }
    // A size counts its own header. Smaller values, such as 2 to 7 in the short form, are refused,
    // which also guarantees that `find_box` moves forward.
    if (size < header) return std::nullopt;
    Box box;
    box.type = be32(b, pos + 4);
    box.payload = pos + header;
    box.end = size > end - pos ? end : pos + static_cast<std::size_t>(size);
    return box;
}

constexpr std::uint32_t fourcc(const char (&s)[5]) {
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
           std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}

// The first child box of the given type in [pos, end).
std::optional<Box> find_box(Bytes b, std::size_t pos, std::size_t end, std::uint32_t type,
                            const std::uint8_t* uuid = nullptr) {
    // Walks sibling boxes by jumping from one end to the next; nesting is followed by calling
    // again with a box's payload and end. With `uuid` given, the payload also has to begin with
    // those 16 bytes, and boxes of the right type with another identifier are passed over.
    while (auto box = box_at(b, pos, end)) {
        if (box->type == type &&
            (!uuid || (fits(box->end, box->payload, 16) &&
                       std::memcmp(b.data() + box->payload, uuid, 16) == 0)))
            return box;
        pos = box->end;
    }
    return std::nullopt;
}

constexpr std::uint8_t kCanonUuid[16] = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                         0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Tag accessors

const std::vector<std::string>* Tag::strings() const {
    return std::get_if<std::vector<std::string>>(&values);
}

// `std::get` throws on a mismatch, so this relies on `type` and `values` being set together, as
// `decode` does. An `Ifd` tag gives none although its values are 32-bit too.
std::optional<std::uint32_t> Tag::first_unsigned() const {
    switch (type) {
        case Type::Byte: {
            auto& v = std::get<std::vector<std::uint8_t>>(values);
            if (!v.empty()) return v.front();
            break;
        }
        case Type::Short: {
            auto& v = std::get<std::vector<std::uint16_t>>(values);
            if (!v.empty()) return v.front();
            break;
        }
        case Type::Long: {
            auto& v = std::get<std::vector<std::uint32_t>>(values);
            if (!v.empty()) return v.front();
            break;
        }
        default: break;
    }
    return std::nullopt;
}

std::optional<URational> Tag::first_rational() const {
    if (auto* v = std::get_if<std::vector<URational>>(&values); v && !v->empty())
        return v->front();
    return std::nullopt;
}

// Opaque bytes are handled apart because they are no vector; the other alternatives share one
// loop. Bytes 0x30 0x32 give "30 32", two shorts 8 and 16 give "8, 16", and a rational 28/10 stays
// unreduced.
std::string Tag::display_text() const {
    std::string out;
    auto sep = [&out](bool first) {
        if (!first) out += ", ";
    };
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, Opaque>) {
                static constexpr char kHex[] = "0123456789abcdef";
                for (std::size_t i = 0; i < v.bytes.size(); ++i) {
                    if (i) out += ' ';
                    out += kHex[v.bytes[i] >> 4];
                    out += kHex[v.bytes[i] & 15];
                }
            } else {
                bool first = true;
                for (const auto& x : v) {
                    sep(first);
                    first = false;
                    using X = std::decay_t<decltype(x)>;
                    if constexpr (std::is_same_v<X, std::string>) {
                        out += x;
                    } else if constexpr (std::is_same_v<X, URational> ||
                                         std::is_same_v<X, SRational>) {
                        append_number(out, x.num);
                        out += '/';
                        append_number(out, x.den);
                    } else if constexpr (std::is_same_v<X, std::int8_t>) {
                        append_number(out, static_cast<int>(x));
                    } else if constexpr (std::is_same_v<X, std::uint8_t>) {
                        append_number(out, static_cast<unsigned>(x));
                    } else {
                        append_number(out, x);
                    }
                }
            }
        },
        values);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Directories

std::optional<Exif::DirRef> Exif::open_dir(std::uint8_t block, std::uint64_t offset) const {
    const Block& blk = blocks_[block];
    // Offset 0 would be the header itself and stands for "no directory", as in the link that ends
    // a chain. Two bytes must fit for the entry count.
    if (offset == 0 || !fits(blk.tiff.size(), offset, 2)) return std::nullopt;
    DirRef d;
    d.present = true;
    d.block = block;
    d.offset = static_cast<std::uint32_t>(offset);
    std::uint32_t declared = rd16(blk.tiff, d.offset, blk.big_endian);
    // Whole entries that fit after the count. In a block of 100 bytes with the directory at 8,
    // (100 - 8 - 2) / 12 gives 7, so a declared 10 is cut to 7. Loops up to `entries` may then
    // read the 12 bytes of an entry unchecked.
    std::size_t room = (blk.tiff.size() - d.offset - 2) / kEntrySize;
    d.entries = static_cast<std::uint32_t>(std::min<std::size_t>(declared, room));
    return d;
}

// Tries a TIFF range as the next block and returns whether it was kept. A full table, an unknown
// header or an unreadable first directory leaves `block_count_` alone, so a later attempt
// overwrites the same slot.
bool Exif::add_block(std::span<const std::uint8_t> tiff, std::size_t start) {
    if (block_count_ >= blocks_.size()) return false;
    auto be = tiff_big_endian(tiff);
    if (!be) return false;
    Block blk{tiff, start, *be};
    // Stored before the check because `open_dir` takes a block index, not a block.
    blocks_[block_count_] = blk;
    // Committed only when the header leads to a directory.
    if (!open_dir(block_count_, rd32(tiff, 4, *be))) return false;
    ++block_count_;
    return true;
}

void Exif::index_tiff(std::uint8_t block, bool with_exif) {
    const Block& blk = blocks_[block];
    auto ifd0 = open_dir(block, rd32(blk.tiff, 4, blk.big_endian));
    if (!ifd0) return;
    dirs_[index(Dir::Ifd0)] = *ifd0;

    if (with_exif) {
        for (std::uint32_t i = 0; i < ifd0->entries; ++i) {
            std::size_t pos = ifd0->offset + 2 + i * kEntrySize;
            if (rd16(blk.tiff, pos, blk.big_endian) != kExifPointer) continue;
            auto tag = decode(*ifd0, i);
            std::optional<std::uint32_t> target;
            if (tag && (tag->type == Type::Long || tag->type == Type::Ifd)) {
                auto& v = std::get<std::vector<std::uint32_t>>(tag->values);
                if (!v.empty()) target = v.front();
            }
            if (target && *target != ifd0->offset)
                if (auto d = open_dir(block, *target)) dirs_[index(Dir::Exif)] = *d;
            // Only the first pointer entry counts, whether or not it led anywhere.
            break;
        }
    }

    // IFD1 follows IFD0's entry table; only a whole table has a trustworthy next pointer.
    std::uint32_t declared = rd16(blk.tiff, ifd0->offset, blk.big_endian);
    // The link sits right behind the table: a directory at 8 with 10 entries has it at 8 + 2 + 120
    // = 130.
    std::uint64_t next_pos = std::uint64_t(ifd0->offset) + 2 + std::uint64_t(declared) * kEntrySize;
    if (declared == ifd0->entries && fits(blk.tiff.size(), next_pos, 4)) {
        std::uint32_t next = rd32(blk.tiff, static_cast<std::size_t>(next_pos), blk.big_endian);
        const DirRef& ex = dirs_[index(Dir::Exif)];
        // Compares blocks as well as offsets, since equal offsets in two blocks are different
        // places. A `next` of 0, the end of the chain, is turned away by `open_dir`.
        bool taken = next == ifd0->offset || (ex.present && ex.block == block && ex.offset == next);
        if (!taken)
            if (auto d = open_dir(block, next)) dirs_[index(Dir::Ifd1)] = *d;
    }
}

// `entry` must be below `d.entries`, because the twelve bytes of the entry are read without a
// check. None means an unknown type or values outside the block.
std::optional<Tag> Exif::decode(const DirRef& d, std::uint32_t entry) const {
    const Block& blk = blocks_[d.block];
    Bytes b = blk.tiff;
    bool be = blk.big_endian;
    std::size_t pos = d.offset + 2 + std::size_t(entry) * kEntrySize;
    std::uint16_t number = rd16(b, pos, be);
    std::uint16_t type = rd16(b, pos + 2, be);
    std::uint32_t count = rd32(b, pos + 4, be);
    std::size_t unit = type_size(type);
    if (unit == 0) return std::nullopt;
    std::uint64_t total = std::uint64_t(count) * unit;
    std::uint64_t at = pos + 8;
    // Up to four bytes of values are stored in the entry itself, longer ones at an offset from the
    // TIFF header. Two shorts take 4 bytes and are read in place; three take 6 and are fetched
    // through the offset.
    if (total > 4) {
        at = rd32(b, pos + 8, be);
        if (!fits(b.size(), at, total)) return std::nullopt;
    }
    // A count of 0 gives an empty range here and so a tag without values, not an absent tag.
    Bytes data = b.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(total));
    std::size_t n = count;

    Tag tag;
    tag.number = number;
    tag.type = static_cast<Type>(type);
    switch (tag.type) {
        case Type::Ascii: tag.values = split_ascii(data); break;
        case Type::Byte: tag.values = std::vector<std::uint8_t>(data.begin(), data.end()); break;
        case Type::Undefined: tag.values = Opaque{{data.begin(), data.end()}}; break;
        case Type::SByte:
            tag.values = read_array<std::int8_t>(n, [&](std::size_t i) {
                return static_cast<std::int8_t>(data[i]);
            });
            break;
        case Type::Short:
            tag.values = read_array<std::uint16_t>(n, [&](std::size_t i) { return rd16(data, 2 * i, be); });
            break;
        case Type::SShort:
            tag.values = read_array<std::int16_t>(n, [&](std::size_t i) {
                return static_cast<std::int16_t>(rd16(data, 2 * i, be));
            });
            break;
        case Type::Long:
        case Type::Ifd:
            tag.values = read_array<std::uint32_t>(n, [&](std::size_t i) { return rd32(data, 4 * i, be); });
            break;
        case Type::SLong:
            tag.values = read_array<std::int32_t>(n, [&](std::size_t i) {
                return static_cast<std::int32_t>(rd32(data, 4 * i, be));
            });
            break;
        case Type::Rational:
            tag.values = read_array<URational>(n, [&](std::size_t i) {
                return URational{rd32(data, 8 * i, be), rd32(data, 8 * i + 4, be)};
            });
            break;
        case Type::SRational:
            tag.values = read_array<SRational>(n, [&](std::size_t i) {
                return SRational{static_cast<std::int32_t>(rd32(data, 8 * i, be)),
                                 static_cast<std::int32_t>(rd32(data, 8 * i + 4, be))};
            });
            break;
        case Type::Float:
            tag.values = read_array<float>(n, [&](std::size_t i) {
                return std::bit_cast<float>(rd32(data, 4 * i, be));
            });
            break;
        case Type::Double:
            tag.values = read_array<double>(n, [&](std::size_t i) {
                return std::bit_cast<double>(rd64(data, 8 * i, be));
            });
            break;
    }
    return tag;
}

// The first entry with the number decides: if its values cannot be decoded the result is none, and
// a later duplicate is not tried.
std::optional<Tag> Exif::find(Dir dir, std::uint16_t number) const {
    const DirRef& d = dirs_[index(dir)];
    if (!d.present) return std::nullopt;
    const Block& blk = blocks_[d.block];
    for (std::uint32_t i = 0; i < d.entries; ++i) {
        std::size_t pos = d.offset + 2 + std::size_t(i) * kEntrySize;
        if (rd16(blk.tiff, pos, blk.big_endian) == number) return decode(d, i);
    }
    return std::nullopt;
}

std::vector<std::uint16_t> Exif::tags(Dir dir) const {
    std::vector<std::uint16_t> out;
    const DirRef& d = dirs_[index(dir)];
    if (!d.present) return out;
    const Block& blk = blocks_[d.block];
    out.reserve(d.entries);
    for (std::uint32_t i = 0; i < d.entries; ++i)
        out.push_back(rd16(blk.tiff, d.offset + 2 + std::size_t(i) * kEntrySize, blk.big_endian));
    return out;
}

std::optional<std::size_t> Exif::tiff_start(Dir dir) const {
    const DirRef& d = dirs_[index(dir)];
    if (!d.present) return std::nullopt;
    return blocks_[d.block].start;
}

// ---------------------------------------------------------------------------------------------
// Containers

namespace {

// The TIFF block of the first APP1 "Exif\0\0" segment of a JPEG stream that a callback accepts.
template <class Accept>
bool scan_jpeg(Bytes b, Accept accept) {
    if (b.size() < 2 || b[0] != 0xFF || b[1] != 0xD8) return false;
    std::size_t p = 2;
    while (p + 4 <= b.size()) {
        if (b[p] != 0xFF) return false;
        std::uint8_t m = b[p + 1];
        if (m == 0xFF) {  // fill byte
            ++p;
            continue;
        }
        if (m == 0xD9 || m == 0xDA) return false;  // end of image, start of scan
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
            p += 2;
            continue;
        }
        // The length counts its own two bytes but not the marker. With a marker at 2 and a length
        // of 16, the data starts at 6 and the next marker is at 20.
        std::size_t len = rd16(b, p + 2, true);
        if (len < 2) return false;
        std::size_t data = p + 4;
        // A segment running past the buffer is cut, so a photo read only in part can still yield
        // its block.
        std::size_t end = std::min(p + 2 + len, b.size());
        // `starts_with` checks against the whole buffer, so `data + 6 <= end` is needed too: it
        // keeps the signature inside this segment and `end - data - 6` from wrapping. A segment
        // that `accept` refuses does not end the scan.
        if (m == 0xE1 && starts_with(b, data, "Exif\0\0", 6) && data + 6 <= end &&
            accept(b.subspan(data + 6, end - data - 6), data + 6))
            return true;
        p += 2 + len;
    }
    return false;
}

}  // namespace

std::optional<Exif> Exif::parse(std::span<const std::uint8_t> b) {
    Exif e;
    auto take_jpeg_tiff = [&e](Bytes tiff, std::size_t start) {
        if (!e.add_block(tiff, start)) return false;
        e.index_tiff(static_cast<std::uint8_t>(e.block_count_ - 1), true);
        return true;
    };

    // Tests that a byte order was found, not which one: a little-endian file holds `false` and
    // still enters this branch.
    if (tiff_big_endian(b)) {
        e.container_ = Container::Tiff;
        take_jpeg_tiff(b, 0);
    } else if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xD8) {
        e.container_ = Container::Jpeg;
        scan_jpeg(b, take_jpeg_tiff);
    } else if (starts_with(b, 0, "FUJIFILMCCD-RAW ", 16)) {
        e.container_ = Container::Raf;
        if (b.size() >= 92) {
            std::size_t off = be32(b, 84);
            std::uint64_t len = be32(b, 88);
            if (off < b.size()) {
                std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(off + len, b.size()));
                // The scan reports positions inside the embedded JPEG; adding `off` makes them
                // positions in the whole input, as `tiff_start` needs them.
                scan_jpeg(b.subspan(off, end - off),
                          [&](Bytes tiff, std::size_t start) { return take_jpeg_tiff(tiff, off + start); });
            }
        }
    } else if (starts_with(b, 4, "ftyp", 4)) {
        e.container_ = Container::Cr3;
        auto moov = find_box(b, 0, b.size(), fourcc("moov"));
        auto uuid = moov ? find_box(b, moov->payload, moov->end, fourcc("uuid"), kCanonUuid) : std::nullopt;
        if (uuid) {
            // Skips the 16 identifier bytes that `find_box` has matched, which puts `first` at
            // most at `uuid->end`.
            std::size_t first = uuid->payload + 16;
            auto cmt1 = find_box(b, first, uuid->end, fourcc("CMT1"));
            auto cmt2 = find_box(b, first, uuid->end, fourcc("CMT2"));
            if (cmt1 && e.add_block(b.subspan(cmt1->payload, cmt1->end - cmt1->payload), cmt1->payload))
                e.index_tiff(0, true);
            if (cmt2 && e.add_block(b.subspan(cmt2->payload, cmt2->end - cmt2->payload), cmt2->payload)) {
                std::uint8_t blk = static_cast<std::uint8_t>(e.block_count_ - 1);
                const Block& k = e.blocks_[blk];
                // The first directory of this block is the EXIF directory itself, so it goes
                // straight into that slot and replaces whatever `index_tiff` found through a
                // pointer in CMT1.
                if (auto d = e.open_dir(blk, rd32(k.tiff, 4, k.big_endian))) e.dirs_[index(Dir::Exif)] = *d;
            }
        }
    }

    // One directory is enough: a CR3 with only a usable CMT2 has EXIF data but no IFD0.
    for (const DirRef& d : e.dirs_)
        if (d.present) return e;
    return std::nullopt;
}

}  // namespace exif
