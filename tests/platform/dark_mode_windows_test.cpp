// The dark preference on Windows, read from the registry value the desktop writes. The test
// runs in a child process whose HKEY_CURRENT_USER is redirected to a key of the test's own
// (RegOverridePredefKey), so the user's real theme is never touched; the watcher thread is
// the process's, started once.
#include "platform/dark_mode.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/child_process_windows.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace platform_dark_mode_windows_test {

namespace {

using windows_child::eventually;

constexpr const wchar_t* kKeyVariable = L"VISTRELO_TEST_DARK_KEY";
constexpr const wchar_t* kPersonalize = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

std::atomic<int> g_changes{0};

void set_light_theme(DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kPersonalize, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(::RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                               sizeof value),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
}

bool reads(std::optional<bool> wanted) {
    return eventually([&] { return platform::prefers_dark() == wanted; });
}

// The child's side: every step is seen by the background reading, and each change calls the
// callback.
void follow_the_registry() {
    wchar_t name[256];
    const DWORD n = ::GetEnvironmentVariableW(kKeyVariable, name, 256);
    ASSERT_TRUE(n > 0 && n < 256);
    HKEY root = nullptr;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, name, 0, KEY_ALL_ACCESS, &root), ERROR_SUCCESS);
    ASSERT_EQ(::RegOverridePredefKey(HKEY_CURRENT_USER, root), ERROR_SUCCESS);

    platform::watch_dark_preference([] { g_changes.fetch_add(1); });
    // No Personalize key at all yet: unknown, and no call.
    ::Sleep(200);
    EXPECT_EQ(platform::prefers_dark(), std::nullopt);
    EXPECT_EQ(g_changes.load(), 0);

    // The key appears (with its parents) and says dark.
    set_light_theme(0);
    EXPECT_TRUE(reads(true));
    EXPECT_TRUE(eventually([] { return g_changes.load() == 1; }));

    set_light_theme(1);
    EXPECT_TRUE(reads(false));
    EXPECT_TRUE(eventually([] { return g_changes.load() == 2; }));

    // Another value of the key changing is no change of the preference.
    HKEY key = nullptr;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, kPersonalize, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    const DWORD other = 0;
    ::RegSetValueExW(key, L"SystemUsesLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&other), sizeof other);
    ::Sleep(200);
    EXPECT_EQ(g_changes.load(), 2);

    // The value removed: unknown again.
    EXPECT_EQ(::RegDeleteValueW(key, L"AppsUseLightTheme"), ERROR_SUCCESS);
    ::RegCloseKey(key);
    EXPECT_TRUE(reads(std::nullopt));

    // The whole key deleted and made again.
    set_light_theme(1);
    EXPECT_TRUE(reads(false));
    EXPECT_EQ(::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes"), ERROR_SUCCESS);
    EXPECT_TRUE(reads(std::nullopt));
    set_light_theme(0);
    EXPECT_TRUE(reads(true));

    ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    ::RegCloseKey(root);
}

TEST(PlatformDarkModeWindows, FollowsTheAppThemeValueAndItsChanges) {
    if (windows_child::child_case()) {
        follow_the_registry();
        return;
    }
    const std::wstring name = L"Software\\Vistrelo-test-dark-" + std::to_wstring(::GetCurrentProcessId());
    HKEY root = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root, nullptr),
              ERROR_SUCCESS);
    ::RegCloseKey(root);
    windows_child::TempDir dir;
    windows_child::ScopedEnv variable(kKeyVariable, name.c_str());
    const auto outcome = windows_child::run_child_case(dir.path(), "follow");
    ::RegDeleteTreeW(HKEY_CURRENT_USER, name.c_str());
    ::RegDeleteKeyW(HKEY_CURRENT_USER, name.c_str());
    EXPECT_EQ(outcome.exit_code, 0u) << windows_child::describe(outcome);
}

}  // namespace

}  // namespace platform_dark_mode_windows_test
