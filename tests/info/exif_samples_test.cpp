// The EXIF reader and the summary on real camera files, against the values exiftool recorded
// for them in samples_expected.txt beside this file.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "exif_fixture.hpp"
#include "info/exif.hpp"
#include "info/photo_info.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace info_exif_samples_test {

namespace {

namespace fs = std::filesystem;
using exif::Dir;
using exif_fixture::utc_ms;

fs::path samples_dir() {
    if (const char* env = std::getenv("VISTRELO_TESTDATA"); env && *env) return fs::path(env) / "samples";
    // tests/info/ → project root → ../shared/testdata
    return fs::path(__FILE__).parent_path().parent_path().parent_path() / ".." / "shared" / "testdata" / "samples";
}

struct Record {
    Dir dir;
    std::uint16_t tag;
    std::string name;
    std::string value;
};

// File name → exiftool's lines for its IFD0 and EXIF directory.
std::map<std::string, std::vector<Record>> load_records() {
    std::map<std::string, std::vector<Record>> out;
    std::ifstream in(fs::path(__FILE__).parent_path() / "samples_expected.txt");
    EXPECT_TRUE(in) << "samples_expected.txt not found";
    std::string line, file;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line.starts_with("======== ")) {
            file = line.substr(9);
            out[file];
            continue;
        }
        std::istringstream ls(line);
        std::string group, hex, name;
        ls >> group >> hex >> name;
        auto colon = line.find(" : ");
        EXPECT_NE(colon, std::string::npos) << line;
        Record r;
        EXPECT_TRUE(group == "[IFD0]" || group == "[ExifIFD]") << line;
        r.dir = group == "[IFD0]" ? Dir::Ifd0 : Dir::Exif;
        r.tag = static_cast<std::uint16_t>(std::stoul(hex, nullptr, 16));
        r.name = name;
        r.value = line.substr(colon + 3);
        out[file].push_back(r);
    }
    return out;
}

std::vector<std::uint8_t> read_start(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<std::uint8_t> b(info::kPhotoInfoReadLimit);
    in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
    b.resize(static_cast<std::size_t>(in.gcount()));
    return b;
}

double number(const std::string& s) {
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    EXPECT_TRUE(r.ec == std::errc() && r.ptr == s.data() + s.size()) << "not a number: " << s;
    return v;
}

std::string trimmed(std::string s) {
    auto issp = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\0'; };
    while (!s.empty() && issp(s.back())) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && issp(s[i])) ++i;
    return s.substr(i);
}

// exiftool -n prints rationals as decimals with about ten significant digits.
bool near(double got, double want) { return std::fabs(got - want) <= 1e-9 * std::max(1.0, std::fabs(want)); }

TEST(ExifSamples, TagsMatchExiftool) {
    auto records = load_records();
    ASSERT_GE(records.size(), 13u);
    std::size_t compared = 0;
    for (const auto& [file, lines] : records) {
        SCOPED_TRACE(file);
        fs::path path = samples_dir() / file;
        ASSERT_TRUE(fs::exists(path)) << path;
        auto bytes = read_start(path);
        auto e = exif::Exif::parse(bytes);
        if (lines.empty()) {
            // exiftool found no EXIF directory: neither does the reader.
            EXPECT_TRUE(!e || (!e->has(Dir::Ifd0) && !e->has(Dir::Exif)));
            continue;
        }
        ASSERT_TRUE(e);
        for (const Record& r : lines) {
            SCOPED_TRACE(r.name);
            auto tag = e->find(r.dir, r.tag);
            ASSERT_TRUE(tag);
            if (auto* s = tag->strings()) {
                ASSERT_FALSE(s->empty());
                EXPECT_EQ(trimmed(s->front()), r.value);
            } else if (auto u = tag->first_unsigned()) {
                EXPECT_EQ(*u, number(r.value));
            } else if (auto q = tag->first_rational()) {
                ASSERT_NE(q->den, 0u);
                EXPECT_PRED2(near, double(q->num) / q->den, number(r.value));
            } else {
                ADD_FAILURE() << "unexpected type " << int(tag->type);
            }
            ++compared;
        }
    }
    EXPECT_GE(compared, 100u);
}

// The summary of each sample. The numbers come straight from exiftool's records; the texts the
// summary builds differently are written out: the camera joins Make and Model unless the model
// repeats the make, the shutter is "1/N" or "N.Ns" from the exposure rational (exiftool prints
// the decimal), and the date uses '-' in the date part. The RW2's own EXIF directory has no ISO
// and no pixel size (only the embedded JPEG's has them, which the reader does not consult).
TEST(ExifSamples, SummariesOfTheSamples) {
    struct Expected {
        const char* file;
        std::optional<std::string> camera, shutter, date_time;
        std::optional<std::int64_t> captured_ms;
    };
    const Expected table[] = {
        {"Canon.jpg", "Canon EOS DIGITAL REBEL", "4.0s", "2003-12-04 06:46:52", utc_ms(2003, 12, 4, 6, 46, 52)},
        {"CanonRaw.cr2", "Canon EOS 350D DIGITAL", "1/15", "2005-08-03 18:59:18", utc_ms(2005, 8, 3, 18, 59, 18)},
        {"CanonRaw.cr3", "Canon EOS M50", "1/80", "2018-02-21 12:08:56", utc_ms(2018, 2, 21, 12, 8, 56, 210)},
        {"DNG.dng", "Canon EOS 350D DIGITAL", "1/15", "2005-08-03 18:59:18", utc_ms(2005, 8, 3, 18, 59, 18)},
        {"FujiFilm.raf", "FUJIFILM FinePix S5Pro", "1/250", "2007-05-22 13:58:30", utc_ms(2007, 5, 22, 13, 58, 30)},
        {"IPTC.jpg", {}, {}, {}, {}},
        {"Nikon.jpg", "NIKON E775", "1/213", "2001-08-01 12:57:23", utc_ms(2001, 8, 1, 12, 57, 23)},
        {"Nikon.nef", "NIKON CORPORATION NIKON D70", "1/20", "2004-06-09 16:02:35", utc_ms(2004, 6, 9, 16, 2, 35)},
        {"Olympus.jpg", "OLYMPUS OPTICAL CO.,LTD C2000Z", "1/30", "1999-12-06 16:38:40",
         utc_ms(1999, 12, 6, 16, 38, 40)},
        {"Panasonic.rw2", "Panasonic DMC-LX3", "1/250", "2008-08-06 15:21:56", utc_ms(2008, 8, 6, 15, 21, 56)},
        {"Pentax.jpg", "PENTAX Corporation PENTAX K10D", "1/100", "2008-03-02 12:01:23", utc_ms(2008, 3, 2, 12, 1, 23)},
        {"Sony.jpg", "SONY DSC-F828", "1/250", "2003-12-18 13:51:33", utc_ms(2003, 12, 18, 13, 51, 33)},
        {"XMP.jpg", "FUJIFILM FinePix2400Zoom", {}, "2001-05-19 18:36:41", utc_ms(2001, 5, 19, 18, 36, 41)},
    };
    auto records = load_records();
    for (const Expected& x : table) {
        SCOPED_TRACE(x.file);
        info::PhotoInfo got = info::read_photo_info(samples_dir() / x.file);
        EXPECT_EQ(got.camera, x.camera);
        EXPECT_EQ(got.shutter, x.shutter);
        EXPECT_EQ(got.date_time, x.date_time);
        EXPECT_EQ(got.captured_ms, x.captured_ms);

        auto recorded = [&](std::uint16_t tag) -> std::optional<double> {
            for (const Record& r : records[x.file])
                if (r.dir == Dir::Exif && r.tag == tag) return number(r.value);
            return std::nullopt;
        };
        auto as_u32 = [](std::optional<double> v) -> std::optional<std::uint32_t> {
            if (!v) return std::nullopt;
            return static_cast<std::uint32_t>(*v);
        };
        EXPECT_EQ(got.iso, as_u32(recorded(0x8827)));
        EXPECT_EQ(got.width, as_u32(recorded(0xA002)));
        EXPECT_EQ(got.height, as_u32(recorded(0xA003)));
        for (auto [field, tag] : {std::pair{got.f_number, std::uint16_t(0x829D)}, {got.focal_length, 0x920A}}) {
            auto want = recorded(tag);
            ASSERT_EQ(field.has_value(), want.has_value()) << tag;
            if (want) {
                EXPECT_PRED2(near, *field, *want);
            }
        }
        std::optional<std::string> lens;
        for (const Record& r : records[x.file])
            if (r.dir == Dir::Exif && r.tag == 0xA434) lens = r.value;
        EXPECT_EQ(got.lens, lens);
    }
}

}  // namespace

}  // namespace info_exif_samples_test
