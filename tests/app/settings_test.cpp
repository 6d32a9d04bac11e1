/*
 * Checks how the settings record is read, written and stored: the JSON reader and writer, the
 * reader of the older line-based text file, and the load and save calls that tie them to a folder.
 * The parser tests compare a whole record, or nullopt, with a table of texts, so a field changed
 * by mistake shows up as well as the one being tested. The writer tests feed serialised text back
 * through the parser, since the two must agree bit for bit. The file tests point LOCALAPPDATA at a
 * temporary folder, then compare what loading returns and what is left on disk.
 */
#include "app/core/app_init.hpp"
#include "app/core/settings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace app {
// Readable failure messages.
void PrintTo(const Settings& s, std::ostream* os) {
    *os << "{theme " << int(s.appearance.theme) << ", font_size " << s.appearance.font_size << ", buttons "
        << int(s.appearance.buttons) << ", scale " << s.appearance.scale << ", lang " << int(s.lang) << ", hide "
        << s.hide_about_on_startup << "}";
}
}  // namespace app

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_settings_test {

namespace {

namespace fs = std::filesystem;
using app::Settings;
using orva::ButtonStyle;
using orva::Language;
using orva::ThemeChoice;
using orva::ThemeSettings;
using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// Starts from a default record and overwrites the three fields, so the defaults of the last two
// arguments must stay equal to those of the record: tests that pass only an appearance rely on
// French and a clear flag.
Settings make(ThemeSettings appearance, Language lang = Language::Fr, bool hide = false) {
    Settings s;
    s.appearance = appearance;
    s.lang = lang;
    s.hide_about_on_startup = hide;
    return s;
}

// Leaves the appearance at the record's own default, which is Night. That differs from
// make(ThemeSettings{}, lang), which stands for an appearance that was present in the file but
// empty.
Settings with_lang(Language lang) {
    Settings s;
    s.lang = lang;
    return s;
}

// The only shape the legacy reader can produce: the flag varies and the rest stays default.
Settings with_hide(bool hide) {
    Settings s;
    s.hide_about_on_startup = hide;
    return s;
}

// The theme has no default argument because there are two of them: a fresh record has Night, while
// an appearance object that is present without a theme reads as Paper. The other defaults, 13.0,
// Filled and 1.0, are the same in both situations.
ThemeSettings appearance(ThemeChoice theme, float font_size = 13.0f, ButtonStyle buttons = ButtonStyle::Filled,
                         float scale = 1.0f) {
    ThemeSettings t;
    t.theme = theme;
    t.font_size = font_size;
    t.buttons = buttons;
    t.scale = scale;
    return t;
}

// The exact bytes of a default record: two-space indentation, "\n" line ends, a fixed key order
// and no line end after the last brace. Both the serialiser and the saved file are compared with
// it, so any change of layout has to be made here too.
constexpr const char* kDefaultFile =
    "{\n"
    "  \"appearance\": {\n"
    "    \"theme\": \"Night\",\n"
    "    \"font_size\": 13.0,\n"
    "    \"buttons\": \"Filled\",\n"
    "    \"scale\": 1.0\n"
    "  },\n"
    "  \"lang\": \"Fr\",\n"
    "  \"hide_about_on_startup\": false\n"
    "}";

// Every value handed to make_app_init differs from its default, so a start-up path that dropped
// the loaded record and used a fresh one would fail here.
TEST(SettingsDefaults, FreshRecordIsNightFrenchWithAboutShown) {
    const Settings s;
    EXPECT_EQ(s.appearance, appearance(ThemeChoice::Night));
    EXPECT_EQ(s.lang, Language::Fr);
    EXPECT_FALSE(s.hide_about_on_startup);
    // The appearance is reachable both directly and through the settings, and the two copies must
    // agree at start-up.
    const app::AppInit init = app::make_app_init(make(appearance(ThemeChoice::Lab), Language::En, true));
    EXPECT_EQ(init.appearance, appearance(ThemeChoice::Lab));
    EXPECT_EQ(init.settings.appearance, init.appearance);
    EXPECT_EQ(init.settings.lang, Language::En);
}

// ---------------------------------------------------------------------------------------------

struct JsonCase {
    // Goes into the trace of a failure, as the texts themselves are hard to tell apart there.
    const char* name;
    std::string text;
    std::optional<Settings> expected;  // nullopt: the file is invalid as a whole
};

// An absent key takes its default, but one bad known value, duplicate key or stray byte rejects
// the whole text; nothing is salvaged from the rest. Unknown keys are skipped yet still checked:
// {"x": {"a": 1, "a": 2}} fails although x means nothing to the record. Arrays are read by
// position, so [["System", 20]] sets theme and font size and leaves the later fields at their
// defaults, while one element too many is an error.
TEST(SettingsJson, AcceptsAndRejectsAsTheFormatSays) {
    const std::vector<JsonCase> cases = {
        // Missing keys and the two theme defaults.
        {"empty top-level object", "{}", Settings{}},
        {"empty appearance object", R"({"appearance": {}})", make(ThemeSettings{})},
        {"empty top-level array", "[]", Settings{}},
        {"empty appearance array", "[[]]", make(ThemeSettings{})},
        {"appearance without theme", R"({"appearance": {"scale": 1.5}})",
         make(appearance(ThemeChoice::Paper, 13.0f, ButtonStyle::Filled, 1.5f))},
        // Order, unknown keys, integers, enum forms.
        {"keys in any order, integer font size",
         R"({"hide_about_on_startup": true, "lang": "En",
             "appearance": {"scale": 0.75, "buttons": "Hairline", "font_size": 15, "theme": "Draft"}})",
         make(appearance(ThemeChoice::Draft, 15.0f, ButtonStyle::Hairline, 0.75f), Language::En, true)},
        {"extra key holding a number", R"({"lang": "En", "extra": 42})", with_lang(Language::En)},
        {"unknown keys of any shape",
         R"({"x": {"a": [1, {"b": null}], "c": "\u00e9"}, "appearance": {"y": [true]}, "lang": "En"})",
         make(ThemeSettings{}, Language::En)},
        {"enum as object with null", R"({"lang": {"En": null}, "appearance": {"theme": {"Oscilloscope": null}}})",
         make(appearance(ThemeChoice::Oscilloscope), Language::En)},
        {"escaped enum name", R"({"lang": "\u0045n"})", with_lang(Language::En)},
        {"white space around the value", " \t\r\n{\"lang\": \"En\"}\r\n\t ", with_lang(Language::En)},
        {"negative integer scale", R"({"appearance": {"scale": -2}})",
         make(appearance(ThemeChoice::Paper, 13.0f, ButtonStyle::Filled, -2.0f))},
        // Arrays in serialised order.
        {"array of appearance object and En", R"([{"theme": "Lab"}, "En"])",
         make(appearance(ThemeChoice::Lab), Language::En, false)},
        {"nested arrays, every field", R"([["Oscilloscope", 10.5, "Hairline", 0.75], "En", true])",
         make(appearance(ThemeChoice::Oscilloscope, 10.5f, ButtonStyle::Hairline, 0.75f), Language::En, true)},
        {"appearance array with trailing fields missing", R"([["System", 20]])",
         make(appearance(ThemeChoice::System, 20.0f))},
        {"top-level array whose first value is a string", R"(["Fr"])", std::nullopt},
        {"top-level array too long", R"([{}, "Fr", false, 1])", std::nullopt},
        {"appearance array too long", R"([["Night", 13, "Filled", 1, 1]])", std::nullopt},
        // Duplicates, anywhere.
        {"lang twice", R"({"lang": "En", "lang": "Fr"})", std::nullopt},
        {"duplicate inside appearance", R"({"appearance": {"scale": 1, "scale": 1}})", std::nullopt},
        {"duplicate inside an unknown value", R"({"x": {"a": 1, "a": 2}})", std::nullopt},
        // Enum names.
        {"lang in lower case", R"({"lang": "en"})", std::nullopt},
        {"theme in lower case", R"({"appearance": {"theme": "night"}})", std::nullopt},
        {"unknown theme", R"({"appearance": {"theme": "Sepia"}})", std::nullopt},
        {"enum object with a value", R"({"lang": {"En": 1}})", std::nullopt},
        {"enum object with two keys", R"({"lang": {"En": null, "Fr": null}})", std::nullopt},
        {"empty enum object", R"({"lang": {}})", std::nullopt},
        {"enum as number", R"({"lang": 1})", std::nullopt},
        // Wrong types.
        {"string font size", R"({"appearance": {"font_size": "13"}})", std::nullopt},
        {"null font size", R"({"appearance": {"font_size": null}})", std::nullopt},
        {"null appearance", R"({"appearance": null})", std::nullopt},
        {"number for the flag", R"({"hide_about_on_startup": 1})", std::nullopt},
        {"null lang", R"({"lang": null})", std::nullopt},
        // Text outside the value and the top value's kind.
        {"byte-order mark", "\xEF\xBB\xBF{}", std::nullopt},
        {"text after the value", "{} x", std::nullopt},
        {"two values", "{}{}", std::nullopt},
        {"comment", "/* c */ {}", std::nullopt},
        {"form feed is not white space", "\f{}", std::nullopt},
        {"empty text", "", std::nullopt},
        {"top value a string", R"("Fr")", std::nullopt},
        {"top value a number", "1", std::nullopt},
        {"top value null", "null", std::nullopt},
        {"truncated", R"({"lang": "En")", std::nullopt},
        {"trailing comma", R"({"lang": "En",})", std::nullopt},
        {"number too large for any float type", R"({"x": 1e400})", std::nullopt},
    };
    // The result is compared as an optional, so a rejected text and one that reads as the default
    // record count as different outcomes.
    for (const JsonCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::parse_settings_json(c.text), c.expected);
    }
}

// The bad bytes sit under an unknown key, in a key, or after the value, places whose content never
// reaches the record, so skipping a value must not skip the encoding check. As an example, F4 90
// 80 80 decodes to 0x110000, one past the last code point.
TEST(SettingsJson, RejectsInvalidUtf8AnywhereInTheText) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"bad continuation", "{\"x\": \"\xC3\x28\"}"},
        {"over-long slash", "{\"x\": \"\xC0\xAF\"}"},
        {"over-long three bytes", "{\"x\": \"\xE0\x80\xAF\"}"},
        {"encoded surrogate", "{\"x\": \"\xED\xA0\x80\"}"},
        {"above U+10FFFF", "{\"x\": \"\xF4\x90\x80\x80\"}"},
        {"cut short at the end", "{\"x\": \"\xE2\x82"},
        {"stray continuation in a key", "{\"\x80\": 1}"},
        {"lone 0xFF after the value", std::string("{}\xFF")},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(app::parse_settings_json(text), std::nullopt);
    }
    // Multi-byte text that is well formed is fine.
    EXPECT_EQ(app::parse_settings_json("{\"note\": \"\xC3\xA9\xE2\x9C\x93\xF0\x9F\x98\x80\", \"lang\": \"En\"}"),
              with_lang(Language::En));
}

TEST(SettingsJson, NestingLimitIs128Levels) {
    // nested(128) is one object plus 127 arrays, exactly the limit, and nested(129) is one level
    // over. The lang key after the arrays shows that the parser comes back out of the nesting and
    // goes on reading.
    auto nested = [](int depth) {  // the top object plus depth-1 arrays under an unknown key
        return "{\"x\": " + std::string(depth - 1, '[') + std::string(depth - 1, ']') + ", \"lang\": \"En\"}";
    };
    EXPECT_EQ(app::parse_settings_json(nested(128)), with_lang(Language::En));
    EXPECT_EQ(app::parse_settings_json(nested(129)), std::nullopt);
    EXPECT_EQ(app::parse_settings_json(std::string(129, '[') + std::string(129, ']')), std::nullopt);
}

// The largest float is about 3.4e38, so 1e39 and -4e38 fit a double but not a float. Such a field
// alone falls back to its default and the theme beside it is kept. A number beyond double, like
// the 1e400 in the table above, rejects the whole text instead.
TEST(SettingsJson, FloatsBeyondTheFloatRangeTakeTheFieldDefault) {
    const auto s = app::parse_settings_json(R"({"appearance": {"theme": "Lab", "font_size": 1e39, "scale": -4e38}})");
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->appearance, appearance(ThemeChoice::Lab, 13.0f, ButtonStyle::Filled, 1.0f));
    // Below the smallest float a number rounds to zero, like any other tiny value.
    const auto tiny = app::parse_settings_json(R"({"appearance": {"scale": 1e-300}})");
    // Stops the test before the optional is dereferenced; an EXPECT would go on and read an empty
    // one.
    ASSERT_TRUE(tiny.has_value());
    EXPECT_EQ(tiny->appearance.scale, 0.0f);
}

// ---------------------------------------------------------------------------------------------

TEST(SettingsWriter, DefaultRecordGivesTheExactFile) {
    EXPECT_EQ(app::serialize_settings(Settings{}), kDefaultFile);
}

// The point in "13.0" keeps a whole number recognisable as a float, and 123456792.0 shows that
// large values are written without an exponent. Shortest means the fewest digits that still read
// back to the same float: 0.33333334 for a third.
TEST(SettingsWriter, FloatsAreShortestWithPointZeroAfterIntegers) {
    const std::vector<std::pair<float, const char*>> cases = {
        {13.0f, "13.0"}, {1.25f, "1.25"}, {0.9f, "0.9"}, {0.1f, "0.1"}, {-2.0f, "-2.0"}, {24.0f, "24.0"},
        {123456792.0f, "123456792.0"}, {1.0f / 3.0f, "0.33333334"},
    };
    for (const auto& [value, text] : cases) {
        SCOPED_TRACE(text);
        Settings s;
        s.appearance.font_size = value;
        const std::string out = app::serialize_settings(s);
        // The key before and the comma and line end after pin down the whole number. Without them
        // "0.1" would also be found inside "0.10000000149".
        EXPECT_NE(out.find(std::string("\"font_size\": ") + text + ",\n"), std::string::npos) << out;
    }
}

// The values include neighbours of 1 and 13, the smallest normal and subnormal floats and the
// largest one, where a digit too few would land on another float.
TEST(SettingsWriter, EveryFloatReadsBackToTheSameBits) {
    const std::vector<float> values = {
        0.9f, 0.1f, 1.0f / 3.0f, 9.0f, 24.0f, 0.5f, 2.0f, std::nextafter(1.0f, 2.0f), std::nextafter(13.0f, 0.0f),
        std::numeric_limits<float>::min(), std::numeric_limits<float>::denorm_min(),
        std::numeric_limits<float>::max(), -0.0f, 1e20f, 7e-10f,
    };
    for (float v : values) {
        SCOPED_TRACE(v);
        Settings s;
        s.appearance.font_size = v;
        // The negated copy tests each value with both signs in one pass; for -0.0f the scale
        // receives +0.0.
        s.appearance.scale = -v;
        const auto back = app::parse_settings_json(app::serialize_settings(s));
        ASSERT_TRUE(back.has_value()) << app::serialize_settings(s);
        // Compared as bits because -0.0f == 0.0f holds for floats, so a lost sign would go
        // unnoticed.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(back->appearance.font_size), std::bit_cast<std::uint32_t>(v));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(back->appearance.scale), std::bit_cast<std::uint32_t>(-v));
    }
}

TEST(SettingsWriter, RoundTripsEveryField) {
    for (const Settings& s : {
             make(appearance(ThemeChoice::Oscilloscope, 17.5f, ButtonStyle::Hairline, 1.75f), Language::En, true),
             make(appearance(ThemeChoice::System, 9.0f, ButtonStyle::Filled, 0.5f), Language::Fr, false),
             make(appearance(ThemeChoice::Paper)), make(appearance(ThemeChoice::Draft)),
         }) {
        SCOPED_TRACE(app::serialize_settings(s));
        EXPECT_EQ(app::parse_settings_json(app::serialize_settings(s)), s);
    }
}

// JSON has no NaN or infinity, and the reader rejects a null font size along with the whole file.
// A null written here would therefore cost the user the theme and the language as well.
TEST(SettingsWriter, NeverWritesNullForANonFiniteValue) {
    Settings s = make(appearance(ThemeChoice::Lab, std::numeric_limits<float>::quiet_NaN(), ButtonStyle::Hairline,
                                 std::numeric_limits<float>::infinity()),
                      Language::En);
    const std::string out = app::serialize_settings(s);
    EXPECT_EQ(out.find("null"), std::string::npos) << out;
    // Only the two non-finite fields come back as their defaults, 13.0 and 1.0; theme, buttons and
    // language survive.
    EXPECT_EQ(app::parse_settings_json(out), make(appearance(ThemeChoice::Lab, 13.0f, ButtonStyle::Hairline, 1.0f),
                                                  Language::En));
}

// ---------------------------------------------------------------------------------------------

TEST(LegacySettings, ReadsOnlyValidUnsignedLines) {
    // A line counts when the trimmed key matches exactly and the value is an unsigned decimal
    // number that fits 64 bits; any non-zero number sets the flag. The last line that counts wins,
    // so 1 then 0 gives false, while 1 followed by -1 and "yes" stays true. The bound is tested on
    // both sides: 18446744073709551615 is 2^64-1 and is read, one more is skipped.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"  hide_about_on_startup  =  2  \n", true},
        {"\thide_about_on_startup\t=\t1\t", true},
        {"hide_about_on_startup=-1\n", false},
        {"hide_about_on_startup=yes\n", false},
        {"hide_about_on_startup=1\nhide_about_on_startup=0\n", false},
        {"hide_about_on_startup=0\r\nhide_about_on_startup=1\r\n", true},
        {"hide_about_on_startup=1\nhide_about_on_startup=-1\nhide_about_on_startup=yes\n", true},  // skipped lines keep it
        {"hide_about_on_startup=+1", true},
        {"hide_about_on_startup=+", false},
        {"hide_about_on_startup=++1", false},
        {"hide_about_on_startup=-0", false},
        {"hide_about_on_startup=", false},
        {"hide_about_on_startup=007", true},
        {"hide_about_on_startup=0x1", false},
        {"hide_about_on_startup=1 2", false},
        {"hide_about_on_startup=18446744073709551615", true},
        {"hide_about_on_startup=1\nhide_about_on_startup=18446744073709551616\n", true},  // overflow skipped
        {"hide_about_on_startup=18446744073709551616", false},
        {"hide_about_on_startup=1=2", false},  // split at the first "="
        {"hide_about_on_startup 1", false},
        {"Hide_About_On_Startup=1", false},
        {"lang=1\ntheme=3\n", false},
        {"hide_about_on_startup\xC2\xA0=\xC2\xA0" "1", true},  // no-break spaces are white space too
        {"hide_about_on_startup=1\n\xFF\n", false},               // not UTF-8 text: nothing is read
        {"", false},
    };
    for (const auto& [text, hide] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(app::parse_legacy_settings(text), with_hide(hide));  // the rest is always the default record
    }
}

// ---------------------------------------------------------------------------------------------

using testing_support::names_in;

// Gives each test its own empty configuration root. The members are initialised in the order they
// are declared, and the last two use tmp, so tmp has to stay first; it is also destroyed last,
// after the environment override.
class SettingsFiles : public ::testing::Test {
protected:
    TempDir tmp;
    ScopedEnv local{"LOCALAPPDATA", tmp.path().c_str()};
    // The folder the application uses below LOCALAPPDATA. It is only a path here: nothing creates
    // it until a test or the code under test does.
    fs::path dir = tmp.path() / "Vistrelo";
};

TEST_F(SettingsFiles, ConfigDirCreatesTheFolderWithItsParents) {
    // Neither "a" nor "b" exists yet, so making only the last folder would not be enough.
    ScopedEnv deeper("LOCALAPPDATA", (tmp.path() / "a" / "b").c_str());
    const app::ConfigDir d = app::config_dir();
    ASSERT_TRUE(d.ok()) << d.error;
    EXPECT_EQ(d.path, tmp.path() / "a" / "b" / "Vistrelo");
    EXPECT_TRUE(fs::is_directory(d.path));
}

TEST_F(SettingsFiles, WithoutLocalAppDataTheUserConfigFolderIsUsed) {
#ifdef _WIN32
    // GTEST_SKIP returns from the test body, so on Windows the lines below are compiled but not
    // run.
    GTEST_SKIP() << "XDG_CONFIG_HOME is the fallback of Linux; Windows asks the system for its local application "
                    "data folder";
#endif
    ScopedEnv unset("LOCALAPPDATA", nullptr);
    ScopedEnv xdg("XDG_CONFIG_HOME", (tmp.path() / "config").c_str());
    const app::ConfigDir d = app::config_dir();
    ASSERT_TRUE(d.ok()) << d.error;
    EXPECT_EQ(d.path, tmp.path() / "config" / "Vistrelo");
    EXPECT_TRUE(fs::is_directory(d.path));
}

// A folder cannot be created below a regular file, which makes config_dir fail whatever rights the
// tests run with. Loading and saving must then still return normally.
TEST_F(SettingsFiles, NoFolderMeansDefaultsAndNoWrite) {
    const fs::path blocker = tmp.write("blocker", "a file, not a folder");
    ScopedEnv blocked("LOCALAPPDATA", blocker.c_str());
    const app::ConfigDir d = app::config_dir();
    EXPECT_FALSE(d.ok());
    EXPECT_FALSE(d.error.empty());
    EXPECT_EQ(app::load_settings(), Settings{});
    app::save_settings(with_lang(Language::En));
    // The blocker is the only entry left, so the failed save did not fall back to writing beside
    // it.
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"blocker"});
}

// Walks one folder through its states in order; each step relies on the files left by the one
// before.
TEST_F(SettingsFiles, LoadFallsBackFromJsonToTxtToDefaults) {
    EXPECT_EQ(app::load_settings(), Settings{});  // no files at all

    tmp.write("Vistrelo/settings.txt", "hide_about_on_startup = 1\n");
    EXPECT_EQ(app::load_settings(), with_hide(true));  // only the legacy file

    tmp.write("Vistrelo/settings.json", R"({"lang": "En", "lang": "Fr"})");
    EXPECT_EQ(app::load_settings(), with_hide(true));  // invalid json: legacy file, French

    // The two files are not merged: the text file still says 1, yet the expected flag is false,
    // because a valid JSON file supplies the whole record and its missing fields take defaults.
    tmp.write("Vistrelo/settings.json", R"([{"theme": "Lab"}, "En"])");
    EXPECT_EQ(app::load_settings(), make(appearance(ThemeChoice::Lab), Language::En));  // valid json wins

    fs::remove(dir / "settings.txt");
    tmp.write("Vistrelo/settings.json", "\xEF\xBB\xBF{}");
    EXPECT_EQ(app::load_settings(), Settings{});  // invalid json, no legacy file
}

// Opening or reading a folder as a file fails on a path that does exist, so this covers a read
// error as opposed to an absent file or bad content.
TEST_F(SettingsFiles, UnreadableJsonFallsBackToTxt) {
    fs::create_directories(dir / "settings.json");  // a folder where the file should be
    tmp.write("Vistrelo/settings.txt", "hide_about_on_startup=2");
    EXPECT_EQ(app::load_settings(), with_hide(true));
}

// Both files exist beforehand, so the save has to replace one and leave the other alone.
TEST_F(SettingsFiles, SaveWritesTheWholeRecordThroughATemporaryFile) {
    tmp.write("Vistrelo/settings.txt", "hide_about_on_startup=1\n");
    tmp.write("Vistrelo/settings.json", "old content that is longer than the new one will ever be ......");
    const Settings s = make(appearance(ThemeChoice::Draft, 16.5f, ButtonStyle::Hairline, 1.25f), Language::En, true);
    app::save_settings(s);
    EXPECT_EQ(read_file(dir / "settings.json"), app::serialize_settings(s));
    EXPECT_EQ(app::load_settings(), s);
    // Nothing but the two settings files: no temporary file left, the legacy file untouched.
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"settings.json", "settings.txt"}));
    // The old file has to keep its content, since loading still turns to it whenever the JSON file
    // cannot be used.
    EXPECT_EQ(read_file(dir / "settings.txt"), "hide_about_on_startup=1\n");

    // A second save over the first shows that replacing works repeatedly, and that the file holds
    // the serialised text with nothing added, not even a final line end.
    app::save_settings(Settings{});
    EXPECT_EQ(read_file(dir / "settings.json"), kDefaultFile);
}

// The temporary file can be written, and only the last step, putting it in place, fails. That is
// the point where a leftover could stay behind, so the folder listing must show the blocking
// folder alone.
TEST_F(SettingsFiles, FailedSaveIsSilentAndLeavesNoTemporaryFile) {
    fs::create_directories(dir / "settings.json");  // rename over a folder fails
    app::save_settings(with_lang(Language::En));
    EXPECT_TRUE(fs::is_directory(dir / "settings.json"));
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"settings.json"});
}

}  // namespace

}  // namespace app_settings_test
