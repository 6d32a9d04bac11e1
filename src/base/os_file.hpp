#pragma once
// The file-system calls the program makes, one set of functions over both systems: POSIX
// (os_file_posix.cpp) and Windows (os_file_windows.cpp). Paths cross as std::filesystem::path,
// whose native form is the system's own (bytes here, UTF-16 on Windows: never through a code
// page). Failures come back as an OsError: a kind of our own, with a text in the interface's
// language, and the system's raw number beside it.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "base/file_id.hpp"

namespace base::os {

// What went wrong, in the terms a photographer can act on.
enum class Error : std::uint8_t {
    none,
    not_found,           // no file or folder under the name (or on its way)
    access_denied,       // the permissions refuse it
    refused,             // the file system refuses the operation itself (EPERM)
    read_only,           // the volume is mounted read-only
    disk_full,           // no room left on the volume
    name_too_long,       // a name or path longer than the volume takes
    exists,              // something already has the name
    not_a_directory,     // a part of the path is not a folder
    is_a_directory,      // a folder where a file was wanted
    not_a_regular_file,  // a link to nothing, a FIFO, a device, a socket
    busy,                // held open by another program (a Windows sharing violation), or locked
    io_error,            // the device failed (a card pulled, a bad medium)
    cross_device,        // a rename between two volumes
    unsupported,         // the file system has no such operation (rename flags, hard links, appending)
    other,               // anything else: see the raw number
};

struct OsError {
    Error code = Error::none;
    // The system's own number: errno on POSIX, GetLastError() on Windows (0 where the layer
    // itself found the fault, such as a FIFO in a photo's place).
    int system = 0;
    explicit operator bool() const { return code != Error::none; }
    bool operator==(const OsError&) const = default;
};

// The kind of a POSIX error number (EINTR and the like count as `other`).
OsError from_errno(int error_number);
// The kind of an error of std::filesystem (its generic or system category).
OsError from_error_code(const std::error_code& ec);
// The text of an exception for the user: a file-system or system error as error_text gives it
// (with the path of a file-system error), a failed allocation in the interface's language,
// anything else (a library's or an internal check's words, in English) as an internal error in
// the interface's language with those words in parentheses.
std::string exception_text(const std::exception& e);
// The POSIX error number that stands for the error, as the operation tables of the file jobs
// return them (transfer/file_ops.hpp): on POSIX the system's own, on Windows the one of its kind.
int errno_of(const OsError& error);

// The text of a kind in French or English; `system` is named in the text of `other`.
std::string error_text(Error code, bool english, int system = 0);
// The text of an error in the interface's language now (base/language.hpp).
std::string error_text(const OsError& error);

// A name as the bytes kept in a file of our own (a mark naming a copy): the system's own bytes
// on POSIX, UTF-8 on Windows; and those bytes as a name again.
std::string name_bytes(const std::filesystem::path& name);
std::filesystem::path name_path(std::string_view bytes);
// Whether such bytes make one name within a folder: not empty, not "." or "..", without a
// separator of the system or a NUL.
bool is_one_name(std::string_view bytes);

// A handle of the system (a file descriptor, a Windows HANDLE) as an integer; -1 is none.
using Native = std::intptr_t;
inline constexpr Native kNone = -1;

// An open file or folder, closed when it goes.
class File {
public:
    File() = default;
    explicit File(Native native) : native_(native) {}
    File(File&& other) noexcept : native_(other.release()) {}
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { (void)close(); }

    bool is_open() const { return native_ != kNone; }
    Native native() const { return native_; }
    // Gives the handle up without closing it.
    Native release() {
        const Native n = native_;
        native_ = kNone;
        return n;
    }
    OsError close();

private:
    Native native_ = kNone;
};

// Closes a handle taken from a File with release().
OsError close(Native native);

enum class Links { follow, refuse };

// An existing regular file for reading. Nothing blocks: a FIFO or a device under the name is
// refused at once (not_a_regular_file; is_a_directory for a folder). With Links::refuse a
// symbolic link at the name is refused too.
File open_read(const std::filesystem::path& path, OsError& error, Links links = Links::follow);
// A new file for reading and writing, made only when nothing exists under the name (not even a
// dangling link, nor on Windows a name that differs only in case): `exists` otherwise. The
// POSIX permissions are `mode` less the umask.
File create_new(const std::filesystem::path& path, OsError& error, unsigned mode = 0644);
// A file to add to at its end: made new (as create_new) when `create` is true, else an existing
// regular file, never through a link and without blocking.
File open_append(const std::filesystem::path& path, bool create, OsError& error);
// A folder, to flush its entries (flush_folder).
File open_folder(const std::filesystem::path& path, OsError& error);

// Bytes moved by a read or a write; at the end of a file a read moves 0.
struct Count {
    std::size_t bytes = 0;
    OsError error;
};
// One read or write of at most the span, at the file's position or at `offset`; interrupted
// calls are made again.
Count read(Native file, std::span<std::byte> buffer);
Count read_at(Native file, std::span<std::byte> buffer, std::uint64_t offset);
Count write(Native file, std::span<const std::byte> bytes);
Count write_at(Native file, std::span<const std::byte> bytes, std::uint64_t offset);
// The whole span, in as many writes as it takes.
OsError write_all(Native file, std::span<const std::byte> bytes);
// Reads at the file's position until the span is full or the file ends (fewer bytes then).
Count read_all(Native file, std::span<std::byte> buffer);

// The file's data and its size on the device (fsync, FlushFileBuffers).
OsError flush(Native file);
// The file's data, and what of its metadata reading it back needs (fdatasync, FlushFileBuffers).
OsError flush_data(Native file);
// The entries of a folder on its device. On Windows a rename with MOVEFILE_WRITE_THROUGH has
// already put the name there, and nothing is to do.
OsError flush_folder(Native folder);
OsError flush_folder(const std::filesystem::path& folder);

// An exclusive lock on the whole file, or `busy` at once when another handle holds one. The lock
// goes with the handle.
OsError try_lock(Native file);

enum class FileType : std::uint8_t { regular, directory, symlink, other };

struct FileInfo {
    FileType type = FileType::other;
    std::uint64_t size = 0;
    // The modification time in nanoseconds since 1970-01-01 UTC.
    std::int64_t modified_ns = 0;
    FileId id;
    // No write permission for anyone (POSIX mode bits), or the read-only attribute (Windows).
    bool read_only = false;
};

// What the name leads to (Links::follow) or the name itself (Links::refuse: a link is a symlink).
std::optional<FileInfo> file_info(const std::filesystem::path& path, OsError& error, Links links = Links::follow);
std::optional<FileInfo> file_info(Native file, OsError& error);

// Renames within a volume, replacing what is at `to` (a file of our own: settings, catalogue,
// sidecar, cache entry); on Windows through to the device (MOVEFILE_WRITE_THROUGH).
OsError rename_replace(const std::filesystem::path& from, const std::filesystem::path& to);
// Renames within a volume, never replacing anything at `to` (`exists`): renameat2 with
// RENAME_NOREPLACE, `unsupported` where the file system takes no flag; MoveFileExW without
// MOVEFILE_REPLACE_EXISTING on Windows.
OsError rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);
// A second name for a file (which never replaces anything).
OsError link(const std::filesystem::path& from, const std::filesystem::path& to);
// Removes a file's name (never a folder).
OsError remove_file(const std::filesystem::path& path);

// Gives `to` the access and modification times of `from`.
OsError copy_times(Native from, Native to);
// Bytes free to this user on the volume holding the file or folder.
std::optional<std::uint64_t> free_space(Native file, OsError& error);
std::optional<std::uint64_t> free_space(const std::filesystem::path& path, OsError& error);

// The mount `path` lies on, told apart from the other mounts of the system's life: Linux's unique
// mount id (kernel 6.8 on), else its mount id, which a later mount may take again once this one
// is gone. None where the system has no such number (Windows, whose volume serial number in
// FileId::device already changes when a volume is formatted).
std::optional<std::uint64_t> mount_id(const std::filesystem::path& path);

// Hints for the copies of the file jobs, which work without them: where a system has no such
// thing they do nothing and succeed, except set_uncached, which is then `unsupported`.
//
// Starts writing a range to the device; with `wait`, waits until it is there (the device's
// own cache is flushed only by flush).
OsError write_out(Native file, std::uint64_t offset, std::uint64_t length, bool wait);
// Drops the clean cached pages of a range, so that the next read comes from the device.
OsError drop_cached(Native file, std::uint64_t offset, std::uint64_t length);
// Starts reading a range into the cache, without waiting.
OsError read_ahead(Native file, std::uint64_t offset, std::uint64_t length);
// While on, reads and writes bypass the cache and must be in whole device blocks.
OsError set_uncached(Native file, bool on);

}  // namespace base::os
