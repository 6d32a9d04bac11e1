// The EXIF reader on byte-built files: every container in both byte orders, every field type,
// broken offsets and counts, cut buffers and directories that point back at each other.
#include "info/exif.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <memory>
#include <random>

#include "exif_fixture.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace info_exif_test {

namespace {

using namespace exif_fixture;
using exif::Dir;
using exif::Exif;
using exif::Type;

// The parsed view together with the bytes it refers to.
class Parsed {
public:
    // The span handed to Exif::parse points into the heap buffer, so bytes_ has to be declared,
    // and thus initialised, before exif_. Holding the bytes through a unique_ptr keeps their
    // address when a Parsed is moved, and tags read later still point at live memory.
    explicit Parsed(Bytes b) : bytes_(std::make_unique<Bytes>(std::move(b))), exif_(Exif::parse(*bytes_)) {}
    explicit operator bool() const { return exif_.has_value(); }
    const Exif* operator->() const { return &*exif_; }
    const Exif& operator*() const { return *exif_; }

private:
    std::unique_ptr<Bytes> bytes_;
    std::optional<Exif> exif_;
};

Parsed parse(Bytes b) { return Parsed(std::move(b)); }

// Gives nullopt for an absent tag, for a field that is not text and for one with no strings, so a
// comparison with a literal fails in place of reading an empty result. Only the first string is
// returned; AsciiFieldsSplitAtNul looks at the full list.
std::optional<std::string> first_string(const Exif& e, Dir d, std::uint16_t tag) {
    auto t = e.find(d, tag);
    if (!t || !t->strings() || t->strings()->empty()) return std::nullopt;
    return t->strings()->front();
}

struct ContainerCase {
    std::string name;
    exif::Container container;
    std::function<Bytes()> make;
    bool has_thumbnail_dir = true;
};

std::vector<ContainerCase> container_cases() {
    std::vector<ContainerCase> cases;
    for (bool be : {false, true}) {
        std::string order = be ? " MM" : " II";
        // be is captured by value because the lambda runs after this loop has ended; a reference
        // would dangle.
        cases.push_back({"TIFF" + order, exif::Container::Tiff, [be] { return build(typical_tiff(be)); }});
        cases.push_back({"JPEG" + order, exif::Container::Jpeg,
                         [be] { return jpeg_with(build(typical_tiff(be))); }});
        cases.push_back({"RAF" + order, exif::Container::Raf,
                         [be] { return raf_with(jpeg_with(build(typical_tiff(be)))); }});
        cases.push_back({"CR3" + order, exif::Container::Cr3, [be] { return typical_cr3(be); }, false});
    }
    // The four letters take the place of the usual byte-order mark and magic number, and their
    // first two must agree with the byte-order flag: II goes with false, MM with true.
    cases.push_back({"ORF IIRO", exif::Container::Tiff, [] { return build(typical_tiff(false, "IIRO")); }});
    cases.push_back({"ORF IIRS", exif::Container::Tiff, [] { return build(typical_tiff(false, "IIRS")); }});
    cases.push_back({"ORF MMOR", exif::Container::Tiff, [] { return build(typical_tiff(true, "MMOR")); }});
    // The length 4 is given because a string built from the bare literal would stop at the NUL and
    // leave a magic of three bytes.
    cases.push_back({"RW2 IIU", exif::Container::Tiff,
                     [] { return build(typical_tiff(false, std::string("IIU\0", 4))); }});
    return cases;
}

TEST(ExifContainers, FindsTheMainImageDirectoriesOfEveryContainer) {
    for (const ContainerCase& c : container_cases()) {
        SCOPED_TRACE(c.name);
        Bytes bytes = c.make();
        auto e = parse(bytes);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->container(), c.container);

        EXPECT_EQ(first_string(*e, Dir::Ifd0, 0x010F), "Maker");
        EXPECT_EQ(first_string(*e, Dir::Ifd0, 0x0110), "Maker M1");
        EXPECT_EQ(e->find(Dir::Ifd0, 0x0112)->first_unsigned(), 6u);
        EXPECT_FALSE(e->find(Dir::Exif, 0x010F)) << "IFD0 tags stay in IFD0";
        EXPECT_FALSE(e->find(Dir::Ifd0, 0x8827)) << "EXIF tags stay in the EXIF directory";

        auto iso = e->find(Dir::Exif, 0x8827);
        ASSERT_TRUE(iso);
        EXPECT_EQ(iso->type, Type::Short);
        EXPECT_EQ(iso->first_unsigned(), 400u);
        EXPECT_EQ(e->find(Dir::Exif, 0x829D)->first_rational(), (exif::URational{28, 10}));
        EXPECT_EQ(e->find(Dir::Exif, 0xA002)->first_unsigned(), 6000u);
        EXPECT_EQ(first_string(*e, Dir::Exif, 0xA434), "Lens 50mm F1.8");

        // Each directory's offsets are relative to a TIFF header that tiff_start locates.
        for (Dir d : {Dir::Ifd0, Dir::Exif}) {
            // tiff_start counts from the start of the whole file, not of the embedded TIFF block,
            // so it can index bytes directly.
            auto start = e->tiff_start(d);
            ASSERT_TRUE(start);
            ASSERT_LE(*start + 4, bytes.size());
            EXPECT_TRUE(bytes[*start] == 'I' || bytes[*start] == 'M');
        }
        EXPECT_EQ(e->has(Dir::Ifd1), c.has_thumbnail_dir);
        if (c.has_thumbnail_dir) {
            EXPECT_EQ(e->find(Dir::Ifd1, 0x0201)->first_unsigned(), 1234u);
            EXPECT_FALSE(e->find(Dir::Ifd0, 0x0201));
        }
    }
}

TEST(ExifContainers, TagListsFollowTheEntryTables) {
    auto e = parse(jpeg_with(build(typical_tiff(true))));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->tags(Dir::Ifd0), (std::vector<std::uint16_t>{0x010F, 0x0110, 0x0112, 0x0132, 0x8769}));
    EXPECT_EQ(e->tags(Dir::Ifd1), (std::vector<std::uint16_t>{0x0201, 0x0202}));
}

TEST(ExifContainers, JpegSegmentsAreWalkedToTheExifBlock) {
    Bytes xmp;
    append(xmp, std::string_view("http://ns.adobe.com/xap/1.0/\0<x/>", 33));
    Bytes tiff = build(typical_tiff(false));

    // An XMP APP1 and fill bytes before the EXIF segment.
    Bytes j = jpeg_of({jfif(), segment(0xE1, xmp)});
    Bytes withfill{0xFF, 0xD8};
    append(withfill, segment(0xE1, xmp));
    // Two extra 0xFF come before the segment's own 0xFF 0xE1, so the walk must skip a run of 0xFF
    // until it meets a marker code.
    append(withfill, Bytes{0xFF, 0xFF});
    append(withfill, app1_exif(tiff));
    auto e = parse(withfill);
    ASSERT_TRUE(e);
    EXPECT_EQ(first_string(*e, Dir::Ifd0, 0x010F), "Maker");

    // A first "Exif" segment without a usable TIFF header is passed over.
    Bytes broken;
    // Six bytes of identifier and eight of header make 14. The byte order XX is neither II nor MM,
    // so the walk has to move on to the next APP1.
    append(broken, std::string_view("Exif\0\0XX*\0\0\0\0\0", 14));
    e = parse(jpeg_of({segment(0xE1, broken), app1_exif(tiff)}));
    ASSERT_TRUE(e);
    EXPECT_EQ(first_string(*e, Dir::Ifd0, 0x010F), "Maker");

    EXPECT_FALSE(parse(j)) << "no EXIF segment";
    Bytes after_scan = jpeg_of({jfif()});
    Bytes app1 = app1_exif(tiff);
    // The segment goes in two bytes before the end, whole and well formed, so its place behind the
    // start of scan is the one reason it is missed.
    after_scan.insert(after_scan.end() - 2, app1.begin(), app1.end());
    EXPECT_FALSE(parse(after_scan)) << "EXIF after the start of scan is not seen";
    // A segment's length counts its own two bytes, so 2 is the least possible. With 1, taking
    // those two bytes off would go below zero.
    EXPECT_FALSE(parse(Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01, 'E', 'x'})) << "segment length below 2";
}

TEST(ExifContainers, RejectsBytesWithoutExif) {
    std::mt19937 rng(7);
    Bytes noise(4096);
    for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
    noise[0] = 0;  // not a magic by chance

    Tiff bad_first = typical_tiff(false);
    // Only 16 below 2^32, so a bounds check adding to the offset in 32 bits could wrap round to a
    // small number and let it through.
    bad_first.first_raw = 0xFFFFFFF0;
    Tiff zero_first = typical_tiff(true);
    zero_first.first_raw = 0;

    Bytes jpeg = jpeg_with(build(typical_tiff(false)));
    Bytes raf = raf_with(jpeg);
    Bytes other_uuid = canon_uuid();
    // One changed bit makes a different identifier while the CMT1 box inside stays valid, so the
    // refusal rests on the identifier alone.
    other_uuid[0] ^= 1;
    Bytes cr3_foreign = ftyp();
    Bytes foreign_payload = other_uuid;
    append(foreign_payload, box("CMT1", build(typical_tiff(false))));
    append(cr3_foreign, box("moov", box("uuid", foreign_payload)));

    // In the last case the first box after ftyp claims a size of 4, less than the 8 bytes of its
    // own header, and the complete CR3 behind it must not be reached.
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"noise", noise},
        {"TIFF magic only", Bytes{'I', 'I', '*', 0}},
        {"IFD0 beyond the end", build(bad_first)},
        {"IFD0 at offset 0", build(zero_first)},
        {"BigTIFF", [] { Bytes b = build(typical_tiff(false)); b[2] = '+'; return b; }()},
        {"RAF JPEG beyond the file", raf_with(jpeg, 0x7FFFFFF0)},
        {"RAF header cut before the offsets", Bytes(raf.begin(), raf.begin() + 90)},
        {"RAF pointing at no JPEG", raf_with(jpeg, 100)},
        {"CR3 without the Canon box", cr3_foreign},
        {"CR3 with a box shorter than its header",
         [] { Bytes b = ftyp(); append_be(b, 4, 4); append(b, "moov"); append(b, typical_cr3(false)); return b; }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(parse(c.bytes));
    }
}

TEST(ExifContainers, Cr3BoxSizesOfEveryForm) {
    Tiff cmt1;
    cmt1.ifds = {Ifd{typical_ifd0(), -1, {}, 0, {}}};
    Tiff cmt2;
    cmt2.big_endian = true;
    cmt2.ifds = {Ifd{typical_exif(), -1, {}, 0, {}}};
    Bytes uuid = canon_box({box("CMT1", build(cmt1)), box("CMT2", build(cmt2))});

    // moov with a 64-bit size.
    Bytes large = ftyp();
    // A 32-bit size of 1 says that the real size follows the type as 64 bits.
    append_be(large, 1, 4);
    append(large, "moov");
    // The size covers the whole box: 4 bytes of size, 4 of type and 8 of long size make the 16
    // added to the payload.
    append_be(large, uuid.size() + 16, 8);
    append(large, uuid);
    append(large, box("mdat", Bytes(16, 0)));

    // moov with size 0 runs to the end of the file.
    Bytes open = ftyp();
    append(open, box("free", Bytes(10, 0)));
    append_be(open, 0, 4);
    append(open, "moov");
    append(open, uuid);

    for (const Bytes& b : {large, open}) {
        auto e = parse(b);
        ASSERT_TRUE(e);
        EXPECT_EQ(first_string(*e, Dir::Ifd0, 0x010F), "Maker");
        EXPECT_EQ(e->find(Dir::Exif, 0x8827)->first_unsigned(), 400u) << "CMT2 in the other byte order";
    }

    // Only CMT2: the EXIF directory alone is still a result.
    Bytes only_exif = ftyp();
    append(only_exif, box("moov", canon_box({box("CMT2", build(cmt2))})));
    auto e = parse(only_exif);
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->has(Dir::Ifd0));
    EXPECT_EQ(e->find(Dir::Exif, 0x829D)->first_rational(), (exif::URational{28, 10}));
}

TEST(ExifValues, DecodesEveryTypeInBothByteOrders) {
    for (bool be : {false, true}) {
        SCOPED_TRACE(be ? "MM" : "II");
        Tiff t;
        t.big_endian = be;
        Entry sbytes = bytes_of(0x0003, SBYTE, {0xFF, 0x7F, 0x80});
        Entry undefined = bytes_of(0x0004, UNDEFINED, {'0', '2', '3', '2', 0});
        Entry sshorts = numbers<std::int16_t>(0x0006, SSHORT, 2, {-2, 300});
        Entry slongs = numbers<std::int32_t>(0x0007, SLONG, 4, {-70000, 5});
        // Floating-point values go in as their bit patterns, because the fixture writes integers
        // in the chosen byte order. A plain conversion would turn 1.5 into 1.
        Entry floats = numbers<std::uint32_t>(0x000B, FLOAT, 4, {std::bit_cast<std::uint32_t>(1.5f)});
        Entry doubles = numbers<std::uint64_t>(0x000C, DOUBLE, 8,
                                               {std::bit_cast<std::uint64_t>(-0.25), std::bit_cast<std::uint64_t>(1e300)});
        Entry ifdval = numbers<std::uint32_t>(0x000D, IFD, 4, {77});
        t.ifds = {Ifd{{bytes_of(0x0001, BYTE, {1, 2, 3, 250}), ascii(0x0002, "ab"), sbytes, undefined,
                       shorts(0x0005, {7, 65535, 3}), sshorts, slongs, longs(0x0008, {0xDEADBEEF}),
                       rationals(0x0009, {{1, 3}, {0, 0}}), srational(0x000A, -1, 3), floats, doubles,
                       ifdval},
                      -1, {}, 0, {}}};
        auto e = parse(build(t));
        ASSERT_TRUE(e);
        // Gives empty Values for a missing tag, so the test reports it and goes on. EXPECT_TRUE is
        // needed here: ASSERT_TRUE returns without a value, which does not compile in a lambda
        // that returns one.
        auto get = [&](std::uint16_t tag) {
            auto v = e->find(Dir::Ifd0, tag);
            EXPECT_TRUE(v) << tag;
            return v ? v->values : exif::Values{};
        };
        EXPECT_EQ(get(1), exif::Values(std::vector<std::uint8_t>{1, 2, 3, 250}));
        EXPECT_EQ(get(2), exif::Values(std::vector<std::string>{"ab"}));
        EXPECT_EQ(get(3), exif::Values(std::vector<std::int8_t>{-1, 127, -128}));
        EXPECT_EQ(get(4), exif::Values(exif::Opaque{{'0', '2', '3', '2', 0}}));
        EXPECT_EQ(get(5), exif::Values(std::vector<std::uint16_t>{7, 65535, 3}));
        EXPECT_EQ(get(6), exif::Values(std::vector<std::int16_t>{-2, 300}));
        EXPECT_EQ(get(7), exif::Values(std::vector<std::int32_t>{-70000, 5}));
        EXPECT_EQ(get(8), exif::Values(std::vector<std::uint32_t>{0xDEADBEEF}));
        EXPECT_EQ(get(9), exif::Values(std::vector<exif::URational>{{1, 3}, {0, 0}}));
        EXPECT_EQ(get(10), exif::Values(std::vector<exif::SRational>{{-1, 3}}));
        EXPECT_EQ(get(11), exif::Values(std::vector<float>{1.5f}));
        EXPECT_EQ(get(12), exif::Values(std::vector<double>{-0.25, 1e300}));
        EXPECT_EQ(get(13), exif::Values(std::vector<std::uint32_t>{77}));
        // LONG and IFD both decode to vectors of 32-bit unsigned numbers, so type is what tells
        // them apart.
        EXPECT_EQ(e->find(Dir::Ifd0, 13)->type, Type::Ifd);
        EXPECT_FALSE(e->find(Dir::Ifd0, 13)->first_unsigned()) << "an IFD offset is not a number";
        EXPECT_EQ(e->find(Dir::Ifd0, 1)->first_unsigned(), 1u);
        EXPECT_FALSE(e->find(Dir::Ifd0, 6)->first_unsigned()) << "signed types are not unsigned";
        EXPECT_FALSE(e->find(Dir::Ifd0, 10)->first_rational()) << "a signed rational is not unsigned";
    }
}

// Each NUL ends a string, and text left after the last one counts as a string too. "A" with three
// NULs thus gives "A" and two empty strings, while a field of zero bytes gives an empty list.
TEST(ExifValues, AsciiFieldsSplitAtNul) {
    struct Case {
        std::string bytes;
        std::vector<std::string> strings;
    } cases[] = {
        {std::string("Canon\0", 6), {"Canon"}},
        {"2024:05:17 14:03:22", {"2024:05:17 14:03:22"}},  // no terminating NUL
        {std::string("A\0B\0", 4), {"A", "B"}},
        {std::string("A\0\0\0", 4), {"A", "", ""}},
        {std::string("\0", 1), {""}},
        {"", {}},
    };
    for (const Case& c : cases) {
        Tiff t;
        t.ifds = {Ifd{{ascii_raw(0x010F, c.bytes)}, -1, {}, 0, {}}};
        auto e = parse(build(t));
        ASSERT_TRUE(e);
        auto tag = e->find(Dir::Ifd0, 0x010F);
        // A field without bytes must still yield a list, though an empty one, which is why this
        // test does not go through first_string.
        ASSERT_TRUE(tag && tag->strings());
        EXPECT_EQ(*tag->strings(), c.strings);
    }
}

// Values are joined with a comma and a space, rationals keep their stored terms (28/10 is not
// reduced), and UNDEFINED bytes become two-digit lowercase hex separated by spaces. The SBYTE 0xFE
// must print as the number -2, not as a character.
TEST(ExifValues, DisplayText) {
    struct Case {
        Entry entry;
        std::string text;
    } cases[] = {
        {shorts(1, {1, 2, 300}), "1, 2, 300"},
        {rational(1, 28, 10), "28/10"},
        {srational(1, -1, 3), "-1/3"},
        {bytes_of(1, UNDEFINED, {0x30, 0x32, 0xAB}), "30 32 ab"},
        {bytes_of(1, SBYTE, {0xFE}), "-2"},
        {ascii_raw(1, std::string("a\0b", 3)), "a, b"},
        {numbers<std::uint32_t>(1, FLOAT, 4, {std::bit_cast<std::uint32_t>(0.5f)}), "0.5"},
        {shorts(1, {}), ""},
    };
    for (const Case& c : cases) {
        Tiff t;
        t.ifds = {Ifd{{c.entry}, -1, {}, 0, {}}};
        auto e = parse(build(t));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->find(Dir::Ifd0, 1)->display_text(), c.text);
    }
}

TEST(ExifBounds, TagWithValuesOutsideTheBufferIsAbsentAlone) {
    // The fixture ends right after its directory; out-of-line values of 8 bytes sit at its end.
    struct Case {
        const char* name;
        // Some of these numbers catch slips of 32-bit arithmetic: offset 0xFFFFFFFC plus 8 wraps
        // to 4, and 0x40000001 LONGs take 0x100000004 bytes, which cut to 32 bits is also 4 and
        // would look inline. Type codes run from 1 to 13. Two SHORTs fill the four value bytes, so
        // 0xFFFFFFFF there is data and not an offset.
        Entry entry;
        bool present;
    } cases[] = {
        {"offset past the end", raw_field(0x829D, RATIONAL, 1, 0x00100000), false},
        {"offset wrapping around", raw_field(0x829D, RATIONAL, 1, 0xFFFFFFFC), false},
        {"count overflowing 32 bits", raw_field(0x829D, LONG, 0x40000001, 8), false},
        {"count 2^32 - 1", raw_field(0x829D, DOUBLE, 0xFFFFFFFF, 8), false},
        {"unknown type 0", raw_field(0x829D, 0, 1, 0), false},
        {"unknown type 14", raw_field(0x829D, 14, 1, 0), false},
        {"unknown type 65535", raw_field(0x829D, 0xFFFF, 1, 0), false},
        {"values ending exactly at the end", raw_field(0x829D, RATIONAL, 1, 0), true},  // offset set below
        {"values one byte past the end", raw_field(0x829D, RATIONAL, 1, 0), false},
        {"inline values need no offset", raw_field(0x829D, SHORT, 2, 0xFFFFFFFF), true},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        for (bool be : {false, true}) {
            Tiff t;
            t.big_endian = be;
            // The entry under test sits between two good ones, so the checks below show that
            // neither the tag before it nor the one after it is lost.
            t.ifds = {Ifd{{ascii(0x010F, "Maker"), c.entry, shorts(0x0112, {3})}, -1, {}, 0, {}}};
            Bytes b = build(t);
            // The name decides here: just the two cases that begin with "values" have their offset
            // patched, so renaming a case can switch this on or off.
            if (std::string_view(c.name).starts_with("values")) {
                // Point the 8 bytes at the last 8 (or 7) bytes of the buffer.
                std::uint32_t at = static_cast<std::uint32_t>(b.size() - (c.present ? 8 : 7));
                Writer w(be);
                w.out = b;
                // Position of the second entry's value field: 8 bytes of header, 2 of entry count,
                // 12 for the first entry, then 8 for tag, type and count, which is 30. Adding an
                // entry before it would move this.
                w.put(8 + 2 + 12 + 8, at, 4);
                b = w.out;
            }
            auto e = parse(b);
            ASSERT_TRUE(e);
            EXPECT_EQ(e->find(Dir::Ifd0, 0x829D).has_value(), c.present);
            EXPECT_EQ(first_string(*e, Dir::Ifd0, 0x010F), "Maker");
            EXPECT_EQ(e->find(Dir::Ifd0, 0x0112)->first_unsigned(), 3u);
        }
    }
}

TEST(ExifBounds, EntryTableCutShortKeepsTheWholeEntries) {
    Tiff t = typical_tiff(false);
    t.ifds[0].declared = 500;  // far more entries than the buffer holds
    Bytes b = build(t);
    auto e = parse(b);
    ASSERT_TRUE(e);
    EXPECT_EQ(first_string(*e, Dir::Ifd0, 0x010F), "Maker");
    EXPECT_FALSE(e->has(Dir::Ifd1)) << "no next pointer is read from a table that does not fit";
    // After the 8-byte header and the 2-byte count, each whole 12-byte entry that fits is listed
    // and a partial one dropped: 250 bytes would give 20. Bytes behind the real table are read as
    // entries too, so the number is checked and not the tags.
    EXPECT_EQ(e->tags(Dir::Ifd0).size(), (b.size() - 8 - 2) / 12);
}

// Every prefix of every container parses without failing, and whatever a prefix yields is what
// the whole file yields.
TEST(ExifBounds, CutBuffersYieldOnlyTrueTags) {
    for (const ContainerCase& c : container_cases()) {
        SCOPED_TRACE(c.name);
        Bytes full = c.make();
        auto whole = parse(full);
        ASSERT_TRUE(whole);
        std::size_t partial = 0;
        for (std::size_t n = 0; n <= full.size(); ++n) {
            // A copy of exactly n bytes, so that reading past it is caught by the sanitizers.
            std::vector<std::uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
            auto e = Exif::parse(std::span<const std::uint8_t>(cut.data(), n));
            if (!e) continue;
            for (Dir d : {Dir::Ifd0, Dir::Exif, Dir::Ifd1}) {
                for (std::uint16_t tag : whole->tags(d)) {
                    auto got = e->find(d, tag);
                    if (!got) {
                        // Counts tags missing from prefixes that did parse. Without the check on
                        // it after the loop, a reader that refused each cut buffer would pass, as
                        // nothing but the full file would be compared.
                        ++partial;
                        continue;
                    }
                    auto want = whole->find(d, tag);
                    ASSERT_TRUE(want);
                    EXPECT_EQ(got->values, want->values) << "tag " << tag << " at length " << n;
                }
            }
        }
        EXPECT_GT(partial, 0u) << "some prefixes must hold only part of the tags";
    }
}

TEST(ExifBounds, CutJpegKeepsTheTagsBeforeTheCut) {
    Bytes full = jpeg_with(build(typical_tiff(false)));
    auto whole = parse(full);
    ASSERT_TRUE(whole);
    // Cut inside the lens text, the last out-of-line value before IFD1 (30 bytes), the start
    // of scan and the scan data (15 bytes): IFD0 and the EXIF entry table are whole.
    Bytes cut(full.begin(), full.end() - 53);
    auto e = parse(cut);
    ASSERT_TRUE(e);
    EXPECT_EQ(first_string(*e, Dir::Ifd0, 0x010F), "Maker");
    EXPECT_EQ(e->find(Dir::Exif, 0x8827)->first_unsigned(), 400u);
    // IFD1 takes 2 + 2 * 12 + 4 = 30 bytes and the scan part 15, so cutting 53 removes the last 8
    // bytes of the lens value. The APP1 length still states the full size, so the reader has to
    // accept a segment that runs past the buffer.
    EXPECT_FALSE(e->find(Dir::Exif, 0xA434));
    EXPECT_FALSE(e->has(Dir::Ifd1));
}

TEST(ExifLoops, DirectoriesPointingBackAreIgnored) {
    // IFD0's next pointer back to itself.
    Tiff self = typical_tiff(false);
    // next and the second argument of pointer are indexes into ifds, which the fixture turns into
    // offsets: 0 is IFD0, 1 the EXIF directory, 2 IFD1.
    self.ifds[0].next = 0;
    auto e = parse(build(self));
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->has(Dir::Ifd1));
    EXPECT_TRUE(e->has(Dir::Exif));

    // The EXIF pointer aimed at IFD0.
    Tiff exif_self = typical_tiff(true);
    // The 0x8769 pointer is the last entry of IFD0 in the typical file, so back() replaces it.
    exif_self.ifds[0].entries.back() = pointer(0x8769, 0);
    e = parse(build(exif_self));
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->has(Dir::Exif));
    EXPECT_FALSE(e->find(Dir::Exif, 0x010F));

    // IFD1 and the EXIF directory at the same place: the thumbnail is not taken for it.
    Tiff shared = typical_tiff(false);
    shared.ifds[0].next = 1;
    e = parse(build(shared));
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->has(Dir::Exif));
    EXPECT_FALSE(e->has(Dir::Ifd1));

    // A chain that loops between IFD1 and IFD0 is cut after IFD1.
    Tiff chain = typical_tiff(false);
    chain.ifds[2].next = 0;
    e = parse(build(chain));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->find(Dir::Ifd1, 0x0201)->first_unsigned(), 1234u);

    // An EXIF pointer of another type than LONG is not followed.
    Tiff wrong = typical_tiff(false);
    // Text this short lies in the entry itself, right where a pointer's offset would be, so a
    // reader that skipped the type check would follow the letters as an offset.
    wrong.ifds[0].entries.back() = ascii(0x8769, "12");
    e = parse(build(wrong));
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->has(Dir::Exif));
}

}  // namespace

}  // namespace info_exif_test
