#pragma once
// A bounded EXIF reader over the first bytes of a photo file.
//
// `Exif::parse` finds the TIFF-structured EXIF block in the file's container (JPEG APP1, plain
// TIFF and the TIFF-based RAW formats, the embedded JPEG of a RAF, the CMT1/CMT2 boxes of a CR3)
// and indexes three directories of the main image: IFD0, the EXIF sub-directory it points to, and
// the thumbnail directory IFD1 that follows IFD0. Tags are decoded on request, one at a time.
//
// Every offset and count read from the file is checked against the buffer: a tag whose values lie
// outside it (or whose type is unknown) is simply absent, a directory whose entry table is cut
// short keeps the entries that are whole, and nothing ever throws or reads out of bounds. Only
// those three directories are followed, and a directory that points back at one already taken
// is ignored, so no file can make the reader loop.
//
// An `Exif` refers to the bytes it was parsed from: they must outlive it. Decoded tags own their
// values.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace exif {

enum class Container : std::uint8_t { Jpeg, Tiff, Raf, Cr3 };

// The directories of the main image that can be asked for.
enum class Dir : std::uint8_t {
    Ifd0,       // the primary image (TIFF tags: Make, Model, Orientation, DateTime, ...)
    Exif,       // the EXIF sub-directory (exposure, dates, pixel dimensions, ...)
    Ifd1,       // the thumbnail image
};

// TIFF field types by their numbers in the file.
enum class Type : std::uint16_t {
    Byte = 1, Ascii = 2, Short = 3, Long = 4, Rational = 5, SByte = 6, Undefined = 7,
    SShort = 8, SLong = 9, SRational = 10, Float = 11, Double = 12, Ifd = 13,
};

struct URational {
    std::uint32_t num = 0, den = 0;
    bool operator==(const URational&) const = default;
};
struct SRational {
    std::int32_t num = 0, den = 0;
    bool operator==(const SRational&) const = default;
};
// Bytes of an UNDEFINED field (kept apart from BYTE so the type stays visible).
struct Opaque {
    std::vector<std::uint8_t> bytes;
    bool operator==(const Opaque&) const = default;
};

// The values of one tag, by type. ASCII fields are split at their NUL bytes into strings (the
// strings hold the raw bytes, not checked as UTF-8); LONG and IFD fields both give 32-bit values.
using Values = std::variant<std::vector<std::string>,    // Ascii
                            std::vector<std::uint8_t>,   // Byte
                            std::vector<std::uint16_t>,  // Short
                            std::vector<std::uint32_t>,  // Long, Ifd
                            std::vector<URational>,      // Rational
                            std::vector<std::int8_t>,    // SByte
                            Opaque,                      // Undefined
                            std::vector<std::int16_t>,   // SShort
                            std::vector<std::int32_t>,   // SLong
                            std::vector<SRational>,      // SRational
                            std::vector<float>,          // Float
                            std::vector<double>>;        // Double

struct Tag {
    std::uint16_t number = 0;
    Type type = Type::Undefined;
    Values values;

    // The ASCII strings, or nullptr when the tag has another type.
    const std::vector<std::string>* strings() const;
    // The first value of a BYTE, SHORT or LONG tag; none for any other type or no value.
    std::optional<std::uint32_t> first_unsigned() const;
    // The first value of a RATIONAL tag; none for any other type or no value.
    std::optional<URational> first_rational() const;
    // A readable form of the values: strings joined by ", ", numbers in decimal ("n/d" for
    // rationals), UNDEFINED bytes in hexadecimal. Empty when the tag holds no value.
    std::string display_text() const;
};

class Exif {
public:
    // Finds and indexes the EXIF block; none when the bytes hold no recognisable container or its
    // TIFF header leads to no readable directory.
    static std::optional<Exif> parse(std::span<const std::uint8_t> bytes);
    // The result would refer to a buffer that is about to be destroyed.
    static std::optional<Exif> parse(std::vector<std::uint8_t>&&) = delete;

    Container container() const { return container_; }
    bool has(Dir dir) const { return dirs_[index(dir)].present; }
    // One tag of one directory, decoded; none when the directory or the tag is absent or when the
    // tag's values do not lie wholly inside the buffer.
    std::optional<Tag> find(Dir dir, std::uint16_t number) const;
    // The tag numbers present in a directory's entry table, in file order.
    std::vector<std::uint16_t> tags(Dir dir) const;
    // Position in the parsed bytes of the TIFF header that the directory's offsets are relative
    // to (IFD1's JPEGInterchangeFormat offset + this = position of the thumbnail in the bytes).
    std::optional<std::size_t> tiff_start(Dir dir) const;

private:
    struct Block {
        std::span<const std::uint8_t> tiff;  // from the TIFF header to the end of the block
        std::size_t start = 0;               // position of the header in the parsed bytes
        bool big_endian = false;
    };
    struct DirRef {
        bool present = false;
        std::uint8_t block = 0;
        std::uint32_t offset = 0;   // of the entry count, from the TIFF header
        std::uint32_t entries = 0;  // whole entries inside the block
    };
    static std::size_t index(Dir dir) { return static_cast<std::size_t>(dir); }
    bool add_block(std::span<const std::uint8_t> tiff, std::size_t start);
    std::optional<DirRef> open_dir(std::uint8_t block, std::uint64_t offset) const;
    std::optional<Tag> decode(const DirRef& d, std::uint32_t entry) const;
    void index_tiff(std::uint8_t block, bool with_exif);

    Container container_ = Container::Jpeg;
    std::array<Block, 2> blocks_{};
    std::uint8_t block_count_ = 0;
    std::array<DirRef, 3> dirs_{};
};

}  // namespace exif
