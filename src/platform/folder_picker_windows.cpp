#include "platform/folder_picker.hpp"

#include "platform/win32_windows.hpp"
#include "platform/wide_text_windows.hpp"

#include <objbase.h>
#include <shobjidl.h>

namespace platform {

namespace {

// A COM interface pointer released at the end of its scope.
template <class T>
struct ComRef {
    T* p = nullptr;
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() {
        if (p) p->Release();
    }
};

std::optional<std::filesystem::path> run_dialog(const std::optional<std::filesystem::path>& start,
                                                const std::string& title) {
    ComRef<IFileOpenDialog> dialog;
    if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog.p))))
        return std::nullopt;
    FILEOPENDIALOGOPTIONS options = 0;
    if (FAILED(dialog.p->GetOptions(&options))) return std::nullopt;
    // Folders only, and only those with a file-system path (no libraries or phones).
    if (FAILED(dialog.p->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST)))
        return std::nullopt;
    if (!title.empty()) dialog.p->SetTitle(wide::from_utf8(title).c_str());
    if (start) {
        std::error_code ec;
        ComRef<IShellItem> folder;
        if (std::filesystem::is_directory(*start, ec) &&
            SUCCEEDED(::SHCreateItemFromParsingName(start->c_str(), nullptr, IID_PPV_ARGS(&folder.p))))
            dialog.p->SetFolder(folder.p);
    }
    // Owned by the program's active window, which stays disabled while the dialog is up.
    if (FAILED(dialog.p->Show(::GetActiveWindow()))) return std::nullopt;  // cancelled, too
    ComRef<IShellItem> result;
    if (FAILED(dialog.p->GetResult(&result.p))) return std::nullopt;
    PWSTR path = nullptr;
    std::optional<std::filesystem::path> chosen;
    if (SUCCEEDED(result.p->GetDisplayName(SIGDN_FILESYSPATH, &path)) && path) chosen = std::filesystem::path(path);
    ::CoTaskMemFree(path);
    return chosen;
}

}  // namespace

std::optional<std::filesystem::path> pick_folder(const std::optional<std::filesystem::path>& start,
                                                 const std::string& title) {
    // The dialog wants a single-threaded apartment on the calling thread, for the call. A
    // thread already in an apartment keeps it (RPC_E_CHANGED_MODE: it is a multi-threaded one,
    // in which the dialog still runs).
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    std::optional<std::filesystem::path> chosen;
    if (SUCCEEDED(com) || com == RPC_E_CHANGED_MODE) chosen = run_dialog(start, title);
    if (SUCCEEDED(com)) ::CoUninitialize();
    return chosen;
}

}  // namespace platform
