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
// root); `path` is the opened key's and `missing` the part still missing. nullptr when not
// even the root opens.
HKEY open_deepest(std::wstring& path, std::wstring& missing) {
    path = kPersonalizeKey;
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
// asks to be told of the next change, reads, and waits for that change. A new key under the
// ancestor, or the opened key deleted (seen on its parent: not every system signals a deleted
// key's own watch), ends the wait like a changed value.
void watch_registry() {
    HANDLE changed = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!changed) return;
    for (;;) {
        std::wstring path, missing;
        HKEY key = open_deepest(path, missing);
        if (!key) break;
        const bool found = missing.empty();
        HKEY parent = nullptr;
        if (!path.empty()) {
            const std::size_t cut = path.rfind(L'\\');
            const std::wstring parent_path = path.substr(0, cut == std::wstring::npos ? 0 : cut);
            if (::RegOpenKeyExW(HKEY_CURRENT_USER, parent_path.empty() ? nullptr : parent_path.c_str(), 0, KEY_NOTIFY,
                                &parent) != ERROR_SUCCESS)
                parent = nullptr;
        }
        // Asked for before reading, so that a change between the two is not lost.
        const DWORD filter = found ? REG_NOTIFY_CHANGE_LAST_SET : REG_NOTIFY_CHANGE_NAME;
        LONG notify = ::RegNotifyChangeKeyValue(key, FALSE, filter, changed, TRUE);
        if (notify == ERROR_SUCCESS && parent)
            notify = ::RegNotifyChangeKeyValue(parent, FALSE, REG_NOTIFY_CHANGE_NAME, changed, TRUE);
        store(found ? read_preference(key) : std::nullopt);
        // A change between the look and the request (the next missing key made, the opened one
        // deleted) comes with no notification: look again at once.
        std::wstring path_now, missing_now;
        HKEY now = open_deepest(path_now, missing_now);
        const bool moved = !now || path_now != path;
        if (now) ::RegCloseKey(now);
        if (notify == ERROR_SUCCESS && !moved) ::WaitForSingleObject(changed, INFINITE);
        if (parent) ::RegCloseKey(parent);
        ::RegCloseKey(key);
        // A key deleted under our hands is looked for again; any other refusal ends the watch.
        if (notify != ERROR_SUCCESS && notify != ERROR_KEY_DELETED) break;
    }
    ::CloseHandle(changed);
}

}  // namespace

void dark_source::watch_system_preference() { watch_registry(); }

}  // namespace platform
