// The desktop's app theme: HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize,
// DWORD AppsUseLightTheme (0 dark, anything else light; absent: unknown), read and then watched
// for changes on a background thread.
#include "platform/dark_mode_source.hpp"

#include "platform/win32_windows.hpp"

#include <string>

namespace platform {

namespace {

constexpr const wchar_t* kPersonalizeKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr const wchar_t* kLightThemeValue = L"AppsUseLightTheme";

using dark_source::store;

std::optional<bool> read_preference(HKEY key) {
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    if (::RegQueryValueExW(key, kLightThemeValue, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
        return std::nullopt;
    return value == 0;
}

// The key itself when it exists, else its deepest existing ancestor (at worst the user's hive
// root), with the part still missing; nullptr when not even that opens.
HKEY open_deepest(std::wstring& missing) {
    std::wstring path = kPersonalizeKey;
    missing.clear();
    for (;;) {
        HKEY key = nullptr;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, path.empty() ? nullptr : path.c_str(), 0, KEY_QUERY_VALUE | KEY_NOTIFY,
                            &key) == ERROR_SUCCESS)
            return key;
        if (path.empty()) return nullptr;
        const std::size_t cut = path.rfind(L'\\');
        missing = path.substr(cut == std::wstring::npos ? 0 : cut + 1) + (missing.empty() ? L"" : L"\\" + missing);
        path.resize(cut == std::wstring::npos ? 0 : cut);
    }
}

// Each round opens the key (or, while it is missing, the ancestor it will be created under),
// asks to be told of the next change, reads, and waits for that change. A deleted key, or a
// new key under the ancestor, ends the wait like a changed value.
void watch_registry() {
    HANDLE changed = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!changed) return;
    for (;;) {
        std::wstring missing;
        HKEY key = open_deepest(missing);
        if (!key) break;
        const bool found = missing.empty();
        // Asked for before reading, so that a change between the two is not lost.
        const DWORD filter = found ? REG_NOTIFY_CHANGE_LAST_SET : REG_NOTIFY_CHANGE_NAME;
        const LONG notify = ::RegNotifyChangeKeyValue(key, FALSE, filter, changed, TRUE);
        store(found ? read_preference(key) : std::nullopt);
        if (notify != ERROR_SUCCESS) {
            ::RegCloseKey(key);
            break;
        }
        // The next missing key made between the look and the request: no change will come.
        bool appeared = false;
        if (!found) {
            HKEY next = nullptr;
            const std::wstring name = missing.substr(0, missing.find(L'\\'));
            appeared = ::RegOpenKeyExW(key, name.c_str(), 0, KEY_QUERY_VALUE, &next) == ERROR_SUCCESS;
            if (appeared) ::RegCloseKey(next);
        }
        if (!appeared) ::WaitForSingleObject(changed, INFINITE);
        ::RegCloseKey(key);
    }
    ::CloseHandle(changed);
}

}  // namespace

void dark_source::watch_system_preference() { watch_registry(); }

}  // namespace platform
