// The thumbnail disk cache: the hash and its key text, the cache file's path, entries that serve
// only the file they were made from, sizes, and how failed, damaged and replaced entries are
// handled.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include "decoder/decoder_fixture.hpp"
#include "decoder/jpeg_codec.hpp"
#include "decoder/thumb_cache.hpp"
#include "platform/folders.hpp"
#include "support/temp_dir.hpp"
#include "support/names.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace decoder_thumb_cache_test {

namespace {

namespace fs = std::filesystem;
using namespace decoder_fixture;
using namespace std::chrono_literals;

std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(SipHash, ReferenceVectors) {
    // SipHash-2-4 with key 00 01 .. 0f, from the reference implementation's vectors and the
    // paper's worked example (message 00 01 .. 0e).
    const std::uint64_t k0 = 0x0706050403020100ull, k1 = 0x0f0e0d0c0b0a0908ull;
    std::string msg;
    EXPECT_EQ(decoder::siphash(bytes_of(msg), k0, k1, 2, 4), 0x726fdb47dd0e0e31ull);
    msg.push_back('\0');
    EXPECT_EQ(decoder::siphash(bytes_of(msg), k0, k1, 2, 4), 0x74f839c593dc67fdull);
    for (char c = 1; c < 15; ++c) msg.push_back(c);
    EXPECT_EQ(decoder::siphash(bytes_of(msg), k0, k1, 2, 4), 0xa129ca6149be45e5ull);

    // SipHash-1-3 with both keys zero: no published vectors were at hand; these values come from
    // CPython 3.11, whose bytes hash is SipHash-1-3 keyed by its hash secret, which
    // PYTHONHASHSEED=0 sets to zero (hash(b"...") & 0xffffffffffffffff).
    struct Case {
        std::string message;
        std::uint64_t want;
    };
    std::string fifteen;
    for (char c = 0; c < 15; ++c) fifteen.push_back(c);
    const Case cases[] = {
        {"\xff", 0x30406ea523c53defull},
        {"/photos/IMG_0412.CR3\xff", 0x51b9a06efb8a9b7eull},
        {fifteen, 0xf30eb725bb91c9eaull},
        {std::string(64, 'a'), 0x7e72fd0c68571c3bull},
    };
    for (const Case& c : cases) EXPECT_EQ(decoder::siphash13(bytes_of(c.message)), c.want) << c.message.size();
}

TEST(ThumbnailCachePath, KeyAndFileName) {
    const fs::path base = "/home/u/.cache";
    const fs::path root = base / "vistrelo" / "v3";
    // The key of Linux's rules; the cache path takes this system's own (see below).
    EXPECT_EQ(decoder::cache_key("/photos/IMG_0412.CR3", decoder::CacheKeyRules{}), "51b9a06efb8a9b7e");
    const std::string key = decoder::cache_key("/photos/IMG_0412.CR3");
    EXPECT_EQ(decoder::thumbnail_cache_path("/photos/IMG_0412.CR3", base),
              root / key.substr(0, 2) / (key + "_IMG_0412.CR3.jpg"));
    // Same folder, other extension: another key and another name.
    const auto jpg = decoder::thumbnail_cache_path("/photos/IMG_0412.JPG", base);
    ASSERT_TRUE(jpg);
    EXPECT_NE(jpg->filename(), key + "_IMG_0412.JPG.jpg");
    EXPECT_TRUE(jpg->filename().string().ends_with("_IMG_0412.JPG.jpg"));
    // A name that is not UTF-8 is written "img".
    const auto odd = decoder::thumbnail_cache_path(testing_support::not_text_path("/photos/\xff\xfe.nef"), base);
    ASSERT_TRUE(odd);
    // (On Windows such a name has lone surrogates, which are U+FFFD once made text.)
    if (testing_support::kNamesAreBytes) {
        EXPECT_TRUE(odd->filename().string().ends_with("_img.jpg"));
    }
    EXPECT_EQ(odd->parent_path().parent_path(), root);
    // No cache base folder, no cache path.
    EXPECT_FALSE(decoder::thumbnail_cache_path("/photos/IMG_0412.CR3", std::nullopt));
}

TEST(ThumbnailCachePath, KeysFollowThePlatformsFileNames) {
    const decoder::CacheKeyRules linux_rules{};
    const decoder::CacheKeyRules windows_rules{true, true};
    const decoder::CacheKeyRules native = decoder::native_cache_key_rules();
#ifdef _WIN32
    EXPECT_TRUE(native.fold_case && native.backslash_is_separator);
#else
    EXPECT_FALSE(native.fold_case || native.backslash_is_separator);
#endif
    struct Case {
        fs::path a, b;
        bool same_on_linux, same_on_windows;
    };
    const Case cases[] = {
        // Two photos on a case-sensitive file system must not share a cache file.
        {"/Photos/a.jpg", "/photos/a.jpg", false, true},
        {"/photos/A.JPG", "/photos/a.jpg", false, true},
        {"/photos/x\\y.jpg", "/photos/x/y.jpg", false, true},
        // Both U+FFFD once made text (on Windows lone surrogates, which are U+FFFD already).
        {testing_support::not_text_path("/photos/\xff.nef"), testing_support::not_text_path("/photos/\xfe.nef"),
         !testing_support::kNamesAreBytes, true},
        {"/photos/a.jpg", "/photos/a.jpg", true, true},
        {testing_support::utf8_path("/photos/\xC3\x89t\xC3\xA9.jpg"), testing_support::utf8_path("/photos/\xC3\xA9t\xC3\xA9.jpg"),
         false, true},  // Été / été
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decoder::cache_key(c.a, linux_rules) == decoder::cache_key(c.b, linux_rules), c.same_on_linux)
            << c.a << " " << c.b;
        EXPECT_EQ(decoder::cache_key(c.a, windows_rules) == decoder::cache_key(c.b, windows_rules), c.same_on_windows)
            << c.a << " " << c.b;
    }
    // Full lower-casing, not per byte: İ becomes i with a combining dot, a final sigma ς.
    EXPECT_EQ(decoder::cache_key_text(testing_support::utf8_path("C:\\\xC4\xB0\xCE\xA3\xCE\x91\xCE\xA3 1.NEF"), windows_rules),
              "c:/i\xCC\x87\xCF\x83\xCE\xB1\xCF\x82 1.nef");
    if (testing_support::kNamesAreBytes) {
        EXPECT_EQ(decoder::cache_key_text("/Ph\\otos/\xff.nef", linux_rules), "/Ph\\otos/\xff.nef");
    }
}

class ThumbCache : public ::testing::Test {
protected:
    fs::path put(const std::string& name, const Bytes& bytes) {
        const fs::path p = dir_ / "photos" / name;
        write_file(p, bytes);
        return p;
    }
    // The thumbnail through the cache under this test's own base folder.
    decoder::ImageResult load(const fs::path& photo) const { return decoder::load_thumbnail(photo, cache_base_); }
    fs::path cache_of(const fs::path& photo) const { return *decoder::thumbnail_cache_path(photo, cache_base_); }
    static decoder::PixelImage image(decoder::ImageResult r) {
        if (auto* e = std::get_if<std::string>(&r)) ADD_FAILURE() << *e;
        auto* img = std::get_if<decoder::PixelImage>(&r);
        return img ? std::move(*img) : decoder::PixelImage{};
    }
    // Decodes a cache file the way a later load would, warnings counting as errors.
    static std::optional<decoder::PixelImage> cache_file_image(const fs::path& p) {
        const std::string bytes = testing_support::read_file(p);
        decoder::JpegDecodeOptions strict;
        strict.warnings_are_errors = true;
        auto r = decoder::decode_jpeg(bytes_of(bytes), strict);
        if (auto* d = std::get_if<decoder::DecodedJpeg>(&r)) return d->image;
        return std::nullopt;
    }

    testing_support::TempDir dir_;
    const fs::path cache_base_ = dir_ / "cache";
};

constexpr Rgb kRed{220, 20, 20}, kBlue{20, 20, 220}, kGreen{20, 200, 20};

TEST_F(ThumbCache, SizesOfTheCachedThumbnails) {
    struct Case {
        std::uint32_t w, h, tw, th;
    };
    for (const Case c : {Case{300, 200, 300, 200}, Case{1200, 800, 384, 256}, Case{1600, 4000, 154, 384}}) {
        const fs::path p = put("p" + std::to_string(c.w) + ".jpg", solid_jpeg(c.w, c.h, kRed));
        const decoder::PixelImage img = image(load(p));
        EXPECT_EQ(img.width, c.tw);
        EXPECT_EQ(img.height, c.th);
        EXPECT_TRUE(near(pixel(img, img.width / 2, img.height / 2), kRed));
        const auto cached = cache_file_image(cache_of(p));
        ASSERT_TRUE(cached);
        EXPECT_EQ(cached->width, c.tw);
        EXPECT_EQ(cached->height, c.th);
    }
}

// Overwrites the file's bytes where they are (same file, same size) and gives it `time`.
void garble_in_place(const fs::path& p, fs::file_time_type time) {
    const auto size = fs::file_size(p);
    std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
    f << std::string(size, 'x');
    f.close();
    fs::last_write_time(p, time);
}

TEST_F(ThumbCache, AnEntryServesOnlyTheFileItWasMadeFrom) {
    // Each case: a red photo is cached, then its bytes are made undecodable and one thing of its
    // identity (device, inode, size, modification time) changes, or none: an entry that still
    // matches gives red; any other decodes the garbage and fails.
    using Change = std::function<void(const fs::path&, fs::file_time_type)>;
    struct Case {
        const char* name;
        std::chrono::seconds dated;  // the photo's time before caching, from now
        Change change;
        bool hit;
    };
    const auto now = fs::file_time_type::clock::now();
    const Case cases[] = {
        {"unchanged", 0s, [](const fs::path& p, auto t) { garble_in_place(p, t); }, true},
        {"dated in the future", 24h * 365, [](const fs::path& p, auto t) { garble_in_place(p, t); }, true},
        {"modified 2 s later", 0s, [](const fs::path& p, auto t) { garble_in_place(p, t + 2s); }, false},
        {"modified 2 s earlier", 0s, [](const fs::path& p, auto t) { garble_in_place(p, t - 2s); }, false},
        {"size changed, time kept", 0s,
         [](const fs::path& p, auto t) {
             std::ofstream(p, std::ios::binary | std::ios::app) << 'x';
             garble_in_place(p, t);
         },
         false},
        {"another file of the same size and time", 0s,
         [](const fs::path& p, auto t) {
             const fs::path other = p.parent_path() / "other.tmp";
             fs::copy_file(p, other);
             garble_in_place(other, t);
             fs::rename(other, p);
         },
         false},
    };
    for (const Case& c : cases) {
        const fs::path p = put(std::string(c.name) + ".jpg", solid_jpeg(300, 200, kRed));
        fs::last_write_time(p, now + c.dated);
        ASSERT_TRUE(near(pixel(image(load(p)), 5, 5), kRed)) << c.name;
        c.change(p, fs::last_write_time(p));
        const decoder::ImageResult r = load(p);
        if (c.hit) {
            EXPECT_TRUE(near(pixel(image(r), 5, 5), kRed)) << c.name;
        } else {
            EXPECT_TRUE(std::holds_alternative<std::string>(r)) << c.name;
        }
    }

    // An entry made before entries kept their file's identity is made again, whatever its date.
    const fs::path p = put("old entry.jpg", solid_jpeg(300, 200, kRed));
    ASSERT_TRUE(near(pixel(image(load(p)), 5, 5), kRed));
    const fs::path cache = cache_of(p);
    write_file(cache, solid_jpeg(30, 20, kBlue));
    fs::last_write_time(cache, fs::last_write_time(p) + 60s);
    EXPECT_TRUE(near(pixel(image(load(p)), 5, 5), kRed));
    const auto entry = cache_file_image(cache);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->width, 300u);
    EXPECT_TRUE(near(pixel(*entry, 5, 5), kRed));
    EXPECT_TRUE(near(pixel(image(load(p)), 5, 5), kRed));
}

// A rename that swaps two photos dated alike (a card's times are in 2-second steps) must not
// show each with the other's thumbnail, even when the entries outlived the rename's clean-up.
TEST_F(ThumbCache, PhotosSwappedUnderTheSameTimesShowTheirOwnThumbnails) {
    const fs::path a = put("IMG_0001.JPG", solid_jpeg(300, 200, kRed));
    const fs::path b = put("IMG_0002.JPG", solid_jpeg(300, 200, kBlue));
    const auto time = fs::last_write_time(a);
    fs::last_write_time(b, time);
    ASSERT_TRUE(near(pixel(image(load(a)), 5, 5), kRed));
    ASSERT_TRUE(near(pixel(image(load(b)), 5, 5), kBlue));
    const fs::path hidden = a.parent_path() / ".swap";
    fs::rename(a, hidden);
    fs::rename(b, a);
    fs::rename(hidden, b);
    EXPECT_TRUE(near(pixel(image(load(a)), 5, 5), kBlue));
    EXPECT_TRUE(near(pixel(image(load(b)), 5, 5), kRed));
}

TEST_F(ThumbCache, DamagedEntriesAreMadeAgain) {
    const fs::path p = put("photo.jpg", solid_jpeg(600, 400, kRed));
    ASSERT_EQ(image(load(p)).width, 384u);
    const fs::path cache = cache_of(p);
    const std::string whole = testing_support::read_file(cache);
    struct Case {
        const char* name;
        std::string content;
    };
    // A cut-off entry still decodes with the codec's warning, grey below the cut.
    const Case cases[] = {{"cut off", whole.substr(0, whole.size() / 2)}, {"garbage", std::string(5000, 'g')}, {"empty", ""}};
    for (const Case& c : cases) {
        std::ofstream(cache, std::ios::binary | std::ios::trunc) << c.content;
        fs::last_write_time(cache, fs::last_write_time(p) + 10s);
        const decoder::PixelImage img = image(load(p));
        ASSERT_EQ(img.width, 384u) << c.name;
        EXPECT_TRUE(near(pixel(img, 192, 250), kRed)) << c.name;
        EXPECT_TRUE(cache_file_image(cache)) << c.name;  // replaced by a whole entry
    }
}

TEST_F(ThumbCache, EntriesAreReplacedNotOverwritten) {
    // The entry shares its data with another name: writing in place would change that file too.
    const fs::path p = put("photo.jpg", solid_jpeg(300, 200, kRed));
    ASSERT_EQ(image(load(p)).width, 300u);
    const fs::path cache = cache_of(p);
    const fs::path witness = dir_ / "witness.jpg";
    write_file(witness, solid_jpeg(30, 20, kBlue));
    const std::string before = testing_support::read_file(witness);
    fs::remove(cache);
    fs::create_hard_link(witness, cache);
    fs::last_write_time(cache, fs::last_write_time(p) - 60s);  // stale: made again
    EXPECT_TRUE(near(pixel(image(load(p)), 5, 5), kRed));
    EXPECT_EQ(testing_support::read_file(witness), before);
    EXPECT_TRUE(near(pixel(*cache_file_image(cache), 5, 5), kRed));
    // No temporary file is left beside the entry.
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(cache.parent_path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
}

TEST_F(ThumbCache, FailedDecodesLeaveNoEntryAndAreTriedAgain) {
    const fs::path p = put("broken.jpg", Bytes(3000, 'x'));
    const decoder::ImageResult r = load(p);
    ASSERT_TRUE(std::holds_alternative<std::string>(r));
    EXPECT_EQ(std::get<std::string>(r), std::get<std::string>(decoder::decode_photo(p, false)));
    const fs::path cache = cache_of(p);
    EXPECT_FALSE(fs::exists(cache));
    EXPECT_FALSE(fs::exists(cache.parent_path()));

    write_file(p, solid_jpeg(300, 200, kGreen));
    EXPECT_TRUE(near(pixel(image(load(p)), 5, 5), kGreen));
    EXPECT_TRUE(fs::exists(cache));
}

TEST_F(ThumbCache, WithoutACacheBaseNothingIsWrittenAndThePhotoStillDecodes) {
    const fs::path p = put("photo.jpg", solid_jpeg(300, 200, kRed));
    const decoder::PixelImage img = image(decoder::load_thumbnail(p, std::nullopt));
    EXPECT_EQ(img.width, 300u);
    EXPECT_TRUE(near(pixel(img, 150, 100), kRed));
    // Nothing beside the photo or under the test's base, nor under the per-user cache folder
    // that the platform would name.
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(dir_.path()))
        if (!e.is_directory()) files.push_back(e.path());
    EXPECT_EQ(files, std::vector<fs::path>{p});
    const auto user_base = platform::cache_base_dir();
    ASSERT_TRUE(user_base);
    EXPECT_FALSE(fs::exists(*decoder::thumbnail_cache_path(p, user_base)));
}

TEST_F(ThumbCache, RawThumbnailFromItsPreview) {
    // A RAW without an EXIF thumbnail: its 1620-pixel preview, fitted.
    const Bytes head = tiff_with_thumbnail({orientation_entry(6)}, std::nullopt);
    const fs::path p = put("raw.nef", layout(head, {{50000, padded(solid_jpeg(1620, 1080, kBlue), 9000)}}));
    const decoder::PixelImage img = image(load(p));
    EXPECT_EQ(img.width, 256u);
    EXPECT_EQ(img.height, 384u);
    EXPECT_TRUE(near(pixel(img, 100, 100), kBlue));
}

}  // namespace

}  // namespace decoder_thumb_cache_test
