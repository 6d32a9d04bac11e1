// Photo decoding: JPEG files, the EXIF thumbnail and embedded previews of RAW files, the choice
// between previews, orientation, the limits of what is read, and failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "decoder/decode.hpp"
#include "decoder/decoder_fixture.hpp"
#include "base/language.hpp"
#include "decoder/jpeg_codec.hpp"
#include "decoder/resample.hpp"
#include "decoder/thumb_cache.hpp"
#include "support/temp_dir.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace decoder_decode_test {

namespace {

namespace fs = std::filesystem;
using decoder::ImageResult;
using decoder::Orientation;
using namespace decoder_fixture;

constexpr std::size_t MiB = std::size_t{1} << 20;

// "WxH" of an image, or "error: <text>".
std::string describe(const ImageResult& r) {
    if (auto* e = std::get_if<std::string>(&r)) return "error: " + *e;
    const auto& img = std::get<decoder::PixelImage>(r);
    return std::to_string(img.width) + "x" + std::to_string(img.height);
}

const decoder::PixelImage& image_of(const ImageResult& r) {
    if (auto* e = std::get_if<std::string>(&r)) ADD_FAILURE() << *e;
    static const decoder::PixelImage empty;
    auto* img = std::get_if<decoder::PixelImage>(&r);
    return img ? *img : empty;
}

// The colours at the four corners: top left, top right, bottom left, bottom right.
std::array<Rgb, 4> corners(const decoder::PixelImage& img) {
    auto at = [&](std::uint32_t x, std::uint32_t y) {
        auto p = pixel(img, x, y);
        return Rgb{p[0], p[1], p[2]};
    };
    const std::uint32_t r = img.width - 2, b = img.height - 2;
    return {at(1, 1), at(r, 1), at(1, b), at(r, b)};
}

bool corners_near(const std::array<Rgb, 4>& got, const std::array<Rgb, 4>& want) {
    for (int i = 0; i < 4; ++i) {
        std::array<std::uint8_t, 4> p{got[i][0], got[i][1], got[i][2], 255};
        if (!near(p, want[i], 40)) return false;
    }
    return true;
}

constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};

// A decodable preview of long edge `w` (and short edge `h`, used to tell previews apart), long
// enough to be a candidate.
Bytes preview(std::uint32_t w, std::uint32_t h) { return padded(solid_jpeg(w, h, {90, 140, 200}), 9000); }

// A TIFF-style RAW: the TIFF block first, then the blocks at their offsets.
Bytes raw(const std::vector<exif_fixture::Entry>& ifd0, const std::vector<std::pair<std::size_t, Bytes>>& blocks,
          const std::optional<Bytes>& thumbnail = {}, std::size_t total = 0) {
    return layout(tiff_with_thumbnail(ifd0, thumbnail), blocks, total);
}

class DecodePhoto : public ::testing::Test {
protected:
    fs::path put(const std::string& name, const Bytes& bytes) {
        const fs::path p = dir_ / name;
        write_file(p, bytes);
        return p;
    }
    std::string small(const fs::path& p) { return describe(decoder::decode_photo(p, false)); }
    std::string large(const fs::path& p) { return describe(decoder::decode_photo(p, true)); }
    testing_support::TempDir dir_;
};

TEST(Orientation, EveryExifValueMapsToItsTransform) {
    // 3 × 2 pixels numbered 1..6 in reading order, the number in the red channel.
    decoder::PixelImage img{3, 2, {}};
    for (std::uint8_t id = 1; id <= 6; ++id) append(img.pixels, Bytes{id, 0, 0, 255});
    struct Case {
        std::uint32_t value;
        std::uint32_t w, h;
        std::vector<std::uint8_t> rows;  // ids in reading order
    };
    const Case cases[] = {
        {1, 3, 2, {1, 2, 3, 4, 5, 6}}, {2, 3, 2, {3, 2, 1, 6, 5, 4}}, {3, 3, 2, {6, 5, 4, 3, 2, 1}},
        {4, 3, 2, {4, 5, 6, 1, 2, 3}}, {5, 2, 3, {1, 4, 2, 5, 3, 6}}, {6, 2, 3, {4, 1, 5, 2, 6, 3}},
        {7, 2, 3, {6, 3, 5, 2, 4, 1}}, {8, 2, 3, {3, 6, 2, 5, 1, 4}},
    };
    for (const Case& c : cases) {
        const auto o = decoder::orientation_from_exif(c.value);
        ASSERT_TRUE(o) << c.value;
        const decoder::PixelImage out = decoder::apply_orientation(img, *o);
        EXPECT_EQ(out.width, c.w) << c.value;
        EXPECT_EQ(out.height, c.h) << c.value;
        std::vector<std::uint8_t> ids;
        for (std::size_t i = 0; i < out.pixels.size(); i += 4) ids.push_back(out.pixels[i]);
        EXPECT_EQ(ids, c.rows) << c.value;
    }
    EXPECT_FALSE(decoder::orientation_from_exif(0));
    EXPECT_FALSE(decoder::orientation_from_exif(9));
}

TEST(Orientation, ReadFromIfd0AsByteShortOrLong) {
    using namespace exif_fixture;
    struct Case {
        Entry entry;
        std::optional<Orientation> want;
    };
    const Case cases[] = {
        {bytes_of(0x0112, BYTE, {6}), Orientation::rotate_90},
        {shorts(0x0112, {8, 1}), Orientation::rotate_270},
        {longs(0x0112, {3}), Orientation::rotate_180},
        {ascii(0x0112, "6"), std::nullopt},
        {shorts(0x0112, {0}), std::nullopt},
        {shorts(0x0113, {6}), std::nullopt},
    };
    for (const Case& c : cases) {
        const Bytes tiff = tiff_with_thumbnail({c.entry}, std::nullopt);
        const auto ex = exif::Exif::parse(tiff);
        ASSERT_TRUE(ex);
        EXPECT_EQ(decoder::exif_orientation(*ex), c.want) << c.entry.tag << " type " << c.entry.type;
    }
}

TEST_F(DecodePhoto, JpegFilesAreDecodedWholeWithTheirOwnOrientation) {
    // Small streams (under 8192 bytes): the RAW route would find no preview in them.
    const Bytes plain = quadrant_jpeg(64, 32);
    ASSERT_LT(plain.size(), decoder::kMinEmbeddedJpegBytes);
    struct Case {
        std::string name;
        std::optional<std::uint16_t> orientation;
        std::string size;
        std::array<Rgb, 4> corners;
    };
    const Case cases[] = {
        {"plain.jpg", std::nullopt, "64x32", {kRed, kGreen, kBlue, kWhite}},
        {"upper.JPG", 1, "64x32", {kRed, kGreen, kBlue, kWhite}},
        {"no_extension", 3, "64x32", {kWhite, kBlue, kGreen, kRed}},
        {"six.jpeg", 6, "32x64", {kBlue, kRed, kWhite, kGreen}},
        {"eight.Jpeg", 8, "32x64", {kGreen, kWhite, kRed, kBlue}},
    };
    for (const Case& c : cases) {
        const Bytes bytes = c.orientation ? with_exif(plain, {orientation_entry(*c.orientation)}) : plain;
        const ImageResult r = decoder::decode_photo(put(c.name, bytes), true);
        ASSERT_EQ(describe(r), c.size) << c.name;
        EXPECT_TRUE(corners_near(corners(image_of(r)), c.corners)) << c.name;
    }
}

TEST_F(DecodePhoto, RawExifThumbnailIsUsedOnlyWhenWholeAndLongEnough) {
    const Bytes thumb = padded(quadrant_jpeg(160, 120), 1500);
    struct Case {
        const char* name;
        Bytes file;
        std::string small;
    };
    // Declared 1023 bytes long.
    Bytes short_thumb = layout(tiff_with_thumbnail({}, thumb, 1023), {{200000, preview(1620, 40)}});
    // Pointing at a copy of the thumbnail past the first MiB.
    const std::size_t far = MiB + 4096;
    const std::size_t tiff_size = tiff_with_thumbnail({}, thumb).size() - thumb.size();
    const Bytes head = tiff_with_thumbnail({}, thumb, std::nullopt, static_cast<std::uint32_t>(far - tiff_size));
    Bytes far_thumb = layout(head, {{200000, preview(1620, 40)}, {far, thumb}});
    const Case cases[] = {
        {"usable", raw({}, {{200000, preview(1620, 40)}}, thumb), "160x120"},
        {"1023 bytes", short_thumb, "1620x40"},
        {"past the first MiB", far_thumb, "1620x40"},
    };
    for (const Case& c : cases) {
        const fs::path p = put(std::string(c.name) + ".nef", c.file);
        EXPECT_EQ(small(p), c.small) << c.name;
        EXPECT_EQ(large(p), "1620x40") << c.name;
    }
}

TEST_F(DecodePhoto, RawPreviewChoice) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> previews;  // in file order
        std::string small, large;
    };
    const Case cases[] = {
        {"160, 1620, 6000", {{160, 30}, {1620, 30}, {6000, 30}}, "1620x30", "6000x30"},
        {"6000, 1620, 900", {{6000, 30}, {1620, 30}, {900, 30}}, "900x30", "6000x30"},
        {"only small ones", {{160, 30}, {640, 30}}, "640x30", "640x30"},
        {"equal long edges", {{1000, 20}, {1000, 30}}, "1000x20", "1000x30"},
        {"equal small ones", {{500, 20}, {500, 30}}, "500x20", "500x30"},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::size_t, Bytes>> blocks;
        std::size_t at = 65536;
        for (auto [w, h] : c.previews) {
            blocks.push_back({at, preview(w, h)});
            at += 300000;
        }
        const fs::path p = put(std::string(c.name) + ".dng", raw({}, blocks));
        EXPECT_EQ(small(p), c.small) << c.name;
        EXPECT_EQ(large(p), c.large) << c.name;
    }
}

TEST_F(DecodePhoto, RawOrientationWinsOverThePreviewsOwn) {
    const Bytes quadrants = padded(quadrant_jpeg(96, 64), 9000);
    const Bytes thumb = padded(quadrant_jpeg(48, 32), 1500);
    struct Case {
        const char* name;
        std::optional<std::uint16_t> raw_value, preview_value;
        bool small;
        std::string size;
        std::array<Rgb, 4> corners;
    };
    const Case cases[] = {
        {"raw 6 over preview 1", 6, 1, false, "64x96", {kBlue, kRed, kWhite, kGreen}},
        {"preview's own 8", std::nullopt, 8, false, "64x96", {kGreen, kWhite, kRed, kBlue}},
        {"neither", std::nullopt, std::nullopt, false, "96x64", {kRed, kGreen, kBlue, kWhite}},
        {"raw 6 on the EXIF thumbnail", 6, std::nullopt, true, "32x48", {kBlue, kRed, kWhite, kGreen}},
    };
    for (const Case& c : cases) {
        std::vector<exif_fixture::Entry> ifd0;
        if (c.raw_value) ifd0.push_back(orientation_entry(*c.raw_value));
        const Bytes shown = c.preview_value ? with_exif(quadrants, {orientation_entry(*c.preview_value)}) : quadrants;
        const fs::path p = put(std::string(c.name) + ".orf", raw(ifd0, {{100000, shown}}, thumb));
        const ImageResult r = decoder::decode_photo(p, !c.small);
        ASSERT_EQ(describe(r), c.size) << c.name;
        EXPECT_TRUE(corners_near(corners(image_of(r)), c.corners)) << c.name;
    }
}

TEST_F(DecodePhoto, ReadsPastTheFirst8MiBWhileTheModeLacksItsSize) {
    const std::size_t after = 9 * MiB;
    struct Case {
        const char* name;
        std::vector<std::pair<std::size_t, Bytes>> blocks;
        std::string small, large;
    };
    const Bytes straddling = preview(1700, 30);
    const Case cases[] = {
        {"only preview after 8 MiB", {{after, preview(1620, 30)}}, "1620x30", "1620x30"},
        // A large decode used to stop at the 640-pixel preview of the first part.
        {"640 first, 2600 after", {{100000, preview(640, 30)}, {after, preview(2600, 30)}}, "2600x30", "2600x30"},
        {"1000 first, 3000 after", {{100000, preview(1000, 30)}, {after, preview(3000, 30)}}, "1000x30", "3000x30"},
        {"2400 first, 3000 after", {{100000, preview(2400, 30)}, {after, preview(3000, 30)}}, "2400x30", "2400x30"},
        {"across the boundary", {{8 * MiB - straddling.size() / 2, straddling}}, "1700x30", "1700x30"},
    };
    for (const Case& c : cases) {
        const fs::path p = put(std::string(c.name) + ".cr2", raw({}, c.blocks, std::nullopt, 10 * MiB));
        EXPECT_EQ(small(p), c.small) << c.name;
        EXPECT_EQ(large(p), c.large) << c.name;
    }
}

TEST_F(DecodePhoto, UndecodableCandidatesGiveWayToTheNextBest) {
    // A lossless frame (SOF3, as RAW sensor data is stored) and a stream with the structure of
    // a JPEG but no tables: both are candidates, neither decodes.
    const Bytes lossless = structural_jpeg(0xC3, 5000, 3000, 20000);
    const Bytes junk = structural_jpeg(0xC0, 900, 600, 12000);
    const fs::path p = put("mixed.cr2", raw({}, {{70000, lossless}, {150000, junk}, {300000, preview(1620, 30)}}));
    EXPECT_EQ(small(p), "1620x30");
    EXPECT_EQ(large(p), "1620x30");

    // When nothing of the size wanted decodes in the first 8 MiB, the rest of the file is read.
    const fs::path later = put("later.cr2", raw({}, {{70000, lossless}, {150000, junk}, {300000, preview(640, 30)},
                                                     {9 * MiB, preview(3000, 30)}}));
    EXPECT_EQ(small(later), "3000x30");
    EXPECT_EQ(large(later), "3000x30");

    const fs::path bad = put("bad.cr2", raw({}, {{70000, lossless}, {150000, junk}}));
    for (bool mode : {false, true}) {
        const std::string got = describe(decoder::decode_photo(bad, mode));
        EXPECT_TRUE(got.starts_with("error: ")) << got;
        EXPECT_NE(got, std::string("error: ") + decoder::no_embedded_preview());
    }
}

TEST_F(DecodePhoto, ReadsNoMoreThanTheLimit) {
    decoder::DecodeOptions options;
    options.read_limit = 12 * MiB;
    struct Case {
        std::size_t at;
        std::string want;
    };
    for (const Case& c : {Case{10 * MiB, "1620x30"}, Case{13 * MiB, std::string("error: ") + decoder::no_embedded_preview()}}) {
        const fs::path p = put("limit.nef", raw({}, {{c.at, preview(1620, 30)}}, std::nullopt, 16 * MiB));
        auto r = decoder::decode_photo_scaled(p, true, options);
        const std::string got = std::holds_alternative<std::string>(r)
                                    ? "error: " + std::get<std::string>(r)
                                    : describe(std::get<decoder::DecodedPhoto>(r).image);
        EXPECT_EQ(got, c.want) << c.at;
    }
}

TEST_F(DecodePhoto, RafPreviewWithItsExifThumbnail) {
    struct Case {
        const char* name;
        std::size_t thumb_bytes;  // what the IFD1 length says
        std::string small;
    };
    const Case cases[] = {{"usable thumbnail", 0, "160x120"}, {"thumbnail under 1024 bytes", 900, "1600x1000"}};
    for (const Case& c : cases) {
        Bytes thumb = padded(solid_jpeg(160, 120, {10, 200, 10}), 1500);
        const Bytes tiff = tiff_with_thumbnail({orientation_entry(1)}, thumb,
                                               c.thumb_bytes ? std::optional<std::uint32_t>(c.thumb_bytes) : std::nullopt);
        const Bytes jpeg = insert_segments(padded(solid_jpeg(1600, 1000, {200, 10, 10}), 9000), {exif_fixture::app1_exif(tiff)});
        const fs::path p = put(std::string(c.name) + ".raf", exif_fixture::raf_with(jpeg));
        EXPECT_EQ(small(p), c.small) << c.name;
        EXPECT_EQ(large(p), "1600x1000") << c.name;
    }
}

// Every failure reads in the interface's language, the codec's and the system's faults among
// them.
TEST_F(DecodePhoto, FailuresSayWhatWentWrongInTheInterfacesLanguage) {
    const Bytes jpeg = quadrant_jpeg(300, 200);
    fs::create_directories(dir_ / "folder.nef");
    const fs::path missing_jpg = dir_ / "missing.jpg", missing_nef = dir_ / "missing.nef", folder = dir_ / "folder.nef";
    const fs::path text_nef = put("notes.nef", Bytes(20000, 'x')), text_jpg = put("notes.jpg", Bytes(20000, 'x'));
    const fs::path bmp = put("bitmap.jpg", Bytes{0x42, 0x4d, 0x36, 0x00, 0x00, 0x00});
    const fs::path empty = put("empty.jpg", {}), cut = put("cut.jpg", Bytes(jpeg.begin(), jpeg.begin() + 100));
    struct Case {
        const char* name;
        fs::path path;
        std::string fr, en;  // exact texts, or empty for any codec error
    };
    const Case cases[] = {
        {"missing jpeg", missing_jpg, "fichier introuvable", "file not found"},
        {"missing raw", missing_nef, "fichier introuvable", "file not found"},
        {"folder", folder, "un dossier, pas un fichier", "a folder, not a file"},
        {"text as raw", text_nef, "aucun aperçu JPEG intégré trouvé", "no embedded JPEG preview found"},
        {"text as jpeg", text_jpg, "pas un fichier JPEG : il commence par 0x78 0x78",
         "not a JPEG file: it starts with 0x78 0x78"},
        {"bitmap as jpeg", bmp, "pas un fichier JPEG : il commence par 0x42 0x4d",
         "not a JPEG file: it starts with 0x42 0x4d"},
        {"empty jpeg", empty, "", ""},
        {"jpeg cut in its header", cut, "", ""},
    };
    for (const bool english : {false, true}) {
        base::set_english(english);
        for (const Case& c : cases) {
            for (bool mode : {false, true}) {
                const ImageResult r = decoder::decode_photo(c.path, mode);
                const auto* err = std::get_if<std::string>(&r);
                ASSERT_TRUE(err) << c.name;
                EXPECT_FALSE(err->empty()) << c.name;
                const std::string& want = english ? c.en : c.fr;
                if (!want.empty()) EXPECT_EQ(*err, want) << c.name;
                else EXPECT_NE(*err, decoder::no_embedded_preview()) << c.name;
                // The codec's own English words never stand alone in the French interface.
                if (!english) {
                    EXPECT_EQ(err->find("JPEG file"), std::string::npos) << c.name << ": " << *err;
                    EXPECT_EQ(err->find("without"), std::string::npos) << c.name << ": " << *err;
                }
            }
        }
    }
    base::set_english(false);
}

// The DCT-domain scale the codec decodes at: the smallest of its factors that keeps the image at
// least `multiple` times the size it is fitted to (once for previews, twice for thumbnails).
TEST(DctScale, DecodedSizeCoversTheFittedSize) {
    struct Case {
        std::uint32_t w, h, bound, multiple;
        decoder::ImageSize want;
    };
    const Case cases[] = {
        {6000, 4000, 2400, 1, {3000, 2000}},  // 1/2: 3/8 would give 2250 < 2400
        {6000, 4000, 2400, 2, {5250, 3500}},  // 7/8: the thumbnail rule at the preview's bound
        {3000, 2000, 2400, 1, {2625, 1750}},  // 7/8
        {4000, 3000, 2400, 1, {2500, 1875}},  // 5/8: 1/2 would give 2000 < 2400
        {1000, 3000, 2400, 1, {875, 2625}},   // the long edge upright
        {2400, 1600, 2400, 1, {2400, 1600}},  // already the preview's size
        {6000, 4000, 384, 2, {1500, 1000}},   // 1/4: 1/8 would give 750 < 768
        {600, 400, 384, 2, {600, 400}},       // no factor keeps twice the size: full size
        {6000, 4000, 0, 1, {6000, 4000}},     // no bound: full size
    };
    for (const Case& c : cases) {
        decoder::JpegDecodeOptions o;
        o.fit_bound = c.bound;
        o.fit_multiple = c.multiple;
        EXPECT_EQ(decoder::jpeg_decoded_size(c.w, c.h, o), c.want) << c.w << "x" << c.h << " in " << c.bound;
    }

    // Over many sizes: never below the fitted size times the multiple (unless at full size).
    for (std::uint32_t multiple : {1u, 2u}) {
        for (std::uint32_t bound : {384u, 2400u}) {
            for (std::uint32_t w = 100; w <= 9000; w += 37) {
                for (std::uint32_t h : {w / 3 + 1, w * 2 / 3 + 1, w, w * 3 / 2}) {
                    decoder::JpegDecodeOptions o;
                    o.fit_bound = bound;
                    o.fit_multiple = multiple;
                    const decoder::ImageSize got = decoder::jpeg_decoded_size(w, h, o);
                    const decoder::ImageSize fitted = decoder::fit_within(w, h, bound);
                    const bool full = got == decoder::ImageSize{w, h};
                    ASSERT_TRUE(full || (got.width >= fitted.width * multiple && got.height >= fitted.height * multiple))
                        << w << "x" << h << " in " << bound << " ×" << multiple;
                    ASSERT_TRUE(got.width >= fitted.width && got.height >= fitted.height) << w << "x" << h;
                }
            }
        }
    }
}

TEST_F(DecodePhoto, PreviewOfALargeJpegIsDecodedAtHalfScaleAndFitted) {
    // 6000 × 4000 decodes at 1/2 (3000 × 2000) into memory of its own and is resampled from there
    // to 2400 × 1600: the same picture as a fit of the full-size decode, within the codec's
    // rounding.
    const fs::path p = put("big.jpg", quadrant_jpeg(6000, 4000));
    const ImageResult preview = decoder::load_preview(p);
    ASSERT_EQ(describe(preview), "2400x1600");
    const ImageResult full = decoder::decode_photo(p, true);
    ASSERT_EQ(describe(full), "6000x4000");
    const decoder::PixelImage fitted = decoder::resize(image_of(full), 2400, 1600, decoder::ResampleFilter::tent);
    const auto& got = image_of(preview).pixels;
    ASSERT_EQ(got.size(), fitted.pixels.size());
    double total = 0;
    for (std::size_t i = 0; i < got.size(); ++i) total += std::abs(int(got[i]) - int(fitted.pixels[i]));
    EXPECT_LT(total / double(got.size()), 0.5);  // they differ along the quadrants' edges only
    EXPECT_TRUE(corners_near(corners(image_of(preview)), {kRed, kGreen, kBlue, kWhite}));
}

// A baseline grey JPEG of w × h (multiples of 8) whose blocks are all flat: one-code Huffman
// tables make each block two bits, so a 144-megapixel image takes about half a megabyte.
Bytes flat_grey_jpeg(std::uint16_t w, std::uint16_t h) {
    Bytes out{0xFF, 0xD8};
    const auto put = [&](std::initializer_list<int> bytes) {
        for (int b : bytes) out.push_back(static_cast<std::uint8_t>(b));
    };
    put({0xFF, 0xDB, 0x00, 67, 0x00});  // one quantisation table, all 1
    out.insert(out.end(), 64, 1);
    put({0xFF, 0xC0, 0x00, 11, 8, h >> 8, h & 0xFF, w >> 8, w & 0xFF, 1, 1, 0x11, 0});
    for (int table : {0x00, 0x10}) {  // DC and AC: symbol 0 (no difference, end of block) as "0"
        put({0xFF, 0xC4, 0x00, 20, table, 1});
        out.insert(out.end(), 15, 0);
        put({0x00});
    }
    put({0xFF, 0xDA, 0x00, 8, 1, 1, 0x00, 0, 63, 0});
    const std::size_t blocks = std::size_t{w / 8u} * (h / 8u);
    out.insert(out.end(), (blocks * 2 + 7) / 8, 0x00);
    put({0xFF, 0xD9});
    return out;
}

// The decoding limit is on the buffer the decode makes: a JPEG of 144 megapixels (576 MiB at
// full size) gets its thumbnail and its preview through the DCT scale, and only its full-size
// decode is refused.
TEST_F(DecodePhoto, HugeJpegDecodesAtItsScaleWithinTheLimit) {
    base::set_english(false);
    const fs::path p = put("huge.jpg", flat_grey_jpeg(12000, 12000));
    EXPECT_EQ(describe(decoder::load_thumbnail(p, std::nullopt)), "384x384");
    EXPECT_EQ(describe(decoder::load_preview(p)), "2400x2400");
    const std::string full = describe(decoder::decode_photo(p, true));
    EXPECT_NE(full.find("limite de décodage de 512 Mio"), std::string::npos) << full;
}

}  // namespace

}  // namespace decoder_decode_test
