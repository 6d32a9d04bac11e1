/*
 * Checks the operating-system file layer on real files in a temporary folder, along with the way
 * it turns failures into error kinds and French or English text. Content is put in place by make
 * and read back by read_all, which both go through the layer, so a fault in its basic reads or
 * writes shows in several tests. Failures arrive as an OsError, returned or stored in an
 * out-parameter, that tests true when there is an error; success is therefore written as
 * EXPECT_FALSE. The interface language is shared state, so the tests that check wording set it
 * themselves first.
 */
#include "base/os_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/language.hpp"
#include "support/temp_dir.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace base_os_file_test {

namespace {

namespace fs = std::filesystem;
namespace os = base::os;
using os::Error;
using testing_support::read_file;
using testing_support::TempDir;

// The span points into the caller's text without copying it, so that text must outlive the call.
// The terminating null of a literal is not part of it: "x" gives one byte.
std::span<const std::byte> bytes_of(std::string_view s) { return std::as_bytes(std::span(s)); }

// Makes a file through the layer and fills it.
void make(const fs::path& p, std::string_view text) {
    os::OsError error;
    os::File f = os::create_new(p, error);
    // A failed ASSERT returns from make alone; the calling test runs on without the file it
    // wanted.
    ASSERT_TRUE(f.is_open()) << os::error_text(error);
    const os::OsError written = os::write_all(f.native(), bytes_of(text));
    ASSERT_FALSE(written) << os::error_text(written) << " " << written.system;
    // Closed by hand because a destructor could not return an error that appears at closing.
    ASSERT_FALSE(f.close());
}

// Returns the whole content. A file that does not open gives its error text in angle brackets
// instead, so a failed comparison shows the reason.
std::string read_all(const fs::path& p) {
    os::OsError error;
    os::File f = os::open_read(p, error);
    if (!f.is_open()) return "<" + os::error_text(error) + ">";
    std::string out(64, '\0');
    std::size_t used = 0;
    for (;;) {
        const os::Count n = os::read(f.native(), std::as_writable_bytes(std::span(out)).subspan(used));
        // An error ends the loop just as the end of the file does, and the caller then gets the
        // bytes read so far.
        if (n.error || n.bytes == 0) break;
        used += n.bytes;
        // Doubling a full buffer keeps the next span from being empty, since a read into no space
        // returns 0 and would pass for the end of the file. With 100 bytes, the first read can
        // fill 64, the buffer grows to 128, the next brings 36 and the last 0.
        if (used == out.size()) out.resize(out.size() * 2);
    }
    // Cuts off the zero bytes that were never filled.
    out.resize(used);
    return out;
}

// Every kind has its own text in each language, and the texts of the raw number name it.
TEST(OsFile, ErrorTextsInBothLanguages) {
    struct Case {
        Error code;
        const char* fr;
        const char* en;
    };
    const Case cases[] = {
        {Error::not_found, "introuvable", "not found"},
        {Error::access_denied, "accès refusé", "access denied"},
        {Error::refused, "opération refusée par le système de fichiers", "operation refused by the file system"},
        {Error::read_only, "volume en lecture seule", "read-only volume"},
        {Error::disk_full, "disque plein", "disk full"},
        {Error::name_too_long, "nom trop long pour ce volume", "name too long for this volume"},
        {Error::exists, "un fichier de ce nom existe déjà", "a file of that name already exists"},
        {Error::not_a_directory, "pas un dossier", "not a folder"},
        {Error::is_a_directory, "un dossier, pas un fichier", "a folder, not a file"},
        {Error::not_a_regular_file, "pas un fichier ordinaire", "not a regular file"},
        {Error::busy, "ouvert par un autre programme", "held open by another program"},
        {Error::io_error, "erreur d'entrée-sortie du disque (support retiré ou défectueux ?)",
         "disk input/output error (medium removed or faulty?)"},
        {Error::cross_device, "sur un autre volume", "on another volume"},
        {Error::unsupported, "non pris en charge par ce volume", "not supported by this volume"},
        {Error::other, "erreur du système n° 1234", "system error 1234"},
    };
    for (const Case& c : cases) {
        // The number 1234 is passed for each kind but expected in the text of Error::other alone,
        // so the other rows also prove that it is left out.
        EXPECT_EQ(os::error_text(c.code, false, 1234), c.fr);
        EXPECT_EQ(os::error_text(c.code, true, 1234), c.en);
    }
    // The text of an error value follows the interface's language now.
    const bool was = base::english();
    base::set_english(true);
    EXPECT_EQ(os::error_text(os::OsError{Error::disk_full, 0}), "disk full");
    base::set_english(false);
    EXPECT_EQ(os::error_text(os::OsError{Error::disk_full, 0}), "disque plein");
    // Failed EXPECTs do not leave the test, so the language is put back even after one. The check
    // below does not depend on it: no error gives an empty text.
    base::set_english(was);
    EXPECT_EQ(os::error_text(os::OsError{}), "");
}

// What an exception says to the user: a file-system error by its kind and file, in the
// interface's language, never as the library's English.
TEST(OsFile, ExceptionTexts) {
    base::set_english(false);
    const fs::filesystem_error missing("cannot copy", fs::path("/card/DCIM/IMG_1.JPG"),
                                       std::make_error_code(std::errc::no_such_file_or_directory));
    // Of the path, just the last component is shown, and the library's own "cannot copy" is
    // dropped.
    EXPECT_EQ(os::exception_text(missing), "introuvable (IMG_1.JPG)");
    const std::system_error full(std::make_error_code(std::errc::no_space_on_device));
    // A system_error carries no path, so no name in brackets follows.
    EXPECT_EQ(os::exception_text(full), "disque plein");
    EXPECT_EQ(os::exception_text(std::bad_alloc()), "mémoire insuffisante");
    // An exception without an error code has no kind to translate: its own message is kept, in
    // brackets after a translated prefix.
    EXPECT_EQ(os::exception_text(std::runtime_error("model answered nothing")), "erreur interne (model answered nothing)");
    base::set_english(true);
    EXPECT_EQ(os::exception_text(full), "disk full");
    EXPECT_EQ(os::exception_text(std::runtime_error("model answered nothing")), "internal error (model answered nothing)");
    base::set_english(false);
}

// The POSIX numbers of the file jobs' tables and the kinds go both ways.
TEST(OsFile, PosixNumbersAndKinds) {
    const std::pair<int, Error> cases[] = {
        {ENOENT, Error::not_found},    {EACCES, Error::access_denied},    {EPERM, Error::refused},
        {EROFS, Error::read_only},     {ENOSPC, Error::disk_full},        {ENAMETOOLONG, Error::name_too_long},
        {EEXIST, Error::exists},       {ENOTDIR, Error::not_a_directory}, {EISDIR, Error::is_a_directory},
        {EBUSY, Error::busy},          {EIO, Error::io_error},            {EXDEV, Error::cross_device},
        {EOPNOTSUPP, Error::unsupported}, {ENOSYS, Error::unsupported},
    };
    for (const auto& [number, code] : cases) {
        EXPECT_EQ(os::from_errno(number).code, code) << number;
        // The round trip starts from the kind and not the number, because EOPNOTSUPP and ENOSYS
        // share one kind and could not both come back as themselves.
        EXPECT_EQ(os::from_errno(os::errno_of(os::OsError{code, 0})).code, code) << number;
    }
    EXPECT_EQ(os::from_errno(0).code, Error::none);
    // EDOM stands for a number outside the table, which must still count as an error.
    EXPECT_EQ(os::from_errno(EDOM).code, Error::other);
    EXPECT_EQ(os::errno_of(os::OsError{}), 0);
    EXPECT_EQ(os::from_error_code(std::make_error_code(std::errc::no_such_file_or_directory)).code, Error::not_found);
}

// A new file never takes a name in use; a placing rename never replaces; an atomic replace does.
TEST(OsFile, CreateAndRenameKeepTheirPromises) {
    TempDir dir;
    make(dir / "a.jpg", "photo a");
    os::OsError error;
    EXPECT_FALSE(os::create_new(dir / "a.jpg", error).is_open());
    EXPECT_EQ(error.code, Error::exists);
    EXPECT_EQ(read_all(dir / "a.jpg"), "photo a");

    make(dir / "b.jpg", "photo b");
    const os::OsError placed = os::rename_no_replace(dir / "b.jpg", dir / "a.jpg");
    // A volume may lack a rename that refuses to replace. Either answer is accepted, but both
    // files must then be untouched.
    ASSERT_TRUE(placed.code == Error::exists || placed.code == Error::unsupported) << os::error_text(placed);
    EXPECT_EQ(read_all(dir / "a.jpg"), "photo a");
    EXPECT_EQ(read_all(dir / "b.jpg"), "photo b");
    // The rename to a free name is tried just where the volume has shown that it supports the
    // operation.
    if (placed.code == Error::exists) {
        EXPECT_FALSE(os::rename_no_replace(dir / "b.jpg", dir / "c.jpg"));
        EXPECT_EQ(read_all(dir / "c.jpg"), "photo b");
        EXPECT_FALSE(fs::exists(dir / "b.jpg"));
    }
    make(dir / "settings.tmp", "new settings");
    make(dir / "settings.json", "old settings");
    EXPECT_FALSE(os::rename_replace(dir / "settings.tmp", dir / "settings.json"));
    EXPECT_EQ(read_all(dir / "settings.json"), "new settings");
    EXPECT_FALSE(fs::exists(dir / "settings.tmp"));
    EXPECT_EQ(os::rename_replace(dir / "gone", dir / "x").code, Error::not_found);

    EXPECT_FALSE(os::remove_file(dir / "settings.json"));
    EXPECT_EQ(os::remove_file(dir / "settings.json").code, Error::not_found);
}

// What opens for reading is a regular file; the rest is refused at once by its kind.
TEST(OsFile, ReadsOnlyRegularFiles) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    os::OsError error;
    EXPECT_FALSE(os::open_read(dir / "folder", error).is_open());
    EXPECT_EQ(error.code, Error::is_a_directory);
    EXPECT_FALSE(os::open_read(dir / "missing", error).is_open());
    EXPECT_EQ(error.code, Error::not_found);
    make(dir / "file", "x");
    EXPECT_FALSE(os::open_read(dir / "file" / "below", error).is_open());
    // Systems differ on a path that goes through a regular file, so both kinds are accepted.
    EXPECT_TRUE(error.code == Error::not_a_directory || error.code == Error::not_found) << os::error_text(error);
    // With true the file must be new, so an existing one is refused; with false, below, it is
    // opened and extended, and "x" becomes "xyz".
    EXPECT_FALSE(os::open_append(dir / "file", true, error).is_open());
    EXPECT_EQ(error.code, Error::exists);
    {
        os::File f = os::open_append(dir / "file", false, error);
        ASSERT_TRUE(f.is_open()) << os::error_text(error);
        ASSERT_FALSE(os::write_all(f.native(), bytes_of("yz")));
        EXPECT_FALSE(os::flush_data(f.native()));
        // A failed query counts as 0 and so fails the check too, with its error text.
        EXPECT_TRUE(os::free_space(f.native(), error).value_or(0) > 0) << os::error_text(error);
    }
    EXPECT_EQ(read_all(dir / "file"), "xyz");
}

// Identity stays with the file across openings and renames, and tells two files apart; the
// stamp gives size and time.
TEST(OsFile, IdentityAndStamp) {
    TempDir dir;
    make(dir / "one", "12345");
    make(dir / "two", "ab");
    os::OsError error;
    const auto one = os::file_info(dir / "one", error);
    ASSERT_TRUE(one) << os::error_text(error);
    EXPECT_EQ(one->type, os::FileType::regular);
    EXPECT_EQ(one->size, 5u);
    EXPECT_GT(one->modified_ns, 0);
    const auto two = os::file_info(dir / "two", error);
    ASSERT_TRUE(two);
    EXPECT_NE(one->id, two->id);
    // Both files are in one folder, hence on one device; the rest of the identity must tell them
    // apart.
    EXPECT_EQ(one->id.device, two->id.device);
    {
        // The handle's view must agree with the path's. The block ends the handle before the
        // rename below, which some systems refuse while a file is open.
        os::File f = os::open_read(dir / "one", error);
        ASSERT_TRUE(f.is_open());
        const auto by_handle = os::file_info(f.native(), error);
        ASSERT_TRUE(by_handle);
        EXPECT_EQ(by_handle->id, one->id);
        EXPECT_EQ(by_handle->size, 5u);
    }
    ASSERT_FALSE(os::rename_replace(dir / "one", dir / "three"));
    const auto moved = os::file_info(dir / "three", error);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->id, one->id);
    EXPECT_EQ(os::file_info(dir.path(), error)->type, os::FileType::directory);
    EXPECT_FALSE(os::file_info(dir / "one", error));
    EXPECT_EQ(error.code, Error::not_found);
    EXPECT_TRUE(os::free_space(dir.path(), error).value_or(0) > 0) << os::error_text(error);
}

// Reads and writes at an offset, flushes, times copied, and the lock a second handle is refused.
TEST(OsFile, PositionedIoFlushesTimesAndLocks) {
    TempDir dir;
    os::OsError error;
    os::File f = os::create_new(dir / "copy", error);
    ASSERT_TRUE(f.is_open());
    // The end is written first: "world" fills bytes 6 to 10, then "hello " fills 0 to 5. A write
    // that ignored its offset would be caught by the read at 6.
    EXPECT_EQ(os::write_at(f.native(), bytes_of("world"), 6).bytes, 5u);
    EXPECT_EQ(os::write_at(f.native(), bytes_of("hello "), 0).bytes, 6u);
    EXPECT_FALSE(os::flush(f.native()));
    EXPECT_FALSE(os::flush_data(f.native()));
    std::string back(5, '\0');
    EXPECT_EQ(os::read_at(f.native(), std::as_writable_bytes(std::span(back)), 6).bytes, 5u);
    EXPECT_EQ(back, "world");
    // Offset 11 is the end of the 6 + 5 bytes, so nothing is left to read.
    EXPECT_EQ(os::read_at(f.native(), std::as_writable_bytes(std::span(back)), 11).bytes, 0u);
    EXPECT_FALSE(os::flush_folder(dir.path()));
    {
        // The file jobs flush a folder as they flush a file.
        os::File folder = os::open_folder(dir.path(), error);
        ASSERT_TRUE(folder.is_open()) << os::error_text(error);
        EXPECT_FALSE(os::flush(folder.native()));
        EXPECT_FALSE(os::open_folder(dir / "copy", error).is_open());
        EXPECT_EQ(error.code, Error::not_a_directory);
    }

    make(dir / "source", "s");
    {
        os::File source = os::open_read(dir / "source", error);
        // Puts the source 400 days back, so that its time cannot match that of the copy, made
        // moments ago, unless copy_times really carried it over.
        fs::last_write_time(dir / "source", fs::last_write_time(dir / "source") - std::chrono::hours(24 * 400));
        ASSERT_FALSE(os::copy_times(source.native(), f.native()));
    }
    EXPECT_EQ(os::file_info(dir / "copy", error)->modified_ns, os::file_info(dir / "source", error)->modified_ns);

    ASSERT_FALSE(os::try_lock(f.native()));
    os::File other = os::open_read(dir / "copy", error);
    ASSERT_TRUE(other.is_open());
    // The second handle is in the same process and is still refused: the lock belongs to the
    // handle, not to the process.
    EXPECT_EQ(os::try_lock(other.native()).code, Error::busy);
    ASSERT_FALSE(f.close());
    // Closing the first handle has released its lock, so the same request now succeeds.
    EXPECT_FALSE(os::try_lock(other.native()));
}

// Names beyond ASCII cross the layer whole.
TEST(OsFile, NonAsciiNamesRoundTrip) {
    TempDir dir;
    // The u8 literal is taken as UTF-8 whatever the platform's narrow encoding. The camera sign
    // needs four bytes there and a surrogate pair in UTF-16.
    const fs::path name = fs::path(u8"Été à Nîmes 📷.jpg");
    make(dir.path() / name, "photo");
    EXPECT_EQ(read_all(dir.path() / name), "photo");
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir.path())) found.push_back(e.path().filename());
    ASSERT_EQ(found.size(), 1u);
    // Compares with the name the folder listing reports, since opening by the same path would also
    // succeed if the name were altered the same way each time.
    EXPECT_EQ(found[0], name);
    ASSERT_FALSE(os::rename_replace(dir.path() / name, dir.path() / fs::path(u8"Noël 🎄.jpg")));
    // Read with the test support's helper instead of the layer, so the new name is also confirmed
    // from outside it.
    EXPECT_EQ(read_file(dir.path() / fs::path(u8"Noël 🎄.jpg")), "photo");
}

}  // namespace

}  // namespace base_os_file_test
