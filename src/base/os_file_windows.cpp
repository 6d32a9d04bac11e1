/*
 * Carries out file operations through the wide-character Windows calls and turns their failures
 * into OsError values. Opening by path runs through create(), which lengthens the path with
 * wide(), shares the file fully and refines a failure with on_path(); openers that want one kind
 * of file then query the open handle, so the answer concerns the very file opened and not whatever
 * the name means a moment later. Reads and writes share call_size() and moved(), which cap a
 * request and sort out its result. Windows keeps its last error per thread, so it must be fetched
 * before another system call can replace it.
 */
#include "base/os_file.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace base::os {

namespace {

HANDLE handle_of(Native n) { return reinterpret_cast<HANDLE>(n); }
Native native_of(HANDLE h) { return reinterpret_cast<Native>(h); }

// Several Windows codes fold into one portable code, while the raw number stays in the system
// field. on_path() depends on that number: ERROR_FILE_NOT_FOUND and ERROR_PATH_NOT_FOUND both
// become not_found here, yet only the second is looked into further.
OsError from_windows(DWORD e) {
    Error code = Error::other;
    switch (e) {
        case ERROR_SUCCESS: code = Error::none; break;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_BAD_PATHNAME: code = Error::not_found; break;
        case ERROR_ACCESS_DENIED:
        case ERROR_PRIVILEGE_NOT_HELD: code = Error::access_denied; break;
        case ERROR_WRITE_PROTECT: code = Error::read_only; break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: code = Error::disk_full; break;
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_BUFFER_OVERFLOW: code = Error::name_too_long; break;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: code = Error::exists; break;
        case ERROR_DIRECTORY: code = Error::not_a_directory; break;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_BUSY:
        case ERROR_USER_MAPPED_FILE: code = Error::busy; break;
        case ERROR_CRC:
        case ERROR_IO_DEVICE:
        case ERROR_GEN_FAILURE:
        case ERROR_NOT_READY:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_SEEK:
        case ERROR_READ_FAULT:
        case ERROR_WRITE_FAULT: code = Error::io_error; break;
        case ERROR_NOT_SAME_DEVICE: code = Error::cross_device; break;
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_FUNCTION:
        case ERROR_CALL_NOT_IMPLEMENTED: code = Error::unsupported; break;
        // An unlisted code stays Error::other, so the raw number is then the only clue to the
        // cause.
        default: break;
    }
    return OsError{code, static_cast<int>(e)};
}

OsError last() { return from_windows(::GetLastError()); }

// The last error is read only on failure, since a call that succeeds need not reset it and an old
// code could still be there.
OsError ok_or_last(BOOL ok) { return ok ? OsError{} : last(); }

// The path as the wide calls take it: past MAX_PATH an absolute path gets the "\\?\" prefix,
// which lifts the limit (and so must be whole: no "." or "..", backslashes only).
std::wstring wide(const std::filesystem::path& path) {
    std::wstring w = path.native();
    // The switch comes at 260 - 12 = 248 characters, a little before MAX_PATH. A relative path is
    // returned unchanged at any length because the prefix is valid only before a full path, and a
    // path already prefixed must not get it twice.
    if (w.size() < MAX_PATH - 12 || !path.is_absolute() || w.starts_with(L"\\\\?\\")) return w;
    w = path.lexically_normal().make_preferred().native();
    // A network path needs its own form: "\\server\share\a" loses its two leading backslashes and
    // becomes "\\?\UNC\server\share\a", while "C:\a" becomes "\\?\C:\a".
    if (w.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + w.substr(2);
    return L"\\\\?\\" + w;
}

// Opens with the system's own sharing: others may read, write, rename and delete the file
// meanwhile, as on POSIX.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Windows says that a path through a file is not found (ERROR_PATH_NOT_FOUND) where POSIX
// says ENOTDIR: the nearest part of the path that exists tells the two apart.
OsError on_path(const std::filesystem::path& path, OsError error) {
    // For "C:\a\f.txt\x" where f.txt is a file, the walk starts at "C:\a\f.txt", finds it exists
    // and is no folder, and changes the code to not_a_directory. The system number is kept. Had
    // the nearest existing part been a folder, not_found would stand.
    if (error.system != ERROR_PATH_NOT_FOUND) return error;
    for (std::filesystem::path p = path.parent_path(); !p.empty(); p = p.parent_path()) {
        const DWORD attributes = ::GetFileAttributesW(wide(p).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) error.code = Error::not_a_directory;
            break;
        }
        // The parent of a root is the root itself, so without this test a missing drive would keep
        // the loop going forever.
        if (p == p.parent_path()) break;
    }
    return error;
}

// A handle of the file at `path`, or none with the error.
File create(const std::filesystem::path& path, DWORD access, DWORD disposition, DWORD flags, OsError& error) {
    // The null security attributes give a new file default security and keep the handle from being
    // inherited by child processes. A folder opens only if the caller's flags include
    // FILE_FLAG_BACKUP_SEMANTICS.
    const HANDLE h = ::CreateFileW(wide(path).c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = on_path(path, last());
        return File();
    }
    // Success clears the error as well, so a value left from an earlier call cannot be mistaken
    // for this one's.
    error = {};
    return File(native_of(h));
}

constexpr std::int64_t kUnixEpochTicks = 116444736000000000LL;  // 1970-01-01 in 100 ns since 1601

// The order of the tests matters. Size and attributes describe a file only on a disk handle, and a
// link to a folder carries both the reparse and the directory attribute, so the link test must
// precede the folder test. A link is reported only when links_refused is set; otherwise the open
// is taken to have followed it.
FileInfo info_of(const BY_HANDLE_FILE_INFORMATION& i, DWORD file_type, bool links_refused) {
    FileInfo info;
    if (file_type != FILE_TYPE_DISK) info.type = FileType::other;
    else if (links_refused && (i.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) info.type = FileType::symlink;
    else if (i.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) info.type = FileType::directory;
    else info.type = FileType::regular;
    // Windows splits 64-bit values into two 32-bit halves: high 1 and low 5 give 4294967301.
    // Widening before the shift matters, as shifting a 32-bit value by 32 is undefined.
    info.size = (std::uint64_t{i.nFileSizeHigh} << 32) | i.nFileSizeLow;
    const std::int64_t ticks =
        static_cast<std::int64_t>((std::uint64_t{i.ftLastWriteTime.dwHighDateTime} << 32) | i.ftLastWriteTime.dwLowDateTime);
    // Ticks are 100 ns long: 10000000 ticks past the epoch give 1000000000 ns, one second into
    // 1970. Earlier times come out negative, which is why the ticks are signed.
    info.modified_ns = (ticks - kUnixEpochTicks) * 100;
    info.id = FileId{i.dwVolumeSerialNumber, (std::uint64_t{i.nFileIndexHigh} << 32) | i.nFileIndexLow};
    info.read_only = (i.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    return info;
}

std::optional<FileInfo> info_of_handle(HANDLE h, OsError& error, bool links_refused) {
    BY_HANDLE_FILE_INFORMATION i{};
    if (!::GetFileInformationByHandle(h, &i)) {
        error = last();
        return std::nullopt;
    }
    error = {};
    return info_of(i, ::GetFileType(h), links_refused);
}

// Refuses anything but a regular file behind an open handle.
File checked_regular(File f, OsError& error, bool links_refused) {
    // A failed open passes straight through, keeping the error that create() set.
    if (!f.is_open()) return f;
    const std::optional<FileInfo> info = info_of_handle(handle_of(f.native()), error, links_refused);
    if (!info) return File();
    if (info->type == FileType::regular) return f;
    // The system number is 0 because no Windows call failed; the refusal is decided here. With
    // links_refused, a link ends up as not_a_regular_file.
    error = OsError{info->type == FileType::directory ? Error::is_a_directory : Error::not_a_regular_file, 0};
    return File();
}

// One call moves at most this much.
constexpr std::size_t kMaxCall = std::size_t{1} << 30;

// Must directly follow the read or write, while the last error is still that call's. A sequential
// read at the end succeeds with 0 bytes, whereas a positioned one fails with ERROR_HANDLE_EOF;
// both leave here as a count of 0 without error.
Count moved(BOOL ok, DWORD n) {
    if (ok) return Count{n, {}};
    const DWORD e = ::GetLastError();
    // A positioned read at or past the end of the file.
    if (e == ERROR_HANDLE_EOF) return Count{0, {}};
    return Count{0, from_windows(e)};
}

// Splits the offset into halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
OVERLAPPED at(std::uint64_t offset) {
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(offset);
    ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return ov;
}

// The limit is applied before narrowing to 32 bits; a plain cast would turn a 4 GiB request into 0
// bytes. A 3 GiB buffer therefore moves at most 1 GiB per call, and callers must go on from the
// returned count.
DWORD call_size(std::size_t n) { return static_cast<DWORD>(std::min(n, kMaxCall)); }

}  // namespace

// The category decides how the number is read, since the same value means different things as a
// Windows code and as an errno.
OsError from_error_code(const std::error_code& ec) {
    if (!ec) return {};
    if (ec.category() == std::system_category()) return from_windows(static_cast<DWORD>(ec.value()));
    if (ec.category() == std::generic_category()) return from_errno(ec.value());
    return OsError{Error::other, ec.value()};
}

OsError close(Native native) { return ok_or_last(::CloseHandle(handle_of(native))); }

File open_read(const std::filesystem::path& path, OsError& error, Links links) {
    // Backup semantics let a folder open too, so that it is told apart from a missing file.
    const bool refuse = links == Links::refuse;
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS | (refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    // With links refused, the flag opens the link itself, so checked_regular() sees it and turns
    // it down instead of its target.
    return checked_regular(create(path, GENERIC_READ, OPEN_EXISTING, flags, error), error, refuse);
}

// The unnamed last parameter has no effect here.
File create_new(const std::filesystem::path& path, OsError& error, unsigned) {
    // CREATE_NEW refuses any name in use, a link to nothing and a name that differs only in case
    // included.
    return create(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, error);
}

File open_append(const std::filesystem::path& path, bool create_it, OsError& error) {
    // Append access alone: every write goes to the end of the file.
    const DWORD access = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
    // Creation demands an unused name, so an existing file gives Error::exists and is not opened
    // for appending.
    if (create_it) return create(path, access, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, error);
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
    return checked_regular(create(path, access, OPEN_EXISTING, flags, error), error, true);
}

File open_folder(const std::filesystem::path& path, OsError& error) {
    File f = create(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, error);
    if (!f.is_open()) return f;
    // Links are followed here, so a link to a folder is accepted as that folder.
    const std::optional<FileInfo> info = info_of_handle(handle_of(f.native()), error, false);
    if (!info) return File();
    if (info->type == FileType::directory) return f;
    error = OsError{Error::not_a_directory, ERROR_DIRECTORY};
    return File();
}

Count read(Native file, std::span<std::byte> buffer) {
    DWORD n = 0;
    const BOOL ok = ::ReadFile(handle_of(file), buffer.data(), call_size(buffer.size()), &n, nullptr);
    return moved(ok, n);
}

// On a handle opened for synchronous use, as create() does, Windows also moves the file position,
// so a later read() continues after the bytes read here.
Count read_at(Native file, std::span<std::byte> buffer, std::uint64_t offset) {
    DWORD n = 0;
    OVERLAPPED ov = at(offset);
    const BOOL ok = ::ReadFile(handle_of(file), buffer.data(), call_size(buffer.size()), &n, &ov);
    return moved(ok, n);
}

Count write(Native file, std::span<const std::byte> bytes) {
    DWORD n = 0;
    const BOOL ok = ::WriteFile(handle_of(file), bytes.data(), call_size(bytes.size()), &n, nullptr);
    return moved(ok, n);
}

Count write_at(Native file, std::span<const std::byte> bytes, std::uint64_t offset) {
    DWORD n = 0;
    OVERLAPPED ov = at(offset);
    const BOOL ok = ::WriteFile(handle_of(file), bytes.data(), call_size(bytes.size()), &n, &ov);
    return moved(ok, n);
}

OsError flush(Native file) {
    if (::FlushFileBuffers(handle_of(file))) return {};
    // Saved first, because the query below makes system calls that may replace the last error.
    const OsError error = last();
    // A folder's handle (the file jobs flush folders through the same call): its entries are on
    // the device already, renames being written through.
    OsError ignored;
    const std::optional<FileInfo> info = info_of_handle(handle_of(file), ignored, false);
    if (info && info->type == FileType::directory) return {};
    return error;
}

OsError flush_data(Native file) { return flush(file); }

OsError flush_folder(Native) { return {}; }

// Locks the whole possible range from offset 0, so growth of the file stays covered. If another
// handle holds a conflicting lock, the call returns at once with ERROR_LOCK_VIOLATION, which
// becomes Error::busy. Such locks are enforced by Windows: reads and writes through other handles
// fail while it is held.
OsError try_lock(Native file) {
    OVERLAPPED ov{};
    return ok_or_last(::LockFileEx(handle_of(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                                   MAXDWORD, &ov));
}

std::optional<FileInfo> file_info(const std::filesystem::path& path, OsError& error, Links links) {
    // Attribute access only: no sharing mode of another program stands in the way.
    const bool refuse = links == Links::refuse;
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    File f = create(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, flags, error);
    if (!f.is_open()) return std::nullopt;
    return info_of_handle(handle_of(f.native()), error, refuse);
}

std::optional<FileInfo> file_info(Native file, OsError& error) { return info_of_handle(handle_of(file), error, false); }

// Write-through makes the call wait until the move is on disk, which flush() and flush_folder()
// count on. Copying is not allowed, so a file moved to another volume fails as cross_device.
OsError rename_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ok_or_last(::MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
}

// Without the replace flag, an existing target makes the move fail as Error::exists.
OsError rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ok_or_last(::MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_WRITE_THROUGH));
}

OsError link(const std::filesystem::path& from, const std::filesystem::path& to) {
    // CreateHardLinkW takes the new name first, hence the swapped order.
    return ok_or_last(::CreateHardLinkW(wide(to).c_str(), wide(from).c_str(), nullptr));
}

OsError remove_file(const std::filesystem::path& path) { return ok_or_last(::DeleteFileW(wide(path).c_str())); }

OsError copy_times(Native from, Native to) {
    FILETIME made{}, accessed{}, written{};
    if (!::GetFileTime(handle_of(from), &made, &accessed, &written)) return last();
    // The null leaves the target's creation time as it is; only access and write times are carried
    // over.
    return ok_or_last(::SetFileTime(handle_of(to), nullptr, &accessed, &written));
}

std::optional<std::uint64_t> free_space(const std::filesystem::path& path, OsError& error) {
    // The call takes a folder of the volume.
    std::error_code ec;
    // A failed check counts as "not a folder", so the parent is tried. "D:\p\a.jpg" becomes
    // "D:\p\", and a bare "a.jpg", whose parent is empty, becomes ".\".
    const std::filesystem::path folder = std::filesystem::is_directory(path, ec) ? path : path.parent_path();
    std::wstring w = wide(folder.empty() ? std::filesystem::path(L".") : folder);
    if (!w.ends_with(L'\\') && !w.ends_with(L'/')) w += L'\\';
    ULARGE_INTEGER available{};
    // The first result is the space available to the calling user, which quotas can make smaller
    // than the volume's free space.
    if (!::GetDiskFreeSpaceExW(w.c_str(), &available, nullptr, nullptr)) {
        error = last();
        return std::nullopt;
    }
    error = {};
    return available.QuadPart;
}

std::optional<std::uint64_t> mount_id(const std::filesystem::path&) { return std::nullopt; }

std::optional<std::uint64_t> free_space(Native file, OsError& error) {
    std::vector<wchar_t> name(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetFinalPathNameByHandleW(handle_of(file), name.data(), static_cast<DWORD>(name.size()),
                                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) {
            error = last();
            return std::nullopt;
        }
        // On success the length excludes the closing null; when the buffer is too small, the size
        // needed includes it. A 300-character path first returns 301, the buffer grows to 302, and
        // the next pass returns 300. Looping also covers a path that grows between calls.
        if (n < name.size()) return free_space(std::filesystem::path(std::wstring(name.data(), n)), error);
        name.resize(n + 1);
    }
}

// Reports success without doing anything, as do the two hints below, so callers need no special
// case for Windows.
OsError write_out(Native, std::uint64_t, std::uint64_t, bool) { return {}; }

OsError drop_cached(Native, std::uint64_t, std::uint64_t) { return {}; }

OsError read_ahead(Native, std::uint64_t, std::uint64_t) { return {}; }

// Unlike the hints above, this one reports failure, so a caller can tell that caching stays on.
OsError set_uncached(Native, bool) { return OsError{Error::unsupported, ERROR_NOT_SUPPORTED}; }

}  // namespace base::os
