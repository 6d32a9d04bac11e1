/*
 * Carries out the file layer with POSIX and Linux calls, each failure being turned into an OsError
 * from errno straight after the call. Opening goes through two steps: `opened` wraps the
 * descriptor in a File that owns it, then, for files that already exist, `checked_regular` refuses
 * anything but a regular file and restores blocking mode. Reads, writes and flushes repeat a call
 * that a signal interrupted, but a read or write may still move fewer bytes than asked. The
 * caching hints at the end affect speed only, apart from the uncached mode, which changes how a
 * handle may be used.
 */
#include "base/os_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace base::os {

namespace {

int fd_of(Native n) { return static_cast<int>(n); }

// Must directly follow the failed call, since any other call in between may change errno.
OsError last() { return from_errno(errno); }

File opened(int fd, OsError& error) {
    if (fd < 0) {
        error = last();
        return File();
    }
    // Success clears an error left from an earlier call, so the caller may reuse one variable.
    error = {};
    return File(fd);
}

FileType type_of(mode_t mode) {
    if (S_ISREG(mode)) return FileType::regular;
    if (S_ISDIR(mode)) return FileType::directory;
    if (S_ISLNK(mode)) return FileType::symlink;
    return FileType::other;
}

FileInfo info_of(const struct stat& st) {
    FileInfo info;
    info.type = type_of(st.st_mode);
    info.size = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
    // Whole seconds are scaled before the fraction is added: 2 s and 500 ns give 2'000'000'500.
    info.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    info.id = FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    // One write bit for anyone is enough to make this false: 0444 is read-only, 0644 is not. It
    // does not tell whether this user may write.
    info.read_only = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    return info;
}

// Refuses anything but a regular file behind an open handle.
OsError regular_only(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return last();
    if (S_ISREG(st.st_mode)) return {};
    // fstat succeeded, so errno says nothing here and the number is chosen to fit the kind;
    // errno_of then returns it as it is.
    return OsError{S_ISDIR(st.st_mode) ? Error::is_a_directory : Error::not_a_regular_file, S_ISDIR(st.st_mode) ? EISDIR : EINVAL};
}

// Clears O_NONBLOCK, which served only the open itself.
void blocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    // F_SETFL replaces the whole set of status flags, so the current ones are read first;
    // otherwise O_APPEND would be lost from a handle made by open_append.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

File checked_regular(File f, OsError& error) {
    // `error` already holds the reason the open failed and must not be overwritten.
    if (!f.is_open()) return f;
    if (OsError e = regular_only(fd_of(f.native()))) {
        error = e;
        // The refused handle is closed when the parameter `f` goes.
        return File();
    }
    blocking(fd_of(f.native()));
    return f;
}

}  // namespace

OsError from_error_code(const std::error_code& ec) {
    if (!ec) return {};
    // Numbers of another category, such as a library's own, are not errno values and would be
    // given a wrong kind.
    if (ec.category() != std::generic_category() && ec.category() != std::system_category()) return OsError{Error::other, ec.value()};
    return from_errno(ec.value());
}

OsError close(Native native) { return ::close(fd_of(native)) == 0 ? OsError{} : last(); }

File open_read(const std::filesystem::path& path, OsError& error, Links links) {
    // O_NONBLOCK: opening a FIFO without a writer, or a device, must not wait.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (links == Links::refuse ? O_NOFOLLOW : 0);
    // The type is checked on the open handle rather than on the path, so nothing can be swapped in
    // under the name between the check and the use.
    return checked_regular(opened(::open(path.c_str(), flags), error), error);
}

File create_new(const std::filesystem::path& path, OsError& error, unsigned mode) {
    // O_CREAT with O_EXCL makes the test for the name and the creation one step: of two callers
    // racing for a name, one gets the file and the other `exists`.
    return opened(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode)), error);
}

File open_append(const std::filesystem::path& path, bool create, OsError& error) {
    if (create) return opened(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644), error);
    // Without O_CREAT a missing file is reported as not_found instead of being made. O_APPEND
    // moves to the end of the file at each write, even if another process has added to it
    // meanwhile.
    return checked_regular(opened(::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC), error), error);
}

File open_folder(const std::filesystem::path& path, OsError& error) {
    // O_DIRECTORY makes the open itself fail with ENOTDIR on anything else, so no check of the
    // type has to follow.
    return opened(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), error);
}

Count read(Native file, std::span<std::byte> buffer) {
    for (;;) {
        const ssize_t n = ::read(fd_of(file), buffer.data(), buffer.size());
        if (n >= 0) return Count{static_cast<std::size_t>(n), {}};
        // EINTR means that the signal came before any byte was moved, so repeating the call loses
        // and doubles nothing.
        if (errno != EINTR) return Count{0, last()};
    }
}

Count read_at(Native file, std::span<std::byte> buffer, std::uint64_t offset) {
    for (;;) {
        // pread leaves the file's own position alone, so calls at different offsets do not disturb
        // each other or a sequential read.
        const ssize_t n = ::pread(fd_of(file), buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (n >= 0) return Count{static_cast<std::size_t>(n), {}};
        if (errno != EINTR) return Count{0, last()};
    }
}

Count write(Native file, std::span<const std::byte> bytes) {
    for (;;) {
        const ssize_t n = ::write(fd_of(file), bytes.data(), bytes.size());
        if (n >= 0) return Count{static_cast<std::size_t>(n), {}};
        if (errno != EINTR) return Count{0, last()};
    }
}

Count write_at(Native file, std::span<const std::byte> bytes, std::uint64_t offset) {
    for (;;) {
        const ssize_t n = ::pwrite(fd_of(file), bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n >= 0) return Count{static_cast<std::size_t>(n), {}};
        if (errno != EINTR) return Count{0, last()};
    }
}

OsError flush(Native file) {
    for (;;) {
        if (::fsync(fd_of(file)) == 0) return {};
        if (errno != EINTR) return last();
    }
}

OsError flush_data(Native file) {
    for (;;) {
        if (::fdatasync(fd_of(file)) == 0) return {};
        if (errno != EINTR) return last();
    }
}

OsError flush_folder(Native folder) { return flush(folder); }

// A lock held elsewhere gives EWOULDBLOCK, which from_errno turns into `busy`. flock ties the lock
// to the open file, not the process, so a second open of the same file in this program is refused
// too.
OsError try_lock(Native file) { return ::flock(fd_of(file), LOCK_EX | LOCK_NB) == 0 ? OsError{} : last(); }

std::optional<FileInfo> file_info(const std::filesystem::path& path, OsError& error, Links links) {
    struct stat st {};
    // lstat describes a link itself, while stat follows it and fails when its target is gone.
    const int rc = links == Links::follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (rc != 0) {
        error = last();
        return std::nullopt;
    }
    error = {};
    return info_of(st);
}

std::optional<FileInfo> file_info(Native file, OsError& error) {
    struct stat st {};
    if (::fstat(fd_of(file), &st) != 0) {
        error = last();
        return std::nullopt;
    }
    error = {};
    return info_of(st);
}

OsError rename_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? OsError{} : last();
}

OsError rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    // EINVAL here: the file system takes no rename flags.
    OsError e = last();
    // from_errno counts EINVAL as `other`; only the kind is changed, so a caller can tell that it
    // needs another way to rename, while errno_of still gives EINVAL.
    if (e.system == EINVAL) e.code = Error::unsupported;
    return e;
}

OsError link(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ::link(from.c_str(), to.c_str()) == 0 ? OsError{} : last();
}

OsError remove_file(const std::filesystem::path& path) { return ::unlink(path.c_str()) == 0 ? OsError{} : last(); }

OsError copy_times(Native from, Native to) {
    struct stat st {};
    if (::fstat(fd_of(from), &st) != 0) return last();
    // futimens takes the access time first, then the modification time.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    return ::futimens(fd_of(to), times) == 0 ? OsError{} : last();
}

std::optional<std::uint64_t> free_space(Native file, OsError& error) {
    struct statvfs vfs {};
    if (::fstatvfs(fd_of(file), &vfs) != 0) {
        error = last();
        return std::nullopt;
    }
    error = {};
    // f_bavail leaves out the blocks reserved for the superuser and counts in units of f_frsize:
    // 1000 blocks of 4096 bytes are 4'096'000 bytes.
    return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

std::optional<std::uint64_t> free_space(const std::filesystem::path& path, OsError& error) {
    struct statvfs vfs {};
    if (::statvfs(path.c_str(), &vfs) != 0) {
        error = last();
        return std::nullopt;
    }
    error = {};
    return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

std::optional<std::uint64_t> mount_id(const std::filesystem::path& path) {
#if defined(__linux__) && defined(STATX_MNT_ID)
    // Asked for by its number: older kernel headers do not name it (an older kernel ignores it).
    constexpr unsigned kMountIdUnique = 0x4000U;
    struct statx st {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_MNT_ID | kMountIdUnique, &st) != 0) return std::nullopt;
    // The call can succeed without filling the field; the mask tells what the kernel really
    // returned, and either kind of id is accepted.
    if (!(st.stx_mask & (STATX_MNT_ID | kMountIdUnique))) return std::nullopt;
    return st.stx_mnt_id;
#else
    (void)path;
    return std::nullopt;
#endif
}

OsError write_out(Native file, std::uint64_t offset, std::uint64_t length, bool wait) {
#ifdef __linux__
    // With `wait`, the call first waits for pages already being written, then starts the rest and
    // waits for those too; otherwise it only starts the writing.
    const unsigned flags = wait ? SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER
                                : SYNC_FILE_RANGE_WRITE;
    if (::sync_file_range(fd_of(file), static_cast<off_t>(offset), static_cast<off_t>(length), flags) == 0) return {};
    // A file system without ranged write-out leaves it all to the final flush.
    if (errno == ESPIPE || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return {};
    return last();
#else
    (void)file, (void)offset, (void)length, (void)wait;
    return {};
#endif
}

OsError drop_cached(Native file, std::uint64_t offset, std::uint64_t length) {
    // posix_fadvise returns its error number rather than setting errno.
    const int e = ::posix_fadvise(fd_of(file), static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_DONTNEED);
    // Zero maps to `none`, so success needs no case of its own. Pages not yet written out stay in
    // the cache, so write_out with `wait` has to come first for the range to be dropped.
    return from_errno(e);
}

OsError read_ahead(Native file, std::uint64_t offset, std::uint64_t length) {
    const int e = ::posix_fadvise(fd_of(file), static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_WILLNEED);
    return from_errno(e);
}

OsError set_uncached(Native file, bool on) {
#ifdef O_DIRECT
    const int flags = ::fcntl(fd_of(file), F_GETFL);
    if (flags < 0) return last();
    // Only the one flag changes and the others are put back as read. A file system that cannot
    // bypass its cache refuses here, and the handle stays as it was.
    return ::fcntl(fd_of(file), F_SETFL, on ? flags | O_DIRECT : flags & ~O_DIRECT) == 0 ? OsError{} : last();
#else
    (void)file, (void)on;
    return OsError{Error::unsupported, EOPNOTSUPP};
#endif
}

}  // namespace base::os
