#pragma once
// The file operations that file placement goes through, as a table of functions so that tests
// can make any one of them fail or change what it writes. Handles are those of base/os_file.hpp
// (a file descriptor, a Windows HANDLE) as ints; every operation returns a non-negative value on
// success, or minus a POSIX error number (on Windows the one of the error's kind, os::errno_of).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace transfer {

struct FileOps {
    using Path = std::filesystem::path;
    // An existing regular file, for reading (anything else is refused without blocking).
    std::function<int(const Path&)> open_read;
    // A new file for reading and writing, created only when nothing exists under the name (not
    // even a dangling symbolic link), readable and writable as the umask allows.
    std::function<int(const Path&)> create_new;
    // A folder, to flush its entries.
    std::function<int(const Path&)> open_folder;
    // At most `buffer.size()` bytes from `offset`: the count read, 0 at the end of the file.
    std::function<std::int64_t(int fd, std::span<std::byte> buffer, std::uint64_t offset)> read;
    // Some of `bytes` at `offset`: the count written.
    std::function<std::int64_t(int fd, std::span<const std::byte> bytes, std::uint64_t offset)> write;
    // The size in bytes of a regular file.
    std::function<std::int64_t(int fd)> size;
    // Gives `to_fd` the access and modification times of `from_fd`.
    std::function<int(int from_fd, int to_fd)> copy_times;
    // Starts writing a range of the file to its device; with `wait`, also waits until it is there
    // (the device's own cache is flushed only by `sync`).
    std::function<int(int fd, std::uint64_t offset, std::uint64_t length, bool wait)> write_out;
    // Everything of the file on its device, the device's cache flushed.
    std::function<int(int fd)> sync;
    // Drops the file's clean cached pages in a range, so that the next read comes from the device.
    std::function<int(int fd, std::uint64_t offset, std::uint64_t length)> drop_cache;
    // Starts reading a range into the cache, without waiting.
    std::function<int(int fd, std::uint64_t offset, std::uint64_t length)> read_ahead;
    // While on, reads and writes of the descriptor go to the device itself, bypassing the cache,
    // and must be in whole device blocks (4096-byte buffers, offsets and lengths); an error when
    // the file system cannot.
    std::function<int(int fd, bool on)> set_direct;
    std::function<int(int fd)> close;
    // Renames within one file system, never replacing anything that exists under `to`.
    std::function<int(const Path& from, const Path& to)> rename_new;
    std::function<int(const Path&)> unlink;
};

// The real operations of this system.
const FileOps& system_file_ops();

// The description of an error number in the interface's language (base::os::error_text).
std::string error_text(int error_number);

// The error of a write of `fd` that failed with `error_number` while `unwritten` bytes were left
// to write: ENOSPC where the volume answers EPERM with less room left than that, else the same.
int write_error(int fd, int error_number, std::uint64_t unwritten);

// The rename of `system_file_ops` where the file system cannot rename without replacing: a
// second name is linked (which never replaces), then the first is removed; when that removal
// fails the new name is removed again.
int rename_by_link(const std::filesystem::path& from, const std::filesystem::path& to);

// The rename of `system_file_ops` where the file system can do neither (exFAT and FAT through
// FUSE, some network shares): the target's absence is checked right before a plain rename. A
// file another program creates under that very name between the check and the rename would be
// replaced; the program itself never races with itself for a name (one file job at a time).
int rename_if_free(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace transfer
