#include "platform/folders.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/temp_dir.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace platform_folders_test {

namespace {

using testing_support::ScopedEnv;

struct EnvCase {
    const char* name;
    const char* localappdata;  // nullptr: unset
    const char* xdg;           // the XDG variable of the folder under test
    const char* home;
    std::optional<std::string> expected;
};

struct FolderKind {
    const char* xdg_variable;
    const char* home_relative;
    std::optional<std::filesystem::path> (*get)();
};

const FolderKind kKinds[] = {
    {"XDG_CONFIG_HOME", ".config", platform::settings_base_dir},
    {"XDG_STATE_HOME", ".local/state", platform::state_base_dir},
    {"XDG_CACHE_HOME", ".cache", platform::cache_base_dir},
};

// "~" in an expected value stands for the HOME of the case followed by the folder's own
// relative part.
const EnvCase kCases[] = {
    {"localappdata wins", "/l/app", "/x/dg", "/home/u", "/l/app"},
    {"empty localappdata ignored", "", "/x/dg", "/home/u", "/x/dg"},
    {"xdg absolute", nullptr, "/x/dg", "/home/u", "/x/dg"},
    {"xdg relative ignored", nullptr, "rel/dir", "/home/u", "~"},
    {"xdg empty ignored", nullptr, "", "/home/u", "~"},
    {"home fallback", nullptr, nullptr, "/home/u", "~"},
    {"nothing without home", nullptr, nullptr, nullptr, std::nullopt},
    {"nothing with empty home", nullptr, "relative", "", std::nullopt},
    {"localappdata without home", "/l/app", nullptr, nullptr, "/l/app"},
};

TEST(PlatformFolders, EnvironmentTable) {
    for (const auto& kind : kKinds) {
        for (const auto& c : kCases) {
            SCOPED_TRACE(std::string(kind.xdg_variable) + ": " + c.name);
            ScopedEnv local("LOCALAPPDATA", c.localappdata);
            ScopedEnv xdg(kind.xdg_variable, c.xdg);
            ScopedEnv home("HOME", c.home);
            auto got = kind.get();
            if (!c.expected) {
                EXPECT_FALSE(got.has_value());
                continue;
            }
            std::filesystem::path want = *c.expected == "~"
                                             ? std::filesystem::path(c.home) / kind.home_relative
                                             : std::filesystem::path(*c.expected);
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, want);
        }
    }
}

// Each folder reads its own XDG variable only.
TEST(PlatformFolders, EachFolderReadsItsOwnXdgVariable) {
    ScopedEnv local("LOCALAPPDATA", nullptr);
    ScopedEnv home("HOME", "/home/u");
    ScopedEnv config("XDG_CONFIG_HOME", "/c");
    ScopedEnv state("XDG_STATE_HOME", "/s");
    ScopedEnv cache("XDG_CACHE_HOME", "/k");
    EXPECT_EQ(platform::settings_base_dir(), std::filesystem::path("/c"));
    EXPECT_EQ(platform::state_base_dir(), std::filesystem::path("/s"));
    EXPECT_EQ(platform::cache_base_dir(), std::filesystem::path("/k"));
}

}  // namespace

}  // namespace platform_folders_test
