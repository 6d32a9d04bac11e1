// Number texts in both languages.
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "i18n.hpp"

namespace {

class Formatting : public ::testing::Test {
protected:
    // The language is global to the program, and TearDown runs even when an assertion has ended
    // the test early, so the other tests get back the value saved when the fixture was built.
    void TearDown() override { orva::LANGUAGE = saved_; }
    std::uint8_t saved_ = orva::LANGUAGE.load();
};

struct Case {
    double value;
    unsigned decimals;
    const char* fr;
    const char* en;
};

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST_F(Formatting, DecimalsInBothLanguages) {
    // Rounding works on the stored binary value, and only an exact tie goes to the even digit: 2.5
    // gives 2, 3.5 gives 4. The minus is U+2212 and stays when the digits round to zero, while NaN
    // loses its sign.
    const Case cases[] = {
        {-1.25, 1, "\u22121,2", "\u22121.2"},  // tie to the even digit
        {1.35, 1, "1,4", "1.4"},               // stored slightly above the tie
        {2.5, 0, "2", "2"},
        {3.5, 0, "4", "4"},
        {3, 0, "3", "3"},
        {0.05, 1, "0,1", "0.1"},  // stored slightly above one twentieth
        {-0.04, 1, "\u22120,0", "\u22120.0"},
        {-0.0, 2, "\u22120,00", "\u22120.00"},
        {0, 1, "0,0", "0.0"},
        {1234567.891, 2, "1234567,89", "1234567.89"},
        {-1e-300, 3, "\u22120,000", "\u22120.000"},
        {kNaN, 1, "NaN", "NaN"},
        {-kNaN, 1, "NaN", "NaN"},
        {kInf, 2, "inf", "inf"},
        {-kInf, 0, "\u2212inf", "\u2212inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.en);
        orva::set_language(orva::Language::Fr);
        EXPECT_EQ(orva::format_decimals(c.value, c.decimals), c.fr);
        orva::set_language(orva::Language::En);
        EXPECT_EQ(orva::format_decimals(c.value, c.decimals), c.en);
        // Stored directly, as this value has no enumerator here to pass to set_language.
        orva::LANGUAGE = 2;  // any value but 1 is French
        EXPECT_EQ(orva::format_decimals(c.value, c.decimals), c.fr);
    }
}

TEST_F(Formatting, SignedInBothLanguages) {
    // The sign follows the value before rounding: -0.04 keeps its minus, but -0.0 is not below
    // zero and gets a plus, unlike in format_decimals. NaN gets a plus too.
    const Case cases[] = {
        {-0.04, 1, "\u22120,0", "\u22120.0"}, {0, 1, "+0,0", "+0.0"},       {-0.0, 1, "+0,0", "+0.0"},
        {2.5, 1, "+2,5", "+2.5"},             {-12.25, 1, "\u221212,2", "\u221212.2"},
        {kNaN, 1, "+NaN", "+NaN"},            {-kInf, 1, "\u2212inf", "\u2212inf"}, {kInf, 0, "+inf", "+inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.en);
        orva::set_language(orva::Language::Fr);
        EXPECT_EQ(orva::format_signed(c.value, c.decimals), c.fr);
        orva::set_language(orva::Language::En);
        EXPECT_EQ(orva::format_signed(c.value, c.decimals), c.en);
        orva::LANGUAGE = 2;
        EXPECT_EQ(orva::format_signed(c.value, c.decimals), c.fr);
    }
}

TEST_F(Formatting, DecimalCountLimits) {
    orva::set_language(orva::Language::En);
    // The largest finite double has 309 integer digits, and U+2212 takes three bytes in UTF-8, so
    // the text is 65848 bytes long.
    const std::string widest = orva::format_decimals(-std::numeric_limits<double>::max(), 65535);
    EXPECT_EQ(widest.size(), 3 + 309 + 1 + 65535u);  // minus sign, integer digits, point, decimals
    // Six bytes are the three of the minus sign and the first three digits.
    EXPECT_EQ(widest.substr(0, 6), "\u2212179");
    // Digits past double precision are those of the stored value, not zeros; the last one is
    // rounded up from 5 to 6.
    EXPECT_EQ(orva::format_decimals(0.1, 30), "0.100000000000000005551115123126");
    // 65535 decimals are accepted above, so 65536 is the first count refused, by an exception and
    // not by shortening the text.
    EXPECT_THROW(orva::format_decimals(1.0, 65536), std::invalid_argument);
    EXPECT_THROW(orva::format_signed(1.0, 70000), std::invalid_argument);
}

TEST_F(Formatting, Percentages) {
    orva::set_language(orva::Language::Fr);
    // The number is already a percentage and is not multiplied by 100. French puts a no-break
    // space before the sign, English nothing.
    EXPECT_EQ(orva::format_percent(125), "125\u00A0%");
    EXPECT_EQ(orva::format_percent(-5), "\u22125\u00A0%");
    orva::set_language(orva::Language::En);
    EXPECT_EQ(orva::format_percent(125), "125%");
    EXPECT_EQ(orva::format_percent(0), "0%");
}
