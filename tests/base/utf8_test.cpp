#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
