#include "platform/volumes.hpp"

#include "platform/win32_windows.hpp"
#include "platform/wide_text_windows.hpp"

namespace platform {

namespace {

// Marks the calling thread so that touching a drive without a medium (an empty card reader)
// fails quietly instead of asking the user to insert a disk.
class QuietDriveErrors {
public:
    QuietDriveErrors() { ok_ = ::SetThreadErrorMode(SEM_FAILCRITICALERRORS, &old_) != FALSE; }
    ~QuietDriveErrors() {
        if (ok_) ::SetThreadErrorMode(old_, nullptr);
    }
    QuietDriveErrors(const QuietDriveErrors&) = delete;
    QuietDriveErrors& operator=(const QuietDriveErrors&) = delete;

private:
    DWORD old_ = 0;
    bool ok_ = false;
};

std::string volume_label(const wchar_t* root) {
    wchar_t label[MAX_PATH + 1] = {};
    if (!::GetVolumeInformationW(root, label, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0)) return {};
    return wide::to_utf8(label);
}

}  // namespace

std::vector<VolumeRoot> volume_roots() {
    QuietDriveErrors quiet;
    std::vector<VolumeRoot> out;
    // A, B and C are the floppy drives and the system drive, never a card. Each letter is asked
    // for its type (an unused one has none: DRIVE_NO_ROOT_DIR) rather than read from
    // GetLogicalDrives, which Wine answers from a device map that can lag behind the drives.
    for (wchar_t letter = L'D'; letter <= L'Z'; ++letter) {
        const wchar_t root[] = {letter, L':', L'\\', L'\0'};
        const UINT type = ::GetDriveTypeW(root);
        if (type != DRIVE_REMOVABLE && type != DRIVE_FIXED) continue;
        std::string name = volume_label(root);
        if (name.empty()) name = {static_cast<char>(letter), ':'};
        out.push_back({std::filesystem::path(root), std::move(name)});
    }
    return out;
}

}  // namespace platform
