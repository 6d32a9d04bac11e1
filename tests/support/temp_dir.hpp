#pragma once
// A temporary folder for one test, removed with everything in it at the end of the test.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
    // Writes a file (creating parent folders) and returns its path.
    std::filesystem::path write(std::string_view relative, std::string_view bytes) const;

private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& p);

// Removes `path` with all under it, as std::filesystem::remove_all does (throwing when it
// cannot). On Windows a deleted file that a worker of the program still reads keeps its name
// until it is closed (under Wine, and on NTFS without POSIX deletion), so that its folder cannot
// go yet: the removal is tried again for up to five seconds.
void remove_all_once_closed(const std::filesystem::path& path);

// The names of the entries of a folder, sorted.
std::vector<std::string> names_in(const std::filesystem::path& dir);

// A new, empty folder under `parent` named `prefix` and six characters of its own; throws when
// none can be made.
std::filesystem::path make_unique_dir(const std::filesystem::path& parent, std::string_view prefix);

// Makes a symbolic link at `link` that points to `target`; returns why it could not ("" when
// made). Windows makes links only with a privilege or in developer mode.
std::string make_symlink(const std::filesystem::path& target, const std::filesystem::path& link);

#ifdef _WIN32
inline constexpr bool kSymlinksMayBeRefused = true;
#else
inline constexpr bool kSymlinksMayBeRefused = false;
#endif
// Why no link can be made here ("" where links can be made: always on POSIX).
std::string symlinks_refused();

// Sets an environment variable for the scope, restoring the old value (or its absence). On
// Windows the variable is set in the wide environment, which the program reads.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);  // value (UTF-8 on Windows) nullptr unsets
    // A path's own text (wide on Windows: a path's c_str() lands here there).
    ScopedEnv(const char* name, const std::filesystem::path& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    using Text = std::filesystem::path::string_type;
    void save();
    std::string name_;
    Text old_;
    bool had_ = false;
};

}  // namespace testing_support

// The first line of a test that makes symbolic links: where the system refuses them (Windows
// without the privilege), the test is skipped saying why.
#define LINKS_OR_SKIP()                                                                        \
    do {                                                                                       \
        const std::string links_refused_ = ::testing_support::symlinks_refused();              \
        if (!links_refused_.empty()) GTEST_SKIP() << "no symbolic link can be made here: " << links_refused_; \
    } while (false)

