#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace base_utf8_test {

namespace {

TEST(Utf8, TrimTakesOnlyWellFormedWhiteSpace) {
    struct Case {
        std::string in, out;
    };
    for (const Case& c : std::vector<Case>{
             {" \t a b \n", "a b"},
             {"\xE2\x80\x83x\xC2\xA0", "x"},        // em space, no-break space
             {"\xE2\x80 x", "\xE2\x80 x"},          // a cut sequence is no white space
             {"x \x80", "x \x80"},                  // nor a stray continuation byte
             {"x\xA0", "x\xA0"},                    // U+00A0's second byte alone
             {"\x85", "\x85"},
             {"   ", ""},
             {"", ""},
         }) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(base::trim_unicode_space(c.in), c.out);
    }
}

TEST(Utf8, RepairReplacesEachBadByte) {
    EXPECT_EQ(base::to_valid_utf8("a\xC3\xA9z"), "a\xC3\xA9z");
    EXPECT_EQ(base::to_valid_utf8("a\xC3z\xFF"), "a\xEF\xBF\xBDz\xEF\xBF\xBD");
    EXPECT_EQ(base::to_valid_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
    EXPECT_TRUE(base::valid_utf8(base::to_valid_utf8("\xF4\x90\x80\x80 \xC0\xAF")));
}

// By parts, a sequence cut short is one replacement; a byte that can start nothing is one too.
TEST(Utf8, RepairByPartsReplacesEachMaximalBadPart) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        const char* in;
        std::string out;
    };
    for (const Case& c : {Case{"a\xC3\xA9z", "a\xC3\xA9z"}, Case{"\xE2\x82z", r + "z"}, Case{"\xF0\x9F\x98", r},
                          Case{"\xED\xA0\x80", r + r + r}, Case{"\xC0\xAF", r + r}, Case{"\xF4\x90", r + r}}) {
        EXPECT_EQ(base::to_valid_utf8_by_parts(c.in), c.out) << c.in;
    }
    std::string encoded;
    for (char32_t cp : {U'A', U'\u00E9', U'\u20AC', U'\U0001F600'}) base::append_utf8(encoded, cp);
    EXPECT_EQ(encoded, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

}  // namespace

}  // namespace base_utf8_test
