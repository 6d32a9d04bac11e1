// The EXIF summary: each field's rules as a table of byte-built photos, the sub-second parser,
// and the file reading with its 1 MiB limit.
#include "info/photo_info.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>

#include "exif_fixture.hpp"
#include "support/temp_dir.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace info_photo_info_test {

namespace {

using namespace exif_fixture;
using info::PhotoInfo;

// A JPEG whose IFD0 and EXIF directory hold exactly the given entries.
Bytes photo(std::vector<Entry> ifd0, std::vector<Entry> exif, bool be = false) {
    Tiff t;
    t.big_endian = be;
    // The pointer's 1 is the index of the EXIF directory in t.ifds. It is added even when exif is
    // empty, so such a case tests an empty directory and not a missing one.
    ifd0.push_back(pointer(0x8769, 1));
    t.ifds = {Ifd{ifd0, -1, {}, 0, {}}, Ifd{exif, -1, {}, 0, {}}};
    return jpeg_with(build(t));
}

// Works on the bytes in memory, so the read limit that applies to files plays no part.
PhotoInfo summary(const Bytes& b) { return info::photo_info_from_bytes(b); }

// want is compared as a whole, so a field that the case does not mention must stay unset.
struct Case {
    const char* name;
    std::vector<Entry> ifd0;
    std::vector<Entry> exif;
    PhotoInfo want;
};

PhotoInfo camera(const char* c) {
    PhotoInfo p;
    p.camera = c;
    return p;
}
PhotoInfo shutter(const char* s) {
    PhotoInfo p;
    if (s) p.shutter = s;
    return p;
}
// Text and time are separate because a date that names no real moment still keeps its text: month
// 13 gives a date_time but no captured_ms.
PhotoInfo dated(std::optional<std::string> text, std::optional<std::int64_t> ms) {
    PhotoInfo p;
    p.date_time = std::move(text);
    p.captured_ms = ms;
    return p;
}

void run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        for (bool be : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (be ? " MM" : " II"));
            EXPECT_EQ(summary(photo(c.ifd0, c.exif, be)), c.want);
        }
    }
}

// The model stands alone when it begins with the make, compared without regard to case even for
// letters such as É; otherwise make and model are joined by a space. "NIKON Z 6_2" does not begin
// with "NIKON CORPORATION", so both appear. Trimming comes before the comparison, or the padded
// "Canon" would not match "Canon EOS R5".
TEST(PhotoInfoFields, Camera) {
    // The literals with hex bytes are split because a hex escape takes in following hex digits,
    // and the c and a of "ca" are such digits. The lone 0xE9 becomes U+FFFD, which is EF BF BD in
    // UTF-8.
    run({
        {"make not repeated in the model", {ascii(0x010F, "NIKON CORPORATION"), ascii(0x0110, "NIKON Z 6_2")}, {},
         camera("NIKON CORPORATION NIKON Z 6_2")},
        {"model beginning with the make", {ascii(0x010F, "Canon"), ascii(0x0110, "Canon EOS R6")}, {},
         camera("Canon EOS R6")},
        {"make compared without case", {ascii(0x010F, "SONY"), ascii(0x0110, "sony ILCE-7M4")}, {},
         camera("sony ILCE-7M4")},
        {"case of non-ASCII letters", {ascii(0x010F, "ÉCLAIR"), ascii(0x0110, "éclair 16")}, {},
         camera("éclair 16")},
        {"make alone", {ascii(0x010F, "FUJIFILM")}, {}, camera("FUJIFILM")},
        {"model alone", {ascii(0x0110, "X100V")}, {}, camera("X100V")},
        {"make of spaces counts as absent", {ascii(0x010F, "   "), ascii(0x0110, "X100V")}, {}, camera("X100V")},
        {"padding trimmed", {ascii(0x010F, " Canon \t"), ascii(0x0110, std::string("Canon EOS R5\0\0", 14))}, {},
         camera("Canon EOS R5")},
        {"invalid UTF-8 replaced", {ascii(0x010F, "Le\xE9" "ca")}, {}, camera("Le\xEF\xBF\xBD" "ca")},
        {"make of another type: the reader's text", {shorts(0x010F, {5}), ascii(0x0110, "M")}, {}, camera("5 M")},
        {"neither", {ascii(0x0131, "firmware")}, {}, {}},
        {"make in the EXIF directory is not read", {}, {ascii(0x010F, "Canon")}, {}},
    });
}

// A time above one second is shown in seconds with one decimal. At or below it the text is 1 over
// the rounded reciprocal: 10/4000 is 0.0025 s and gives 1/400, 3/1000 gives 333.3 and so 1/333,
// 2/5 gives 2.5 and so 1/3. A zero numerator or denominator gives no text.
TEST(PhotoInfoFields, Shutter) {
    auto exposure = [](std::uint32_t n, std::uint32_t d) { return std::vector<Entry>{rational(0x829A, n, d)}; };
    run({
        {"1/250", {}, exposure(1, 250), shutter("1/250")},
        {"1/1 keeps the fraction", {}, exposure(1, 1), shutter("1/1")},
        {"15/10", {}, exposure(15, 10), shutter("1.5s")},
        {"30/1", {}, exposure(30, 1), shutter("30.0s")},
        {"2/1", {}, exposure(2, 1), shutter("2.0s")},
        {"13/10", {}, exposure(13, 10), shutter("1.3s")},
        {"10/4000", {}, exposure(10, 4000), shutter("1/400")},
        {"10/2000", {}, exposure(10, 2000), shutter("1/200")},
        {"3/1000 rounds", {}, exposure(3, 1000), shutter("1/333")},
        {"2/5 rounds the half up", {}, exposure(2, 5), shutter("1/3")},  // 1/v = 2.5
        {"1/4294967295", {}, exposure(1, 4294967295u), shutter("1/4294967295")},
        {"0/1", {}, exposure(0, 1), {}},
        {"1/0", {}, exposure(1, 0), {}},
        {"signed rational", {}, {srational(0x829A, 1, 250)}, {}},
        {"no value", {}, {rationals(0x829A, {})}, {}},
    });
}

TEST(PhotoInfoFields, ApertureFocalLengthIsoAndSize) {
    // Starts from an empty PhotoInfo and lets set change it, so a row names just the fields it
    // expects.
    auto with = [](auto set) {
        PhotoInfo p;
        set(p);
        return p;
    };
    // A zero numerator is a value (0/5 is 0.0), but 0/0 gives none. For ISO, 0x8827 is tried first
    // and 0x8833 steps in when the first holds no unsigned number, as with ASCII "100". Where a
    // field has several values the first counts: 105/2 gives 52.5 and 9/1 is ignored.
    run({
        {"FNumber 28/10", {}, {rational(0x829D, 28, 10)}, with([](PhotoInfo& p) { p.f_number = 2.8; })},
        {"FNumber 0/5", {}, {rational(0x829D, 0, 5)}, with([](PhotoInfo& p) { p.f_number = 0.0; })},
        {"FNumber 0/0", {}, {rational(0x829D, 0, 0)}, {}},
        {"FNumber as SHORT", {}, {shorts(0x829D, {4})}, {}},
        {"FocalLength and first value only", {}, {rationals(0x920A, {{105, 2}, {9, 1}})},
         with([](PhotoInfo& p) { p.focal_length = 52.5; })},
        {"ISO from PhotographicSensitivity", {}, {shorts(0x8827, {800})}, with([](PhotoInfo& p) { p.iso = 800; })},
        {"ISO only in ISOSpeed", {}, {longs(0x8833, {51200})}, with([](PhotoInfo& p) { p.iso = 51200; })},
        {"PhotographicSensitivity wins", {}, {shorts(0x8827, {100}), longs(0x8833, {200})},
         with([](PhotoInfo& p) { p.iso = 100; })},
        {"PhotographicSensitivity of another type falls back", {}, {ascii(0x8827, "100"), longs(0x8833, {250})},
         with([](PhotoInfo& p) { p.iso = 250; })},
        {"ISO as BYTE", {}, {bytes_of(0x8827, BYTE, {64})}, with([](PhotoInfo& p) { p.iso = 64; })},
        {"ISO without a value", {}, {shorts(0x8827, {})}, {}},
        {"ISO signed", {}, {numbers<std::int16_t>(0x8827, SSHORT, 2, {100})}, {}},
        {"ISO in IFD0 is not read", {shorts(0x8827, {100})}, {}, {}},
        {"pixel size SHORT and LONG", {}, {shorts(0xA002, {6000}), longs(0xA003, {4000})},
         with([](PhotoInfo& p) { p.width = 6000; p.height = 4000; })},
        {"lens trimmed", {}, {ascii(0xA434, "  RF24-70mm F2.8 L IS USM ")},
         with([](PhotoInfo& p) { p.lens = "RF24-70mm F2.8 L IS USM"; })},
        {"lens empty", {}, {ascii(0xA434, "")}, {}},
    });
}

// Month 0 or 13 and day 32 give no time, but the day is not held against its month, so 30 February
// 2024 rolls over to 1 March. Hours are not limited: -1 counts back one hour from midnight and 25
// runs into the next day. Sub-seconds are added to the signed time, so half a second after -1000
// ms is -500. A 0x9003 of the wrong type still keeps 0x0132 from being used, unlike the ISO
// fallback.
TEST(PhotoInfoFields, DateAndCaptureTime) {
    auto original = [](std::string text, std::optional<std::string> subsec = {}) {
        std::vector<Entry> e{ascii_raw(0x9003, text)};
        if (subsec) e.push_back(ascii(0x9291, *subsec));
        return e;
    };
    // The text is trimmed first and reshaped only if at least 19 bytes remain: bytes 4 and 7
    // become '-', byte 10 a space, and the rest is cut. The date of spaces trims to 13 bytes and
    // so stays as it is. In the 0xE9 case the replacement character fills bytes 10 to 12; the
    // space overwrites the first, and the other two, now stray, are each replaced again.
    run({
        {"with sub-seconds 7", {}, original("2023:12:31 23:59:59", "7"),
         dated("2023-12-31 23:59:59", utc_ms(2023, 12, 31, 23, 59, 59, 700))},
        {"with sub-seconds 45", {}, original("2024:05:17 14:03:22", "45"),
         dated("2024-05-17 14:03:22", utc_ms(2024, 5, 17, 14, 3, 22, 450))},
        {"time-zone suffix dropped", {}, original("2024:05:17 14:03:22+02:00"),
         dated("2024-05-17 14:03:22", utc_ms(2024, 5, 17, 14, 3, 22))},
        {"NUL-terminated and padded", {}, original(std::string("  2024:05:17 14:03:22\0", 22), " 123456 "),
         dated("2024-05-17 14:03:22", utc_ms(2024, 5, 17, 14, 3, 22, 123))},
        {"sub-seconds without a digit", {}, original("2024:05:17 14:03:22", "--"),
         dated("2024-05-17 14:03:22", utc_ms(2024, 5, 17, 14, 3, 22))},
        {"30 February is 1 March", {}, original("2024:02:30 10:00:00"),
         dated("2024-02-30 10:00:00", utc_ms(2024, 3, 1, 10, 0, 0))},
        {"before 1970", {}, original("1969:12:31 23:59:59", "5"), dated("1969-12-31 23:59:59", -500)},
        {"January of a leap year", {}, original("2000:01:01 00:00:00"),
         dated("2000-01-01 00:00:00", utc_ms(2000, 1, 1, 0, 0, 0))},
        {"month 13", {}, original("2024:13:01 10:00:00"), dated("2024-13-01 10:00:00", std::nullopt)},
        {"month 0", {}, original("2024:00:01 10:00:00"), dated("2024-00-01 10:00:00", std::nullopt)},
        {"day 32", {}, original("2024:01:32 10:00:00"), dated("2024-01-32 10:00:00", std::nullopt)},
        {"signed hour has no range test", {}, original("2024:05:17 -1:00:00"),
         dated("2024-05-17 -1:00:00", utc_ms(2024, 5, 17, 0, 0, 0) - 3600000)},
        {"hour 25 has no range test", {}, original("2024:05:17 25:00:00"),
         dated("2024-05-17 25:00:00", utc_ms(2024, 5, 18, 1, 0, 0))},
        {"signed month", {}, original("2024:+5:17 14:03:22"),
         dated("2024-+5-17 14:03:22", utc_ms(2024, 5, 17, 14, 3, 22))},
        {"letters in the time", {}, original("2024:05:17 14:0x:22"), dated("2024-05-17 14:0x:22", std::nullopt)},
        {"unset date of spaces", {}, original("    :  :     :  :  "), dated(":  :     :  :", std::nullopt)},
        {"short text stays as read", {}, original("2024:05:17"), dated("2024:05:17", std::nullopt)},
        {"18 bytes", {}, original("2024:05:17 14:03:2"), dated("2024:05:17 14:03:2", std::nullopt)},
        {"empty text stays empty", {}, original("   "), dated("", std::nullopt)},
        {"cut inside a replaced byte", {}, original("2024:05:17\xE9" "14:03:22"),
         dated("2024-05-17 \xEF\xBF\xBD\xEF\xBF\xBD" "14:03:", std::nullopt)},
        {"DateTime when DateTimeOriginal is absent", {ascii(0x0132, "2020:01:02 03:04:05")}, {},
         dated("2020-01-02 03:04:05", utc_ms(2020, 1, 2, 3, 4, 5))},
        {"DateTimeOriginal wins", {ascii(0x0132, "2020:01:02 03:04:05")}, original("2021:06:07 08:09:10"),
         dated("2021-06-07 08:09:10", utc_ms(2021, 6, 7, 8, 9, 10))},
        {"DateTimeOriginal of another type: no fallback", {ascii(0x0132, "2020:01:02 03:04:05")},
         {shorts(0x9003, {2021})}, {}},
        {"sub-seconds alone give nothing", {}, {ascii(0x9291, "50")}, {}},
    });
}

// Characters other than digits are skipped, and fewer than three digits are filled up with zeros
// on the right: "5" is 500, "1.5" gives the digits 1 and 5 and so 150, "007" is 7. No digit at all
// gives nullopt, which differs from the 0 of "0".
TEST(PhotoInfoSubsec, KeepsTheFirstThreeDigits) {
    struct {
        const char* text;
        std::optional<std::uint32_t> ms;
    } cases[] = {
        {"5", 500}, {"12", 120}, {"123456", 123}, {"1.5", 150}, {"007", 7},
        {"0", 0},   {" 9 ", 900}, {"a1b2c3d4", 123}, {"", std::nullopt}, {"ab", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(info::parse_subsec_millis(c.text), c.ms) << c.text;
}

TEST(PhotoInfoRead, WholeSummaryOfAFile) {
    testing_support::TempDir dir;
    Bytes b = jpeg_with(build(typical_tiff(true)));
    auto path = dir.write("a.jpg", std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    PhotoInfo want;
    want.camera = "Maker M1";
    want.lens = "Lens 50mm F1.8";
    want.iso = 400;
    want.f_number = 2.8;
    want.shutter = "1/250";
    want.focal_length = 50.0;
    // Comes from the EXIF directory; IFD0 of the same fixture holds 2020-01-02 03:04:05, which
    // shows up when the EXIF one cannot be read.
    want.date_time = "2024-05-17 14:03:22";
    want.width = 6000;
    want.height = 4000;
    want.captured_ms = utc_ms(2024, 5, 17, 14, 3, 22, 450);
    EXPECT_EQ(info::read_photo_info(path), want);
    EXPECT_EQ(summary(b), want);
}

TEST(PhotoInfoRead, NothingReadableGivesTheEmptySummary) {
    testing_support::TempDir dir;
    EXPECT_EQ(info::read_photo_info(dir / "missing.jpg"), PhotoInfo{});
    EXPECT_EQ(info::read_photo_info(dir.path()), PhotoInfo{}) << "a folder";
    EXPECT_EQ(info::read_photo_info(dir.write("empty.jpg", "")), PhotoInfo{});
    EXPECT_EQ(info::read_photo_info(dir.write("text.jpg", "not a photo")), PhotoInfo{});
    Bytes no_exif = jpeg_of({jfif()});
    EXPECT_EQ(summary(no_exif), PhotoInfo{});
}

TEST(PhotoInfoRead, ExifBeyondTheFirstMebibyteIsNotSeen) {
    testing_support::TempDir dir;
    auto write = [&](const char* name, const Bytes& b) {
        return dir.write(name, std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    };

    // A JPEG whose EXIF segment follows 17 full APP2 segments (more than 1 MiB).
    std::vector<Bytes> segments;
    // 65533 is the largest payload, as the 16-bit length counts its own two bytes. With marker and
    // length a segment takes 65537 bytes, and 17 of them take 1114129, past the limit of 1048576.
    for (int i = 0; i < 17; ++i) segments.push_back(segment(0xE2, Bytes(65533, 0x11)));
    segments.push_back(app1_exif(build(typical_tiff(false))));
    Bytes late = jpeg_of(segments);
    ASSERT_GT(late.size(), info::kPhotoInfoReadLimit);
    EXPECT_EQ(info::read_photo_info(write("late.jpg", late)), PhotoInfo{});
    EXPECT_EQ(summary(late).camera, "Maker M1") << "the same bytes in full hold the EXIF block";

    // A TIFF RAW whose EXIF directory starts past the first MiB: IFD0 is still read.
    Tiff t = typical_tiff(false);
    // Moves the EXIF directory past the limit while IFD0 stays at the front. The pointer to it is
    // then read but leads outside the loaded bytes, which must cost the EXIF fields alone.
    t.ifds[1].gap = static_cast<std::uint32_t>(info::kPhotoInfoReadLimit);
    Bytes raw = build(t);
    PhotoInfo got = info::read_photo_info(write("late.nef", raw));
    EXPECT_EQ(got.camera, "Maker M1");
    EXPECT_EQ(got.date_time, "2020-01-02 03:04:05") << "DateTime of IFD0 when the EXIF one is unseen";
    EXPECT_FALSE(got.iso);
    EXPECT_EQ(summary(raw).iso, 400u);
}

}  // namespace

}  // namespace info_photo_info_test
