#include "platform/folders.hpp"

#include "platform/win32_windows.hpp"

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <string>

namespace platform {

namespace {

// %LOCALAPPDATA% as the process environment holds it (UTF-16, so any folder name comes through),
// or nothing when it is unset or empty.
std::optional<std::filesystem::path> local_app_data_variable() {
    std::wstring value(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) return std::nullopt;
        if (n < value.size()) {
            value.resize(n);
            return std::filesystem::path(value);
        }
        value.resize(n);  // too small: n is the size needed, with the terminating null
    }
}

std::optional<std::filesystem::path> local_app_data_known_folder() {
    PWSTR path = nullptr;
    std::optional<std::filesystem::path> out;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &path)) && path && *path)
        out = std::filesystem::path(path);
    ::CoTaskMemFree(path);
    return out;
}

// Every folder of the program lives under Local AppData: settings, crash log and cache alike.
std::optional<std::filesystem::path> base_dir() {
    if (auto local = local_app_data_variable()) return local;
    return local_app_data_known_folder();
}

}  // namespace

std::optional<std::filesystem::path> settings_base_dir() { return base_dir(); }

std::optional<std::filesystem::path> state_base_dir() { return base_dir(); }

std::optional<std::filesystem::path> cache_base_dir() { return base_dir(); }

}  // namespace platform
