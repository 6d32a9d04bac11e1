#include "base/path_map.hpp"

#include <gtest/gtest.h>

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace base_path_map_test {

namespace {

using std::filesystem::path;

// The maps' hash and equality agree with component-by-component comparison of paths.
TEST(PathMap, KeysMatchExactlyWhenTheirComponentsMatch) {
    struct Case {
        const char* a;
        const char* b;
    };
    const base::PathHash hash;
    const base::PathEqual equal;
    for (const Case& c : {Case{"/shoot/IMG_1.JPG", "/shoot/IMG_1.JPG"}, Case{"/shoot//IMG_1.JPG", "/shoot/IMG_1.JPG"},
                          Case{"//shoot///a/b", "/shoot/a//b"}, Case{"/shoot/IMG_1.JPG", "/shoot/IMG_1.jpg"},
                          Case{"/shoot/a/", "/shoot/a"}, Case{"/shoot/./a", "/shoot/a"}, Case{"shoot/a", "/shoot/a"},
                          Case{"/shoot/é", "/shoot/e\xCC\x81"}, Case{"", "/"}}) {
        SCOPED_TRACE(std::string(c.a) + " | " + c.b);
        const bool same = path(c.a) == path(c.b);
        EXPECT_EQ(equal(path(c.a), path(c.b)), same);
        EXPECT_EQ(equal(path(c.b), path(c.a)), same);
        if (same) {
            EXPECT_EQ(hash(path(c.a)), hash(path(c.b)));
        }
    }
    base::PathMap<int> map;
    map[path("/shoot//IMG_1.JPG")] = 1;
    map[path("/shoot/IMG_2.JPG")] = 2;
    ASSERT_TRUE(map.contains(path("/shoot/IMG_1.JPG")));
    EXPECT_EQ(map.at(path("/shoot/IMG_1.JPG")), 1);
    EXPECT_FALSE(map.contains(path("/shoot/IMG_2.JPG/")));
}

}  // namespace

}  // namespace base_path_map_test
