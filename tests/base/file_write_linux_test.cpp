// Writes and reads of what only a POSIX file system has in a folder: FIFOs, sockets and links to
// devices are neither replaced nor read.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "base/file_read.hpp"
#include "base/file_write.hpp"
#include "base/language.hpp"
#include "base/os_file.hpp"
#include "support/temp_dir.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace base_file_write_linux_test {

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

constexpr std::size_t kBound = std::size_t{1} << 20;

// What stands at a path, as a rename or a replacement would change it.
struct Identity {
    ino_t inode = 0;
    mode_t mode = 0;
    bool operator==(const Identity&) const = default;
};
Identity identity(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return {st.st_ino, st.st_mode};
}

TEST(FileWrite, FifosSocketsAndLinksToDevicesAreNotReplaced) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", dir / "zero");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sock_path = (dir / "sock").string();
    ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock_path.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    struct LanguageBack {
        bool was = base::english();
        ~LanguageBack() { base::set_english(was); }
    } language_back;
    // Each refusal says why in the interface's language.
    for (const char* name : {"fifo", "zero", "sock"}) {
        for (const bool english : {false, true}) {
            base::set_english(english);
            const Identity before = identity(dir / name);
            EXPECT_EQ(base::write_file_atomic(dir / name, "new", kBound),
                      english ? "not a regular file, left as it is" : "pas un fichier ordinaire, laissé tel quel")
                << name;
            EXPECT_EQ(identity(dir / name), before) << name;
        }
    }
    ::close(sock);
}

TEST(FileRead, FifosAndEndlessDevicesAreRefusedAtOnce) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);  // no writer: an open would wait
    fs::create_symlink("/dev/zero", dir / "zero");          // endless
    for (const char* name : {"fifo", "zero"}) {
        std::string why;
        EXPECT_FALSE(base::read_whole_file(dir / name, 1000, &why)) << name;
        EXPECT_EQ(why, base::os::error_text(base::os::Error::not_a_regular_file, base::english())) << name;
    }
}

}  // namespace

}  // namespace base_file_write_linux_test
