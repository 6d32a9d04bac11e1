#include "transfer/file_ops.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "base/language.hpp"

namespace transfer {

namespace {

int fail() { return -errno; }

int open_read(const FileOps::Path& path) {
    // Non-blocking, so that a FIFO or device under a photo's name cannot hang the job.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail();
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return -e;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return S_ISDIR(st.st_mode) ? -EISDIR : -EINVAL;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

int create_new(const FileOps::Path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    return fd < 0 ? fail() : fd;
}

int open_folder(const FileOps::Path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 ? fail() : fd;
}

std::int64_t read_at(int fd, std::span<std::byte> buffer, std::uint64_t offset) {
    for (;;) {
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (n >= 0) return n;
        if (errno != EINTR) return fail();
    }
}

std::int64_t write_at(int fd, std::span<const std::byte> bytes, std::uint64_t offset) {
    for (;;) {
        const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n >= 0) return n;
        if (errno != EINTR) return fail();
    }
}

std::int64_t size_of(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail();
    if (!S_ISREG(st.st_mode)) return -EINVAL;
    return st.st_size;
}

int copy_times(int from_fd, int to_fd) {
    struct stat st {};
    if (::fstat(from_fd, &st) != 0) return fail();
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    return ::futimens(to_fd, times) == 0 ? 0 : fail();
}

int write_out(int fd, std::uint64_t offset, std::uint64_t length, bool wait) {
    const unsigned flags = wait ? SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER
                                : SYNC_FILE_RANGE_WRITE;
    if (::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length), flags) == 0) return 0;
    // A file system without ranged write-out leaves it all to the final flush.
    if (errno == ESPIPE || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return 0;
    return fail();
}

int sync_file(int fd) {
    for (;;) {
        if (::fsync(fd) == 0) return 0;
        if (errno != EINTR) return fail();
    }
}

int drop_cache(int fd, std::uint64_t offset, std::uint64_t length) {
    // posix_fadvise returns its error number rather than setting errno.
    const int e = ::posix_fadvise(fd, static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_DONTNEED);
    return e == 0 ? 0 : -e;
}

int read_ahead(int fd, std::uint64_t offset, std::uint64_t length) {
    const int e = ::posix_fadvise(fd, static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_WILLNEED);
    return e == 0 ? 0 : -e;
}

int set_direct(int fd, bool on) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return fail();
    return ::fcntl(fd, F_SETFL, on ? flags | O_DIRECT : flags & ~O_DIRECT) == 0 ? 0 : fail();
}

int close_fd(int fd) { return ::close(fd) == 0 ? 0 : fail(); }

// The file system cannot do what was asked this way (EPERM: FUSE drivers without hard links).
bool unsupported(int e) { return e == EINVAL || e == ENOSYS || e == EOPNOTSUPP || e == EPERM; }

int rename_new(const FileOps::Path& from, const FileOps::Path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // EINVAL: the file system takes no rename flags; ENOSYS: the kernel has no renameat2.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return fail();
    const int linked = rename_by_link(from, to);
    if (linked == 0 || !unsupported(-linked)) return linked;
    return rename_if_free(from, to);
}

int unlink_file(const FileOps::Path& path) { return ::unlink(path.c_str()) == 0 ? 0 : fail(); }

}  // namespace

int rename_by_link(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::link(from.c_str(), to.c_str()) != 0) return fail();
    if (::unlink(from.c_str()) != 0) {
        const int e = errno;
        ::unlink(to.c_str());  // both names are one file: the first one keeps it
        return -e;
    }
    return 0;
}

int rename_if_free(const std::filesystem::path& from, const std::filesystem::path& to) {
    // The source must be there: a plain rename of a missing source would say so too, but a
    // target found taken must not hide that.
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return fail();
    if (::lstat(to.c_str(), &st) == 0) return -EEXIST;
    if (errno != ENOENT) return fail();
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : fail();
}

const FileOps& system_file_ops() {
    static const FileOps ops{open_read, create_new, open_folder, read_at,    write_at,   size_of,  copy_times,
                             write_out, sync_file,  drop_cache,  read_ahead, set_direct, close_fd,   rename_new,
                             unlink_file};
    return ops;
}

std::string error_text(int error_number) {
    // The errors a photographer meets on cards and external disks, in the program's own words.
    switch (error_number) {
        case ENOSPC: return base::tr("disque plein", "disk full");
        case EROFS: return base::tr("volume en lecture seule", "read-only volume");
        case EPERM: return base::tr("opération refusée par le système de fichiers", "operation refused by the file system");
        case EACCES: return base::tr("accès refusé", "access denied");
        case EIO: return base::tr("erreur d'entrée-sortie du disque (support retiré ou défectueux ?)",
                                  "disk input/output error (medium removed or faulty?)");
        case ENAMETOOLONG: return base::tr("nom trop long pour ce volume", "name too long for this volume");
        default: return std::strerror(error_number);
    }
}

int write_error(int fd, int error_number, std::uint64_t unwritten) {
    // FAT through FUSE answers a write onto a full volume with EPERM.
    if (error_number != EPERM) return error_number;
    struct statvfs vfs {};
    if (::fstatvfs(fd, &vfs) != 0) return error_number;
    const std::uint64_t free = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    return free < unwritten ? ENOSPC : error_number;
}

}  // namespace transfer
