#include "base/file_write.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/file_id.hpp"
#include "base/file_read.hpp"
#include "base/language.hpp"
#include "base/os_file.hpp"
#include "support/temp_dir.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace base_file_write_test {

namespace {

namespace fs = std::filesystem;
using testing_support::names_in;
using testing_support::read_file;
using testing_support::TempDir;

constexpr std::size_t kBound = std::size_t{1} << 20;

TEST(FileWrite, CreatesAndReplacesWithoutLeavingTemporaries) {
    TempDir dir;
    const auto target = dir / "settings.json";
    EXPECT_EQ(base::write_file_atomic(target, "first version, long", kBound), "");
    EXPECT_EQ(read_file(target), "first version, long");
    // A shorter content replaces the whole file (no tail of the old one).
    EXPECT_EQ(base::write_file_atomic(target, "v2", kBound), "");
    EXPECT_EQ(read_file(target), "v2");
    const std::string binary("a\0b\xff", 4);
    EXPECT_EQ(base::write_file_atomic(target, binary, kBound), "");
    EXPECT_EQ(read_file(target), binary);
    EXPECT_EQ(base::write_file_atomic(target, "", kBound), "");
    EXPECT_EQ(read_file(target), "");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings.json"});
}

TEST(FileWrite, FailureInReadOnlyFolderKeepsOldFile) {
    TempDir dir;
    const auto folder = dir / "ro";
    fs::create_directory(folder);
    const auto target = folder / "catalog.json";
    ASSERT_EQ(base::write_file_atomic(target, "old", kBound), "");
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    {
        // Privileged users write into read-only folders anyway: nothing to observe then.
        std::ofstream probe(folder / "probe");
        if (probe) {
            probe.close();
            fs::remove(folder / "probe");
            GTEST_SKIP() << "folder permissions are not enforced for this user";
        }
    }
    EXPECT_NE(base::write_file_atomic(target, "new", kBound), "");
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"catalog.json"});
}

// Failures that happen whatever the user's rights.
TEST(FileWrite, FailuresReportAnErrorAndKeepTheOldContent) {
    TempDir dir;
    // The target is a folder: it is left as it is and no temporary file stays.
    dir.write("b.json/inside", "x");
    EXPECT_NE(base::write_file_atomic(dir / "b.json", "new", kBound), "");
    EXPECT_EQ(read_file(dir / "b.json/inside"), "x");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"b.json"});

    // A missing parent folder.
    EXPECT_NE(base::write_file_atomic(dir / "no/such/c.json", "x", kBound), "");
}

// The temporary name is short and hidden whatever the target's length: a target whose name is
// at the file system's 255-byte limit is written.
TEST(FileWrite, TemporaryNamesAreShortWhateverTheTarget) {
    TempDir dir;
    for (std::size_t length : {252u, 253u, 254u, 255u}) {
        const fs::path target = dir / (std::string(length - 4, 'n') + ".xmp");
        ASSERT_EQ(target.filename().native().size(), length);
        EXPECT_EQ(base::write_file_atomic(target, "sidecar", kBound), "") << length;
        EXPECT_EQ(read_file(target), "sidecar");
    }
    EXPECT_EQ(names_in(dir.path()).size(), 4u);  // no temporary file left
    EXPECT_TRUE(base::is_temp_name(".vs_tmp_0123-4"));
    EXPECT_FALSE(base::is_temp_name("photo.jpg"));
}

// What the program could not have read is not replaced: a file over the bound, a link to
// nothing (FIFOs, sockets and devices: see file_write_linux_test.cpp).
TEST(FileWrite, OnlyRegularFilesWithinTheBoundAreReplaced) {
    TempDir dir;
    struct LanguageBack {
        bool was = base::english();
        ~LanguageBack() { base::set_english(was); }
    } language_back;
    // Each refusal says why in the interface's language and leaves what stands there.
    const auto refused = [&](const char* name, const char* french, const char* english_text) {
        for (const bool english : {false, true}) {
            base::set_english(english);
            const std::optional<base::FileId> before = base::file_id(dir / name);
            EXPECT_EQ(base::write_file_atomic(dir / name, "new", kBound), english ? english_text : french) << name;
            EXPECT_EQ(base::file_id(dir / name), before) << name;
        }
    };
    dir.write("big", std::string(kBound + 1, 'x'));
    refused("big", "un fichier de plus de 1 Mio est là, laissé tel quel", "a file larger than 1 MiB is there, left as it is");
    EXPECT_EQ(fs::file_size(dir / "big"), kBound + 1);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"big"});

    LINKS_OR_SKIP();
    fs::create_symlink(dir / "missing", dir / "dangling");
    refused("dangling", "un lien vers rien, laissé tel quel", "a link to nothing, left as it is");
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
    EXPECT_EQ(fs::read_symlink(dir / "dangling"), dir / "missing");
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

// A link to a regular file is written through and stays a link.
TEST(FileWrite, ALinkToARegularFileIsWrittenThrough) {
    TempDir dir;
    dir.write("elsewhere/real.json", "old");
    LINKS_OR_SKIP();
    fs::create_symlink(dir / "elsewhere/real.json", dir / "linked.json");
    EXPECT_EQ(base::write_file_atomic(dir / "linked.json", "new", kBound), "");
    EXPECT_TRUE(fs::is_symlink(dir / "linked.json"));
    EXPECT_EQ(read_file(dir / "elsewhere/real.json"), "new");
    EXPECT_EQ(names_in(dir / "elsewhere"), std::vector<std::string>{"real.json"});
}

// Reads take regular files up to the bound, and refuse the rest at once.
TEST(FileRead, BoundedToRegularFiles) {
    TempDir dir;
    dir.write("exact", std::string(1000, 'a'));
    dir.write("over", std::string(1001, 'a'));
    dir.write("empty", "");
    EXPECT_EQ(base::read_whole_file(dir / "exact", 1000)->size(), 1000u);
    EXPECT_EQ(base::read_whole_file(dir / "empty", 1000), std::string());
    std::string why;
    EXPECT_FALSE(base::read_whole_file(dir / "over", 1000, &why));
    EXPECT_NE(why.find(base::tr("plus de 1000 octets", "larger than 1000 bytes")), std::string::npos) << why;
    fs::create_directory(dir / "folder");
    why.clear();
    EXPECT_FALSE(base::read_whole_file(dir / "folder", 1000, &why));
    EXPECT_EQ(why, base::os::error_text(base::os::Error::is_a_directory, base::english()));
    EXPECT_FALSE(base::read_whole_file(dir / "missing", 1000));
}

// Through a link, the file it names is read.
TEST(FileRead, ThroughALinkTheFileItNamesIsRead) {
    TempDir dir;
    dir.write("exact", std::string(1000, 'a'));
    LINKS_OR_SKIP();
    fs::create_symlink(dir / "exact", dir / "link");
    EXPECT_EQ(base::read_whole_file(dir / "link", 1000)->size(), 1000u);
}

}  // namespace

}  // namespace base_file_write_test
