// The naming-pattern language: expansion of every variable and of malformed placeholders,
// sanitising, cleaning into a name every file system accepts (device names, length, control
// and bidirectional characters), and the variables' reference table.
#include "vars/naming.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "vars/variables.hpp"
#include "support/names.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace vars_naming_test {

namespace {

using info::PhotoInfo;
using vars::NamingContext;

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Returns a copy, so a case may change it freely. The expected texts of the tests rely on the
// sample's values, such as 2024-03-09 14:05:33 and ISO 400.
PhotoInfo full_info() { return vars::sample_photo().info; }

// Applies one edit to a fresh copy, so that cases cannot influence one another. The parameter is a
// plain function pointer, which accepts only lambdas without captures.
PhotoInfo with(void (*edit)(PhotoInfo&)) {
    PhotoInfo i = full_info();
    edit(i);
    return i;
}

// Rows fill the members by position and leave the rest at these defaults, so the order of the
// members matters: a new one belongs at the end.
struct ExpandCase {
    std::string pattern;
    std::string expected;
    // nullopt stands for a photo without a summary. PhotoInfo{} is different: a summary is there,
    // but its fields are empty.
    std::optional<PhotoInfo> info = full_info();
    std::string path = "IMG_0042.CR3";
    std::uint32_t seq = 7;
    std::uint8_t stars = 3;
};

// A placeholder that has no value, an unknown name or a malformed width stays in the result
// exactly as typed. A '{' is paired with the first '}' after it, so "a{b{date}c" asks for a
// variable called "b{date", which does not exist, and nothing is replaced.
TEST(NamingPattern, ExpandsVariablesAndLeavesTheRestAsWritten) {
    // The width of {seq:N} is a minimum: 7 with width 4 gives 0007, while 123456 stays whole. One
    // '+' and leading zeros are accepted before the digits; a minus sign, a blank or an empty
    // width is not. 65535 is still accepted and gives 65534 zeros and a 7, whereas 70000 leaves
    // the placeholder. Numbers are rounded: 23.7 gives 24 and 7.96 gives 8. In the lens value
    // "\x01" and "d" are separate literals, because "\x01d" would be read as one character.
    const std::vector<ExpandCase> cases = {
        {"{date}_{seq:4}", "20240309_0007"},
        {"{date}_{seq:4}", "{date}_0007", std::nullopt},
        {"{time}-{year}-{month}-{day}", "140533-2024-03-09"},
        {"{iso} {width}x{height} {focal}mm f{fnum} s{stars}", "400 6000x4000 50mm f2.8 s3"},
        {"{iso}{width}{height}{fnum}{focal}{shutter}{camera}{lens}", "{iso}{width}{height}{fnum}{focal}{shutter}{camera}{lens}",
         PhotoInfo{}},
        {"{stars}", "0", std::nullopt, "a.jpg", 7, 0},
        // sequence widths
        {"{seq:4}", "123456", full_info(), "a.jpg", 123456},
        {"{seq:0}|{seq}|{seq:+3}|{seq:0004}", "7|7|007|0007"},
        {"{seq:-3}{seq:}{seq:+}{seq: 3}{seq:70000}{seq:000000000000070000}{seq:3 }{seq:++3}{seqs}{seq:3a}",
         "{seq:-3}{seq:}{seq:+}{seq: 3}{seq:70000}{seq:000000000000070000}{seq:3 }{seq:++3}{seqs}{seq:3a}"},
        {"{seq:65535}", std::string(65534, '0') + "7"},
        {"{seq}", "4294967295", full_info(), "a.jpg", 4294967295u},
        // names are matched exactly; braces
        {"{Date}{ date}{}{date }", "{Date}{ date}{}{date }"},
        {"x{date", "x{date"},
        {"a}b", "a}b"},
        {"{{date}}", "{{date}}"},
        {"a{b{date}c", "a{b{date}c"},
        {"}{seq}{", "}7{"},
        // values are sanitised, the literal text and unknown placeholders are not
        {"{shutter}", "1-250"},
        {"{camera}", "Maker Model 5"},
        {"a/b:{seq}{x/y}", "a/b:7{x/y}"},
        {"{camera}|{lens}", "A-B-C|abc-d",
         with([](PhotoInfo& i) { i.camera = "A/B:C", i.lens = "\u202Eabc\u2066\x01" "d"; })},
        // decimals
        {"{fnum}", "8", with([](PhotoInfo& i) { i.f_number = 7.96; })},
        {"{fnum}", "5.6", with([](PhotoInfo& i) { i.f_number = 5.6; })},
        {"{fnum}", "11", with([](PhotoInfo& i) { i.f_number = 11.0; })},
        {"{fnum}", "1.4", with([](PhotoInfo& i) { i.f_number = 1.4; })},
        {"{fnum}", "0.1", with([](PhotoInfo& i) { i.f_number = 0.05; })},  // 0.05 from the whole number keeps a decimal
        {"{focal}", "24", with([](PhotoInfo& i) { i.focal_length = 23.7; })},
        // file names
        {"{filename}.{ext}", "IMG_0001.cr3", full_info(), "/photos/IMG_0001.CR3"},
        {"[{ext}]", "[]", full_info(), "IMG_0001."},
        {"{filename}|{ext}", ".profile|{ext}", full_info(), "/x/.profile"},
        {"{filename}|{ext}", "README|{ext}", full_info(), "README"},
        {"{filename}|{ext}", "holiday.2024|jpg", full_info(), "holiday.2024.jpg"},
        {"{filename}|{ext}", "{filename}|jpg", full_info(), "bad\xFF.jpg"},
        {"{filename}|{ext}", "bad|{ext}", full_info(), "bad.j\xFFg"},
        {"{filename}|{ext}", "{filename}|{ext}", full_info(), "/photos/"},
        {"{ext}", "jpg\xC3\x89", full_info(), "a.JPG\xC3\x89"},  // only A-Z are lowered
        // date texts that are short, not complete or not ASCII
        {"{year}|{month}|{day}|{date}|{time}", "2024|03|{day}|{date}|{time}",
         with([](PhotoInfo& i) { i.date_time = "2024:03"; })},
        {"{date}|{time}", "20240309|{time}", with([](PhotoInfo& i) { i.date_time = "2024-03-09 14:05"; })},
        {"{year}|{month}|{date}", "2024|{month}|{date}",
         with([](PhotoInfo& i) { i.date_time = "2024\xE2\x80\x93" "03-09 14:05:33"; })},
        {"{date}", "{date}", with([](PhotoInfo& i) { i.date_time.reset(); })},
    };
    for (const ExpandCase& c : cases) {
        // The pattern is cut to 80 characters to keep the failure message readable.
        SCOPED_TRACE(c.pattern.substr(0, 80) + " @ " + c.path);
        if (!testing_support::name_can_hold(c.path)) continue;  // a POSIX name of bytes
        const std::filesystem::path path = testing_support::utf8_path(c.path);
        // The context receives a pointer to the case's own summary, or null when there is none;
        // the case outlives the context.
        const NamingContext ctx{path, c.info ? &*c.info : nullptr, c.seq, c.stars};
        EXPECT_EQ(vars::expand_pattern(c.pattern, ctx), c.expected);
    }
}

TEST(NamingPattern, SanitisingReplacesForbiddenCharactersAndDropsBidiControls) {
    struct Case {
        std::string in, out;
    };
    // The second input is given its length, 5, because its zero byte would otherwise end the
    // string. Replacement works by character, not by byte: the three C1 controls take six bytes
    // and give three hyphens. The unfinished sequence E2 82 gives a single hyphen too.
    // Bidirectional controls disappear without leaving one.
    for (const Case& c : std::vector<Case>{
             {"\"*/:<>?\\|", "---------"},
             {std::string("a\0b\x1F\x7F", 5), "a-b--"},
             {"\xC2\x80\xC2\x85\xC2\x9F\xC2\xA0", "---\xC2\xA0"},  // C1 controls; the no-break space stays
             {"Été {1} . x", "Été {1} . x"},
             {"\u202Agpj\u202B\u202C\u202D\u202E.exe\u2066\u2067\u2068\u2069", "gpj.exe"},
             {"\u2065\u206A\u200E", "\u2065\u206A\u200E"},  // neighbours of the ranges are kept
             {"a\xFF" "b\xE2\x82", "a-b-"},                     // ill-formed bytes
         }) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(vars::sanitize_component(c.in), c.out);
    }
}

TEST(NamingPattern, CleaningTrimsAndKeepsDeviceNamesAway) {
    struct Case {
        std::string in, out;
    };
    // The cases fix an order of steps. Replacement comes before trimming, so "\t\n" becomes "--"
    // and not an empty name. Trimming comes before the device check, so "prn." is first "prn" and
    // then "prn_". The check looks at the part before the first dot, ignoring blanks at its end,
    // and the mark goes right after the device name: "com1.tar.gz" gives "com1_.tar.gz" and "AUX
    // .jpg" gives "AUX_ .jpg". Only one digit after COM or LPT makes a device, so COM10 is left
    // alone.
    for (const Case& c : std::vector<Case>{
             {" .photo. ", "photo"},
             {"...", ""},
             {"x/y:z", "x-y-z"},
             {"a . ", "a"},
             {"{x/y}", "{x-y}"},
             {"\xE2\x80\x83" "a\xC2\xA0", "a"},  // Unicode white space
             {"a . .", "a"},                      // dots and blanks in any order at the ends
             {" . . a b . . ", "a b"},
             {"\t\n", "--"},                      // control characters are not white space here
             {"\u202E\u202Dtxt.exe", "txt.exe"},
             // device names, in any case and with any extension
             {"CON", "CON_"},
             {"con", "con_"},
             {"Nul.txt", "Nul_.txt"},
             {"com1.tar.gz", "com1_.tar.gz"},
             {"LPT9", "LPT9_"},
             {"prn.", "prn_"},
             {"AUX .jpg", "AUX_ .jpg"},
             {"com0", "com0_"},
             {"COM\u00B2.x", "COM\u00B2_.x"},
             {" aux ", "aux_"},
             {"CONSOLE", "CONSOLE"},
             {"COM10", "COM10"},
             {"LPT", "LPT"},
             {"xCON", "xCON"},
             {"NUL_", "NUL_"},
             {"con-1.jpg", "con-1.jpg"},
             {"COM\u00B9\u00B9", "COM\u00B9\u00B9"},
         }) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(vars::clean_name(c.in), c.out);
    }
}

TEST(NamingPattern, LongNamesAreCutBetweenCharacters) {
    const std::string e_acute = "\xC3\xA9", combining = "\xCC\x81";
    struct Case {
        std::string in, out;
    };
    // The limit counts bytes, 200 of them. "x" and 99 two-byte characters make 199; one more would
    // make 201. "e" with its accent takes 3 bytes, so 66 pairs make 198. In the fifth case the cut
    // at 200 leaves " ." at the end, which is trimmed back to 198. The device check has to follow
    // the cut: 300 blanks after CON go away and leave CON itself. Its mark counts as well: "con_."
    // is 5 bytes, leaving room for 195.
    for (const Case& c : std::vector<Case>{
             {std::string(300, 'a'), std::string(200, 'a')},
             // a two-byte character across byte 200 is left out whole
             {"x" + repeat(e_acute, 150), "x" + repeat(e_acute, 99)},
             // "e" and its combining accent stay together
             {repeat("e" + combining, 100), repeat("e" + combining, 66)},
             // a first character longer than the limit is cut between code points
             {"a" + repeat(combining, 150), "a" + repeat(combining, 99)},
             // the cut end is trimmed again
             {std::string(198, 'a') + " ." + std::string(10, 'b'), std::string(198, 'a')},
             // a device name that the cut and the trim reveal
             {"CON" + std::string(300, ' ') + "x", "CON_"},
             // the device mark fits within the limit
             {"con." + std::string(300, 'x'), "con_." + std::string(195, 'x')},
         }) {
        SCOPED_TRACE(c.in.substr(0, 20));
        const std::string out = vars::clean_name(c.in);
        EXPECT_EQ(out, c.out);
        EXPECT_LE(out.size(), vars::kMaxComponentBytes);
        // A cut inside a multi-byte character would pass the size check and fail here.
        EXPECT_TRUE(base::valid_utf8(out));
    }
}

// name_for tries the expanded and cleaned pattern, then the cleaned stem of the file, then the
// fixed word "photo", and takes the first that is not empty.
TEST(NamingPattern, NameForFallsBackToTheStemThenToPhoto) {
    struct Case {
        std::string pattern, path, out;
    };
    // " ... " is trimmed to nothing, so the stem IMG_1 is used. The stem is cleaned like a
    // pattern: CON gives CON_ and a:b gives a-b. "....jpg" has the stem "...", which is trimmed to
    // nothing as well, and an undecodable stem counts as none; both end at "photo".
    for (const Case& c : std::vector<Case>{
             {"{filename}_{seq:3}", "/card/IMG_1.JPG", "IMG_1_007"},
             {" ... ", "/card/IMG_1.JPG", "IMG_1"},
             {"", "/card/CON.jpg", "CON_"},
             {"", "/card/a:b.jpg", "a-b"},
             {".", "/card/\xFF.jpg", "photo"},
             {"", "/card/....jpg", "photo"},
             {"{date}", "/card/x.jpg", "20240309"},
         }) {
        SCOPED_TRACE(c.pattern + " @ " + c.path);
        if (!testing_support::name_can_hold(c.path)) continue;  // a POSIX name of bytes
        const std::filesystem::path path = testing_support::utf8_path(c.path);
        const PhotoInfo info = full_info();
        EXPECT_EQ(vars::name_for(c.pattern, NamingContext{path, &info, 7, 0}), c.out);
    }
}

TEST(NamingPattern, StemAndExtensionOfAFileNameAsWritten) {
    struct Case {
        std::string path;
        std::optional<std::string> stem, ext;
    };
    // Nothing is lowered or cleaned at this level: "JPG" stays in capitals, although {ext} in a
    // pattern gives "jpg". The two parts are judged separately, so a stem that is not valid UTF-8
    // gives nullopt while its extension is still returned.
    for (const Case& c : std::vector<Case>{
             {"/card/IMG_1.JPG", "IMG_1", "JPG"},
             {"a.b.Cr3", "a.b", "Cr3"},
             {"IMG_1.", "IMG_1", std::nullopt},  // nothing after the dot is no extension
             {".profile", ".profile", std::nullopt},
             {"README", "README", std::nullopt},
             {"x.\xFF", "x", std::nullopt},
             {"\xFF.jpg", std::nullopt, "jpg"},
             {"/card/", std::nullopt, std::nullopt},
         }) {
        SCOPED_TRACE(c.path);
        if (!testing_support::name_can_hold(c.path)) continue;  // a POSIX name of bytes
        EXPECT_EQ(vars::file_stem(testing_support::utf8_path(c.path)), c.stem);
        EXPECT_EQ(vars::file_extension(testing_support::utf8_path(c.path)), c.ext);
    }
}

// What every final name must be, checked independently of the code under test.
void expect_usable_name(const std::string& name) {
    // Asserted, because back() on an empty string below is undefined.
    ASSERT_FALSE(name.empty());
    EXPECT_NE(name, ".");
    EXPECT_NE(name, "..");
    EXPECT_LE(name.size(), vars::kMaxComponentBytes);
    // Asserted before the loop, which trusts the decoded lengths to step from one character to the
    // next.
    ASSERT_TRUE(base::valid_utf8(name));
    EXPECT_NE(name.back(), '.');
    EXPECT_NE(name.back(), ' ');
    // The step is taken in the body, by the length of the decoded character, so that continuation
    // bytes are not examined on their own.
    for (std::size_t i = 0; i < name.size();) {
        const base::Utf8Char c = base::decode_utf8_at(name, i);
        i += c.len;
        EXPECT_FALSE(c.cp < 0x20 || (c.cp >= 0x7F && c.cp <= 0x9F)) << "control U+" << std::hex << static_cast<std::uint32_t>(c.cp);
        // The cast to char is meaningful only for ASCII. Without this condition U+012A, for
        // instance, would be cut to 0x2A and be taken for '*'.
        if (c.cp < 0x80) {
            EXPECT_EQ(std::string_view("\"*/:<>?\\|").find(static_cast<char>(c.cp)), std::string_view::npos)
                << "forbidden " << static_cast<char>(c.cp);
        }
        // The two ranges of bidirectional controls. Their neighbours, such as U+2065 and U+206A,
        // are allowed.
        EXPECT_FALSE((c.cp >= 0x202A && c.cp <= 0x202E) || (c.cp >= 0x2066 && c.cp <= 0x2069));
    }
    // A name without a dot gives npos here, and substr then takes the whole name. The blanks at
    // the end are dropped next, since "CON .jpg" counts as the device too.
    std::string stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    // Only a to z are raised, by hand, so the result does not depend on the locale and the bytes
    // of other characters stay as they are.
    for (char& ch : stem)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    // Built once and kept, since this check runs many thousands of times. It holds 4 + 2 × 13 = 30
    // names: COM and LPT take ten digits and three superscript ones.
    static const std::set<std::string> devices = [] {
        std::set<std::string> d{"CON", "PRN", "AUX", "NUL"};
        for (const char* p : {"COM", "LPT"}) {
            for (char n = '0'; n <= '9'; ++n) d.insert(std::string(p) + n);
            for (const char* sup : {"\u00B9", "\u00B2", "\u00B3"}) d.insert(std::string(p) + sup);
        }
        return d;
    }();
    EXPECT_EQ(devices.count(stem), 0u) << "device name " << name;
}

TEST(NamingPattern, EveryFinalNameIsUsable) {
    // The 29 parts are joined three at a time, which gives 24,389 patterns for each of the five
    // paths. They are meant to become harmful at the joins: 199 b's followed by "é" put a two-byte
    // character across the limit, and "{" may be closed by a later "}".
    const std::vector<std::string> parts = {
        "", "CON", "con.", "lpt\u00B3", " ", ".", "..", "\u202E", "\u2069", "/", "\\", ":", "\x01", "\x7F",
        "\xC2\x85", "{camera}", "{lens}", "{date}", "{seq:4}", "{filename}", "{", "}", "é", "e\xCC\x81",
        "\xFF", "\xE2\x82", std::string(120, 'a'), std::string(199, 'b'), "\xE2\x80\x83",
    };
    PhotoInfo info = full_info();
    // Makes a variable's value a device name, so the check must look at the expanded text and not
    // only at the pattern.
    info.camera = "NUL";
    info.lens = "\u202E" + std::string(150, 'x') + " .\x02";
    // These paths matter when a pattern comes to nothing and name_for turns to the stem: a device
    // name, an invalid byte, dots and blanks only.
    const std::vector<std::filesystem::path> paths = {"CON.jpg", "/x/\xFF.jpg", "/x/..", "/x/ . .jpg",
                                                      "IMG_1.JPG"};
    for (const std::filesystem::path& path : paths) {
        const NamingContext ctx{path, &info, 7, 0};
        for (const std::string& a : parts)
            for (const std::string& b : parts)
                for (const std::string& c : parts) {
                    const std::string pattern = a + b + c;
                    SCOPED_TRACE(pattern + " @ " + path.string());
                    expect_usable_name(vars::name_for(pattern, ctx));
                    const std::string cleaned = vars::clean_name(vars::expand_pattern(pattern, ctx));
                    // clean_name may return an empty text, as for "..."; name_for is the one that
                    // must give a name in every case.
                    if (!cleaned.empty()) expect_usable_name(cleaned);
                    // Stops at the first bad name. HasFailure also sees failures recorded inside
                    // the helper, and without this line one fault could print thousands of
                    // messages.
                    if (::testing::Test::HasFailure()) return;
                }
    }
}

// Keeps the reference table true: each example is compared with what the pattern code really gives
// for the sample photo, so a change to either one fails here.
TEST(NamingPattern, EveryListedVariableExpandsToItsExample) {
    const vars::SamplePhoto& s = vars::sample_photo();
    const NamingContext ctx{s.path, &s.info, s.seq, s.stars};
    std::set<std::string> seen;
    for (const vars::NamingVariable& v : vars::NAMING_VARIABLES) {
        SCOPED_TRACE(v.variable);
        // insert reports false for a name already in the set.
        EXPECT_TRUE(seen.insert(v.variable).second) << "listed twice";
        EXPECT_EQ(vars::expand_pattern(v.variable, ctx), v.example);
        // Converted to std::string so that the texts are compared and not the addresses of two
        // literals.
        EXPECT_NE(std::string(v.fr), "");
        EXPECT_NE(std::string(v.en), "");
    }
}

}  // namespace

}  // namespace vars_naming_test
