// Which files count as photos, the folder and tree walks, and path order.
#include "work/listing.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/names.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace work_listing_test {

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

std::vector<fs::path> sorted(std::vector<fs::path> v) {
    work::sort_paths(v);
    return v;
}

}  // namespace

TEST(Listing, ExtensionLower) {
    struct Case {
        const char* path;
        std::optional<std::string> ext;
    };
    const Case cases[] = {
        {"IMG.CR3", "cr3"},
        {"/shoot/IMG_1.JpEg", "jpeg"},
        {"IMG.", ""},
        {"IMG", std::nullopt},
        {".cr3", std::nullopt},
        {"/shoot/.profile", std::nullopt},
        {"archive.tar.gz", "gz"},
        {"/shoot.d/IMG", std::nullopt},  // a dot in a folder name is not the file's
        {"/shoot/..", std::nullopt},
        {"/", std::nullopt},
        {"", std::nullopt},
        {"/shoot/IMG_1.JPG/", "jpg"},  // trailing separators end no name
        {"/shoot/IMG_1.JPG/.", "jpg"},
        {"x.\xff\xfe", std::nullopt},                // not UTF-8
        {"x.J\xc3\x89G", "j\xc3\x89g"},              // only A-Z are lowered
        {"\xc3\xa9t\xc3\xa9.NEF", "nef"},
    };
    for (const Case& c : cases) {
        if (!testing_support::name_can_hold(c.path)) continue;  // a POSIX name of bytes
        EXPECT_EQ(work::extension_lower(testing_support::utf8_path(c.path)), c.ext) << c.path;
    }
}

TEST(Listing, SupportedPhotos) {
    for (const char* yes : {"a.JPEG", "b.nef", "g.3FR", "IMG_1.JPG", "img_1.Cr3", "x.jpg", "x.cr2", "x.nrw", "x.arw",
                            "x.sr2", "x.srf", "x.raf", "x.dng", "x.orf", "x.rw2", "x.pef", "x.srw", "x.erf", "x.iiq"})
        EXPECT_TRUE(work::is_supported_photo(yes)) << yes;
    for (const char* no : {"d.tif", "e.heic", "jpg", ".jpg", "f.jpg.", "notes.xmp", "x.jpgx", "x.jp", "x. jpg"})
        EXPECT_FALSE(work::is_supported_photo(no)) << no;
}

TEST(Listing, WalkKeepsOnlyRegularPhotoFilesAtTheAskedDepth) {
    LINKS_OR_SKIP();
    TempDir dir;
    const fs::path root = dir / "shoot";
    dir.write("shoot/A.JPG", "a");
    dir.write("shoot/b.jpeg", "b");
    dir.write("shoot/raw.CR3", "c");
    dir.write("shoot/scan.tif", "d");
    dir.write("shoot/notes.xmp", "e");
    dir.write("shoot/sub/inner.jpg", "f");
    dir.write("shoot/sub/deeper/x.nef", "g");
    dir.write("elsewhere/far.jpg", "h");
    fs::create_directory(root / "folder.jpg");  // a folder with a photo's name
    fs::create_symlink(root / "A.JPG", root / "link.jpg");
    fs::create_symlink(dir / "elsewhere", root / "linked_dir");
    fs::create_symlink(root / "missing.jpg", root / "dangling.jpg");

    EXPECT_EQ(sorted(work::walk_supported_files(root, 1)),
              (std::vector<fs::path>{root / "A.JPG", root / "b.jpeg", root / "raw.CR3"}));
    EXPECT_EQ(sorted(work::walk_supported_files(root, 2)),
              (std::vector<fs::path>{root / "A.JPG", root / "b.jpeg", root / "raw.CR3", root / "sub/inner.jpg"}));
    // The whole tree, links to folders not entered.
    EXPECT_EQ(sorted(work::walk_supported_files(root, work::kUnlimitedDepth)),
              (std::vector<fs::path>{root / "A.JPG", root / "b.jpeg", root / "raw.CR3", root / "sub/deeper/x.nef",
                                     root / "sub/inner.jpg"}));
    EXPECT_TRUE(work::walk_supported_files(root, 0).empty());

    // A root that is a link to a folder is listed; one that cannot be listed gives nothing.
    fs::create_symlink(root, dir / "shoot_link");
    EXPECT_EQ(work::walk_supported_files(dir / "shoot_link", 1).size(), 3u);
    EXPECT_TRUE(work::walk_supported_files(dir / "nowhere", 1).empty());
    EXPECT_TRUE(work::walk_supported_files(root / "A.JPG", work::kUnlimitedDepth).empty());
}

TEST(Listing, PathOrderIsByComponentThenBytes) {
    const std::vector<fs::path> expected{
        "/s/IMG_10.JPG", "/s/IMG_2.JPG", "/s/Z.jpg",
        "/s/a/b.jpg", "/s/a.b/c.jpg", "/s/a.jpg",  // "a" < "a.b" < "a.jpg", whatever follows them
        "/s/z.jpg",  "/s/\xc3\x89t\xc3\xa9.jpg",   // bytes above 0x7F after every ASCII letter
    };
    std::vector<fs::path> shuffled{expected.rbegin(), expected.rend()};
    std::swap(shuffled[1], shuffled[4]);
    EXPECT_EQ(sorted(shuffled), expected);
    EXPECT_FALSE(work::path_less("/s/a.jpg", "/s//a.jpg"));  // the same components
    EXPECT_FALSE(work::path_less("/s//a.jpg", "/s/a.jpg"));
}

}  // namespace work_listing_test
