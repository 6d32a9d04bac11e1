/*
 * Turns the EXIF tags of a photo into the texts and numbers of a `PhotoInfo`. `read_photo_info`
 * loads the start of the file into memory and passes it to `photo_info_from_bytes`, which parses
 * it once and fills the fields through small helpers. A missing or unusable tag leaves its field
 * empty without disturbing the others. The date text has to be made before the capture time, which
 * is computed from that text and not from the tag.
 */
#include "info/photo_info.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>
#include <vector>

#include "base/os_file.hpp"
#include "base/utf8.hpp"
#include "info/exif.hpp"

namespace info {
namespace {

using exif::Dir;

constexpr std::uint16_t kMake = 0x010F;
constexpr std::uint16_t kModel = 0x0110;
constexpr std::uint16_t kDateTime = 0x0132;
constexpr std::uint16_t kExposureTime = 0x829A;
constexpr std::uint16_t kFNumber = 0x829D;
constexpr std::uint16_t kPhotographicSensitivity = 0x8827;
constexpr std::uint16_t kIsoSpeed = 0x8833;
constexpr std::uint16_t kDateTimeOriginal = 0x9003;
constexpr std::uint16_t kFocalLength = 0x920A;
constexpr std::uint16_t kSubSecTimeOriginal = 0x9291;
constexpr std::uint16_t kPixelXDimension = 0xA002;
constexpr std::uint16_t kPixelYDimension = 0xA003;
constexpr std::uint16_t kLensModel = 0xA434;

// ---------------------------------------------------------------------------------------------
// UTF-8

// Text of a tag as valid UTF-8 without white space at its ends.
std::string trimmed_text(std::string_view raw) {
    const std::string valid = base::to_valid_utf8_by_parts(raw);
    return std::string(base::trim_unicode_space(valid));
}

// Lower case of the letters of the Latin, Greek and Cyrillic blocks; other characters unchanged.
char32_t to_lower(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c < 0x80) return c;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
    if (c >= 0x100 && c <= 0x17F) {
        // Capitals and small letters alternate in this block, but which of them is odd changes. In
        // these two ranges the capitals are odd (0x141 becomes 0x142), elsewhere even (0x100
        // becomes 0x101).
        bool odd_upper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (c == 0x130) return 'i';
        if (c == 0x178) return 0xFF;
        if (odd_upper ? (c % 2 == 1) : (c % 2 == 0 && c != 0x138)) return c + 1;
        return c;
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}

std::string lower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const base::Utf8Char d = base::decode_utf8_at(s, i);
        base::append_utf8(out, to_lower(d.cp));
        i += d.len;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Tags

// A tag as trimmed text; a tag of another type than ASCII gives the reader's display text.
std::optional<std::string> exif_text(const exif::Exif& e, Dir dir, std::uint16_t number) {
    auto tag = e.find(dir, number);
    if (!tag) return std::nullopt;
    if (auto* strings = tag->strings()) {
        if (strings->empty()) return std::nullopt;
        std::string text = trimmed_text(strings->front());
        if (text.empty()) return std::nullopt;
        return text;
    }
    return tag->display_text();
}

std::optional<std::uint32_t> exif_u32(const exif::Exif& e, std::uint16_t number) {
    auto tag = e.find(Dir::Exif, number);
    if (!tag) return std::nullopt;
    return tag->first_unsigned();
}

std::optional<exif::URational> exif_rational(const exif::Exif& e, std::uint16_t number) {
    auto tag = e.find(Dir::Exif, number);
    if (!tag) return std::nullopt;
    return tag->first_rational();
}

std::optional<double> exif_ratio(const exif::Exif& e, std::uint16_t number) {
    auto r = exif_rational(e, number);
    if (!r || r->den == 0) return std::nullopt;
    return static_cast<double>(r->num) / static_cast<double>(r->den);
}

std::optional<std::string> camera_of(const exif::Exif& e) {
    auto make = exif_text(e, Dir::Ifd0, kMake);
    auto model = exif_text(e, Dir::Ifd0, kModel);
    if (make && model) {
        // Avoids naming the maker twice, whatever the case: "ACME" and "Acme X1" give "Acme X1",
        // while "ACME" and "X1" give "ACME X1".
        if (lower(*model).starts_with(lower(*make))) return model;
        return *make + " " + *model;
    }
    if (make) return make;
    return model;
}

std::string number_text(std::uint64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::optional<std::string> shutter_of(const exif::Exif& e) {
    auto r = exif_rational(e, kExposureTime);
    if (!r || r->den == 0 || r->num == 0) return std::nullopt;
    // Unit fractions keep their denominator, and this test comes first, so 1/1 gives "1/1" and not
    // "1.0s". Other values of a second or more get one decimal: 10/4 gives "2.5s".
    if (r->num == 1) return "1/" + number_text(r->den);
    double v = static_cast<double>(r->num) / static_cast<double>(r->den);
    if (v >= 1) {
        char buf[64];
        auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
        return std::string(buf, res.ptr) + "s";
    }
    // Shorter times are rounded to a unit fraction: 10/1250 is 0.008 and gives "1/125", 3/5 gives
    // "1/2". The clamp keeps the value within what the cast to 32 bits can take.
    double inv = std::clamp(std::round(1.0 / v), 0.0, 4294967295.0);
    return "1/" + number_text(static_cast<std::uint32_t>(inv));
}

std::optional<std::string> date_time_of(const exif::Exif& e) {
    auto tag = e.find(Dir::Exif, kDateTimeOriginal);
    // The second tag is asked for only when the first is absent or cannot be decoded, not when its
    // text is blank.
    if (!tag) tag = e.find(Dir::Ifd0, kDateTime);
    if (!tag) return std::nullopt;
    auto* strings = tag->strings();
    if (!strings || strings->empty()) return std::nullopt;
    std::string text = trimmed_text(strings->front());
    if (text.size() < 19) return text;
    // Works by byte position: ten bytes of date, one separator that is dropped, eight of time.
    // "1970:01:02 03:04:05" becomes "1970-01-02 03:04:05", and anything after 19 bytes is left
    // out.
    std::string out = text.substr(0, 10);
    std::replace(out.begin(), out.end(), ':', '-');
    out += ' ';
    out += text.substr(11, 8);
    // A cut inside a multi-byte character leaves broken sequences: keep the text valid UTF-8.
    return base::to_valid_utf8_by_parts(out);
}

// A fixed-width signed decimal field: digits only, or a leading '+' or '-' and digits.
std::optional<int> parse_field(std::string_view s) {
    if (s.empty()) return std::nullopt;
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        s.remove_prefix(1);
        if (s.empty()) return std::nullopt;
    }
    // Callers pass at most four characters, so the value stays below 10000 and cannot overflow.
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return negative ? -v : v;
}

// A two-character time field (hour, minute or second): two digits or a sign and one digit.
std::optional<int> parse_two_digits(std::string_view s) {
    return s.size() == 2 ? parse_field(s) : std::nullopt;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    // Division in C++ rounds towards zero; this rounds down, so -1 / 400 gives -1 and years before
    // 0 land in the right era.
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Milliseconds from 1970-01-01 00:00 on the clock reading as written, with no time zone applied.
// The separators are not looked at, and hour, minute and second have no range check: hour 24
// carries into the next day.
std::optional<std::int64_t> captured_ms_of(const std::string& dt, std::uint32_t subsec_ms) {
    if (dt.size() < 19) return std::nullopt;
    std::string_view s(dt);
    auto year = parse_field(s.substr(0, 4));
    auto month = parse_field(s.substr(5, 2));
    auto day = parse_field(s.substr(8, 2));
    auto hour = parse_two_digits(s.substr(11, 2));
    auto minute = parse_two_digits(s.substr(14, 2));
    auto second = parse_two_digits(s.substr(17, 2));
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;

    std::int64_t m = *month;
    // Years are counted from March, which puts the leap day at the end. January and February
    // therefore belong to the year before and become months 10 and 11.
    std::int64_t y = m <= 2 ? *year - 1 : *year;
    std::int64_t era = floor_div(y, 400);
    std::int64_t yoe = y - era * 400;
    std::int64_t mp = m < 3 ? m + 9 : m - 3;
    std::int64_t doy = (153 * mp + 2) / 5 + *day;
    std::int64_t doe = 365 * yoe + yoe / 4 - yoe / 100 + doy;
    // `doy` starts at 1, and the constant is set to match. For 1970-01-01, `y` is 1969, `era` 4,
    // `yoe` 369, `mp` 10 and `doy` 307, so `doe` is 135081 and 4 * 146097 + 135081 - 719469 = 0.
    std::int64_t days = era * 146097 + doe - 719469;
    return (days * 86400 + std::int64_t(*hour) * 3600 + std::int64_t(*minute) * 60 + *second) * 1000 +
           subsec_ms;
}

}  // namespace

// Reads the digits as decimals of a second: "5" gives 500, "12" gives 120, "123456" is cut to 123.
// Other characters are skipped, and a text without digits gives none.
std::optional<std::uint32_t> parse_subsec_millis(std::string_view text) {
    char digits[3] = {'0', '0', '0'};
    std::size_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') continue;
        if (n < 3) digits[n] = c;
        ++n;
    }
    if (n == 0) return std::nullopt;
    return static_cast<std::uint32_t>((digits[0] - '0') * 100 + (digits[1] - '0') * 10 + (digits[2] - '0'));
}

PhotoInfo photo_info_from_bytes(std::span<const std::uint8_t> bytes) {
    PhotoInfo info;
    auto parsed = exif::Exif::parse(bytes);
    if (!parsed) return info;
    const exif::Exif& e = *parsed;

    info.camera = camera_of(e);
    info.lens = exif_text(e, Dir::Exif, kLensModel);
    info.iso = exif_u32(e, kPhotographicSensitivity);
    if (!info.iso) info.iso = exif_u32(e, kIsoSpeed);
    info.f_number = exif_ratio(e, kFNumber);
    info.shutter = shutter_of(e);
    info.focal_length = exif_ratio(e, kFocalLength);
    info.date_time = date_time_of(e);
    info.width = exif_u32(e, kPixelXDimension);
    info.height = exif_u32(e, kPixelYDimension);
    if (info.date_time) {
        std::uint32_t subsec = 0;
        if (auto text = exif_text(e, Dir::Exif, kSubSecTimeOriginal))
            subsec = parse_subsec_millis(*text).value_or(0);
        info.captured_ms = captured_ms_of(*info.date_time, subsec);
    }
    return info;
}

PhotoInfo read_photo_info(const std::filesystem::path& path) {
    // Opened as the decoder opens a photo: nothing blocks, and on Windows the file may still be
    // renamed or deleted while it is read.
    base::os::OsError error;
    const base::os::File file = base::os::open_read(path, error);
    // A failure to open or read looks to the caller like a photo without EXIF data.
    if (!file.is_open()) return {};
    std::vector<std::uint8_t> buffer(kPhotoInfoReadLimit);
    const base::os::Count got = base::os::read_all(file.native(), std::as_writable_bytes(std::span(buffer)));
    if (got.error) return {};
    // Without this the parser would take the unread zero bytes at the end for file content.
    buffer.resize(got.bytes);
    return photo_info_from_bytes(buffer);
}

}  // namespace info
