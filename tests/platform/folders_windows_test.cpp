#include "platform/folders.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/child_process_windows.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace platform_folders_windows_test {

namespace {

using windows_child::ScopedEnv;

const std::pair<const char*, std::optional<std::filesystem::path> (*)()> kFolders[] = {
    {"settings", platform::settings_base_dir},
    {"state", platform::state_base_dir},
    {"cache", platform::cache_base_dir},
};

TEST(PlatformFoldersWindows, LocalAppDataWinsWhateverItsName) {
    // Outside the ANSI code page: only the wide environment carries it whole.
    const std::wstring local = L"C:\\Users\\u\\Caf\u00e9 \u65e5\u672c \U0001F4F7\\Local";
    ScopedEnv variable(L"LOCALAPPDATA", local.c_str());
    for (const auto& [name, get] : kFolders) {
        SCOPED_TRACE(name);
        EXPECT_EQ(get(), std::filesystem::path(local));
    }
}

TEST(PlatformFoldersWindows, TheKnownFolderWhenTheVariableIsUnsetOrEmpty) {
    for (const wchar_t* value : {static_cast<const wchar_t*>(nullptr), L""}) {
        SCOPED_TRACE(value ? "empty" : "unset");
        ScopedEnv variable(L"LOCALAPPDATA", value);
        const auto settings = platform::settings_base_dir();
        ASSERT_TRUE(settings.has_value());
        // The profile's own Local AppData, which exists.
        EXPECT_TRUE(settings->is_absolute()) << *settings;
        EXPECT_TRUE(std::filesystem::is_directory(*settings)) << *settings;
        EXPECT_EQ(_wcsicmp(settings->filename().c_str(), L"Local"), 0) << *settings;
        EXPECT_EQ(_wcsicmp(settings->parent_path().filename().c_str(), L"AppData"), 0) << *settings;
        for (const auto& [name, get] : kFolders) EXPECT_EQ(get(), settings) << name;
    }
}

}  // namespace

}  // namespace platform_folders_windows_test
