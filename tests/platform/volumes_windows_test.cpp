#include "platform/volumes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/child_process_windows.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace platform_volumes_windows_test {

namespace {

using windows_child::TempDir;

bool under_wine() { return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

bool drive_present(wchar_t letter) {
    const wchar_t root[] = {letter, L':', L'\\', L'\0'};
    return ::GetDriveTypeW(root) != DRIVE_NO_ROOT_DIR;
}

// Runs a program of the host system under Wine, with its arguments quoted one by one.
bool run_host_program(const std::wstring& program, const std::vector<std::wstring>& args) {
    std::wstring command = L"\"" + program + L"\"";
    for (const auto& a : args) command += L" \"" + a + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    ::WaitForSingleObject(process.hProcess, 10000);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return true;
}

// The host path of a Windows path, under Wine.
std::wstring host_path(const std::filesystem::path& p) {
    using Convert = char* (*)(const wchar_t*);
    auto convert = reinterpret_cast<Convert>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* host = convert ? convert(p.c_str()) : nullptr;
    if (!host) return {};
    const std::string bytes(host);
    std::wstring out = std::filesystem::path(std::u8string(bytes.begin(), bytes.end())).wstring();
    ::HeapFree(::GetProcessHeap(), 0, host);
    return out;
}

// A drive letter standing for a folder for the scope: on Windows a substituted drive
// (DefineDosDeviceW); under Wine a link in the prefix's dosdevices folder, which is what a
// drive is there.
class MappedDrive {
public:
    MappedDrive(wchar_t letter, const std::filesystem::path& folder) : letter_(letter), folder_(folder) {
        const wchar_t device[] = {letter, L':', L'\0'};
        if (!under_wine()) {
            ok_ = ::DefineDosDeviceW(0, device, folder.c_str()) != FALSE;
            return;
        }
        wchar_t prefix[4096];
        const DWORD n = ::GetEnvironmentVariableW(L"WINEPREFIX", prefix, 4096);
        if (n == 0 || n >= 4096) return;
        link_ = std::wstring(prefix, n) + L"/dosdevices/" + static_cast<wchar_t>(std::towlower(letter)) + L":";
        const std::wstring target = host_path(folder);
        if (target.empty() || !run_host_program(L"Z:\\bin\\ln", {L"-s", L"-n", target, link_})) return;
        ok_ = windows_child::eventually([&] { return drive_present(letter_); }, std::chrono::seconds(5));
    }
    ~MappedDrive() {
        const wchar_t device[] = {letter_, L':', L'\0'};
        if (!under_wine()) {
            if (ok_) ::DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, device, folder_.c_str());
        } else if (!link_.empty()) {
            run_host_program(L"Z:\\bin\\rm", {L"-f", link_});
        }
    }
    MappedDrive(const MappedDrive&) = delete;
    MappedDrive& operator=(const MappedDrive&) = delete;
    bool ok() const { return ok_; }

private:
    wchar_t letter_;
    std::filesystem::path folder_;
    std::wstring link_;
    bool ok_ = false;
};

// A letter no drive uses, searched from `from` towards `to`.
wchar_t free_letter(wchar_t from, wchar_t to) {
    const int step = from <= to ? 1 : -1;
    for (wchar_t l = from;; l = static_cast<wchar_t>(l + step)) {
        if (!drive_present(l)) return l;
        if (l == to) return 0;
    }
}

std::string utf8(const std::wstring& text) {
    const auto bytes = std::filesystem::path(text).u8string();
    return std::string(bytes.begin(), bytes.end());
}

// The name the drive must have: its volume label, else the letter and a colon.
std::string expected_name(wchar_t letter) {
    const wchar_t root[] = {letter, L':', L'\\', L'\0'};
    wchar_t label[MAX_PATH + 1] = {};
    if (::GetVolumeInformationW(root, label, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0) && label[0])
        return utf8(label);
    return {static_cast<char>(letter), ':'};
}

TEST(PlatformVolumesWindows, MappedDrivesShowUpInLetterOrderAndNeverBelowD) {
    TempDir card;
    std::filesystem::create_directory(card / "DCIM");
    const wchar_t low = free_letter(L'E', L'Y');
    const wchar_t high = free_letter(L'Y', L'E');
    const wchar_t below_d = free_letter(L'A', L'B');
    if (!low || low == high) GTEST_SKIP() << "no two free drive letters between E: and Y:";
    MappedDrive second(high, card.path());
    MappedDrive first(low, card.path());
    if (!first.ok() || !second.ok()) GTEST_SKIP() << "drive letters cannot be mapped to a folder here";
    std::optional<MappedDrive> floppy;
    if (below_d) floppy.emplace(below_d, card.path());

    const auto roots = platform::volume_roots();
    std::vector<std::wstring> listed;
    for (const auto& r : roots) listed.push_back(r.root.wstring());
    auto find = [&](wchar_t letter) {
        return std::find(listed.begin(), listed.end(), std::wstring{letter, L':', L'\\'}) - listed.begin();
    };
    const auto low_at = find(low), high_at = find(high);
    ASSERT_LT(high_at, static_cast<std::ptrdiff_t>(roots.size()));
    ASSERT_LT(low_at, high_at);
    EXPECT_EQ(roots[low_at].name, expected_name(low));
    EXPECT_EQ(roots[high_at].name, expected_name(high));
    // The caller finds the card through the root.
    EXPECT_TRUE(std::filesystem::is_directory(roots[low_at].root / "DCIM"));

    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
    for (const auto& r : listed) EXPECT_GE(r[0], L'D') << std::filesystem::path(r);
    if (floppy && floppy->ok()) {
        EXPECT_EQ(find(below_d), static_cast<std::ptrdiff_t>(listed.size()));
    }
}

}  // namespace

}  // namespace platform_volumes_windows_test
