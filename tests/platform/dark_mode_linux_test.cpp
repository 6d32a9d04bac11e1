#include "platform/dark_mode_portal.hpp"

#include <gtest/gtest.h>

#include <glib.h>

#include <optional>
#include <string>

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace platform_dark_mode_test {

namespace {

using platform::portal::parse_color_scheme_reply;
using platform::portal::parse_setting_changed;

// Builds a variant from GVariant text notation; the test owns the reference.
struct Parsed {
    explicit Parsed(const char* text) : v(g_variant_ref_sink(g_variant_new_parsed(text))) {}
    ~Parsed() { g_variant_unref(v); }
    GVariant* v;
};

TEST(PlatformDarkMode, ReplyParse) {
    struct Case {
        const char* reply;
        std::optional<bool> expected;
    };
    const Case cases[] = {
        // ReadOne: (v) holding the value
        {"(<uint32 1>,)", true},
        {"(<uint32 2>,)", false},
        {"(<uint32 0>,)", std::nullopt},
        {"(<uint32 3>,)", std::nullopt},
        // Read: one more variant around the value
        {"(<<uint32 1>>,)", true},
        {"(<<uint32 2>>,)", false},
        // wrong types
        {"(<int32 1>,)", std::nullopt},
        {"(<'dark'>,)", std::nullopt},
        {"(<true>,)", std::nullopt},
        {"(uint32 1,)", std::nullopt},
        {"(<uint32 1>, <uint32 1>)", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        Parsed p(c.reply);
        EXPECT_EQ(parse_color_scheme_reply(p.v), c.expected);
    }
    EXPECT_EQ(parse_color_scheme_reply(nullptr), std::nullopt);
}

TEST(PlatformDarkMode, SettingChangedSignal) {
    {
        Parsed p("('org.freedesktop.appearance', 'color-scheme', <uint32 1>)");
        std::optional<bool> out;
        ASSERT_TRUE(parse_setting_changed(p.v, out));
        EXPECT_EQ(out, true);
    }
    {
        // back to "no preference" clears a known value
        Parsed p("('org.freedesktop.appearance', 'color-scheme', <uint32 0>)");
        std::optional<bool> out = true;
        ASSERT_TRUE(parse_setting_changed(p.v, out));
        EXPECT_EQ(out, std::nullopt);
    }
    for (const char* other : {"('org.freedesktop.appearance', 'accent-color', <(1.0, 0.0, 0.0)>)",
                              "('org.gnome.desktop.interface', 'color-scheme', <uint32 1>)",
                              "('org.freedesktop.appearance', 'color-scheme')"}) {
        SCOPED_TRACE(other);
        Parsed p(other);
        std::optional<bool> out = false;
        EXPECT_FALSE(parse_setting_changed(p.v, out));
        EXPECT_EQ(out, false);  // untouched
    }
}

}  // namespace

}  // namespace platform_dark_mode_test
