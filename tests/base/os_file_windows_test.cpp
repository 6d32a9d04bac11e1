#include "base/os_file.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "base/file_read.hpp"
#include "base/file_write.hpp"
#include "base/language.hpp"
#include "support/temp_dir.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace base_os_file_windows_test {

namespace {

namespace fs = std::filesystem;
namespace os = base::os;
using os::Error;
using testing_support::read_file;
using testing_support::TempDir;

void make(const fs::path& p, std::string_view text) {
    os::OsError error;
    os::File f = os::create_new(p, error);
    ASSERT_TRUE(f.is_open()) << os::error_text(error);
    const os::OsError written = os::write_all(f.native(), std::as_bytes(std::span(text)));
    ASSERT_FALSE(written) << os::error_text(written) << " " << written.system;
}

// The file opened as another program may hold it: without sharing anything.
class HeldWithoutSharing {
public:
    explicit HeldWithoutSharing(const fs::path& p)
        : h_(::CreateFileW(p.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~HeldWithoutSharing() {
        if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
    }
    bool held() const { return h_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE h_;
};

// Names differ only in case on Windows volumes: a new file or a placed one never takes the name
// of another file in another case.
TEST(OsFileWindows, CaseVariantsAreTakenNames) {
    TempDir dir;
    make(dir / "Photo.JPG", "first");
    os::OsError error;
    for (const char* name : {"Photo.JPG", "photo.jpg", "PHOTO.jpg"}) {
        EXPECT_FALSE(os::create_new(dir / name, error).is_open()) << name;
        EXPECT_EQ(error.code, Error::exists) << name;
    }
    make(dir / "other.jpg", "second");
    EXPECT_EQ(os::rename_no_replace(dir / "other.jpg", dir / "photo.jpg").code, Error::exists);
    EXPECT_EQ(os::rename_no_replace(dir / "other.jpg", dir / "Photo.JPG").code, Error::exists);
    EXPECT_EQ(read_file(dir / "Photo.JPG"), "first");
    EXPECT_EQ(read_file(dir / "other.jpg"), "second");
    // The replacing rename of our own files does replace, whatever the case.
    EXPECT_FALSE(os::rename_replace(dir / "other.jpg", dir / "photo.jpg"));
    EXPECT_EQ(read_file(dir / "Photo.JPG"), "second");
    EXPECT_FALSE(fs::exists(dir / "other.jpg"));
}

// A file another program holds open without sharing is "busy", at once, for every operation
// that needs its content or its name; its attributes can still be read.
TEST(OsFileWindows, FileHeldWithoutSharingIsBusy) {
    TempDir dir;
    make(dir / "held.xmp", "<x/>");
    make(dir / "new.xmp", "<y/>");
    const HeldWithoutSharing holder(dir / "held.xmp");
    ASSERT_TRUE(holder.held());
    os::OsError error;
    EXPECT_FALSE(os::open_read(dir / "held.xmp", error).is_open());
    EXPECT_EQ(error.code, Error::busy);
    EXPECT_EQ(os::remove_file(dir / "held.xmp").code, Error::busy);
    const os::OsError replaced = os::rename_replace(dir / "new.xmp", dir / "held.xmp");
    EXPECT_TRUE(replaced.code == Error::busy || replaced.code == Error::access_denied) << os::error_text(replaced);
    EXPECT_EQ(os::create_new(dir / "held.xmp", error).is_open(), false);
    EXPECT_EQ(error.code, Error::exists);
    const auto info = os::file_info(dir / "held.xmp", error);
    ASSERT_TRUE(info) << os::error_text(error);
    EXPECT_EQ(info->size, 4u);

    // What the user reads: the reason, in the interface's language.
    base::set_english(false);
    std::string why;
    EXPECT_FALSE(base::read_whole_file(dir / "held.xmp", 1000, &why));
    EXPECT_EQ(why, "ouvert par un autre programme");
    EXPECT_NE(base::write_file_atomic(dir / "held.xmp", "<z/>", 1000), "");
    EXPECT_EQ(read_file(dir / "new.xmp"), "<y/>");
}

// The atomic write of our own files replaces through MoveFileExW and leaves no temporary; what
// is not a file of ours (a folder) stays.
TEST(OsFileWindows, AtomicWritesReplaceOurOwnFiles) {
    TempDir dir;
    const fs::path target = dir / "settings.json";
    EXPECT_EQ(base::write_file_atomic(target, "first, longer", 1000), "");
    EXPECT_EQ(base::write_file_atomic(target, "second", 1000), "");
    EXPECT_EQ(read_file(target), "second");
    EXPECT_EQ(testing_support::names_in(dir.path()), std::vector<std::string>{"settings.json"});
    fs::create_directory(dir / "folder.json");
    base::set_english(true);
    EXPECT_EQ(base::write_file_atomic(dir / "folder.json", "x", 1000), "not a regular file, left as it is");
    base::set_english(false);
    EXPECT_TRUE(fs::is_directory(dir / "folder.json"));
}

// Names beyond ASCII reach the system as UTF-16, not through a code page.
TEST(OsFileWindows, NamesReachTheSystemAsUtf16) {
    TempDir dir;
    make(dir.path() / fs::path(u8"Été 📷.jpg"), "photo");
    WIN32_FIND_DATAW found{};
    const HANDLE h = ::FindFirstFileW((dir.path() / L"*.jpg").c_str(), &found);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ::FindClose(h);
    EXPECT_EQ(std::wstring(found.cFileName), std::wstring(L"\u00C9t\u00E9 \U0001F4F7.jpg"));
}

}  // namespace

}  // namespace base_os_file_windows_test
