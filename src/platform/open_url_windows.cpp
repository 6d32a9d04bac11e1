// Opens the address with the shell's handler for its scheme (the default browser). The address
// is handed over as the one thing to open, never as a command line.
#include "platform/open_url.hpp"

#include "platform/win32_windows.hpp"
#include "platform/wide_text_windows.hpp"

#include <objbase.h>
#include <shellapi.h>

#include <string>

namespace platform {

bool open_url(std::string_view url) {
    if (!is_openable_url(url)) return false;
    const std::wstring address = wide::from_utf8(url);
    if (address.empty()) return false;
    // Some handlers need COM on the calling thread; an apartment the thread already has is kept.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // Values above 32 mean success.
    const auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (SUCCEEDED(com)) ::CoUninitialize();
    return result > 32;
}

}  // namespace platform
