#include "transfer/file_ops.hpp"

#include <cerrno>
#include <optional>
#include <utility>

#include "base/language.hpp"
#include "base/os_file.hpp"

namespace transfer {

namespace os = base::os;

namespace {

// Handles cross the table as ints: a file descriptor, or a Windows HANDLE, whose significant
// bits are its lower 32 (so that 32- and 64-bit programs can share them).
int handle_of(os::File f, const os::OsError& error) {
    if (!f.is_open()) return -os::errno_of(error);
    return static_cast<int>(f.release());
}

int rc_of(const os::OsError& error) { return error ? -os::errno_of(error) : 0; }

std::int64_t count_of(const os::Count& n) { return n.error ? -os::errno_of(n.error) : static_cast<std::int64_t>(n.bytes); }

int open_read(const FileOps::Path& path) {
    // Non-blocking, so that a FIFO or device under a photo's name cannot hang the job.
    os::OsError error;
    os::File f = os::open_read(path, error);
    return handle_of(std::move(f), error);
}

int create_new(const FileOps::Path& path) {
    os::OsError error;
    os::File f = os::create_new(path, error, 0666);
    return handle_of(std::move(f), error);
}

int open_folder(const FileOps::Path& path) {
    os::OsError error;
    os::File f = os::open_folder(path, error);
    return handle_of(std::move(f), error);
}

std::int64_t read_at(int fd, std::span<std::byte> buffer, std::uint64_t offset) {
    return count_of(os::read_at(fd, buffer, offset));
}

std::int64_t write_at(int fd, std::span<const std::byte> bytes, std::uint64_t offset) {
    return count_of(os::write_at(fd, bytes, offset));
}

std::int64_t size_of(int fd) {
    os::OsError error;
    const std::optional<os::FileInfo> info = os::file_info(fd, error);
    if (!info) return -os::errno_of(error);
    if (info->type != os::FileType::regular) return -EINVAL;
    return static_cast<std::int64_t>(info->size);
}

int copy_times(int from_fd, int to_fd) { return rc_of(os::copy_times(from_fd, to_fd)); }

int write_out(int fd, std::uint64_t offset, std::uint64_t length, bool wait) {
    return rc_of(os::write_out(fd, offset, length, wait));
}

int sync_file(int fd) { return rc_of(os::flush(fd)); }

int drop_cache(int fd, std::uint64_t offset, std::uint64_t length) { return rc_of(os::drop_cached(fd, offset, length)); }

int read_ahead(int fd, std::uint64_t offset, std::uint64_t length) { return rc_of(os::read_ahead(fd, offset, length)); }

int set_direct(int fd, bool on) { return rc_of(os::set_uncached(fd, on)); }

int close_fd(int fd) { return rc_of(os::close(fd)); }

// The file system cannot do what was asked this way (EPERM: FUSE drivers without hard links).
bool unsupported(int e) { return e == EINVAL || e == ENOSYS || e == EOPNOTSUPP || e == EPERM; }

int rename_new(const FileOps::Path& from, const FileOps::Path& to) {
    const os::OsError error = os::rename_no_replace(from, to);
    if (!error) return 0;
    // EINVAL: the file system takes no rename flags; ENOSYS: the kernel has no renameat2.
    const int e = os::errno_of(error);
    if (e != EINVAL && e != ENOSYS && e != EOPNOTSUPP) return -e;
    const int linked = rename_by_link(from, to);
    if (linked == 0 || !unsupported(-linked)) return linked;
    return rename_if_free(from, to);
}

int unlink_file(const FileOps::Path& path) { return rc_of(os::remove_file(path)); }

}  // namespace

int rename_by_link(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (const os::OsError e = os::link(from, to)) return rc_of(e);
    if (const os::OsError e = os::remove_file(from)) {
        (void)os::remove_file(to);  // both names are one file: the first one keeps it
        return rc_of(e);
    }
    return 0;
}

int rename_if_free(const std::filesystem::path& from, const std::filesystem::path& to) {
    // The source must be there: a plain rename of a missing source would say so too, but a
    // target found taken must not hide that.
    os::OsError error;
    if (!os::file_info(from, error, os::Links::refuse)) return rc_of(error);
    if (os::file_info(to, error, os::Links::refuse)) return -EEXIST;
    if (error.code != os::Error::not_found) return rc_of(error);
    return rc_of(os::rename_replace(from, to));
}

const FileOps& system_file_ops() {
    static const FileOps ops{open_read, create_new, open_folder, read_at,    write_at,   size_of,  copy_times,
                             write_out, sync_file,  drop_cache,  read_ahead, set_direct, close_fd,   rename_new,
                             unlink_file};
    return ops;
}

std::string error_text(int error_number) { return os::error_text(os::from_errno(error_number)); }

int write_error(int fd, int error_number, std::uint64_t unwritten) {
    // FAT through FUSE answers a write onto a full volume with EPERM.
    if (error_number != EPERM) return error_number;
    os::OsError error;
    const std::optional<std::uint64_t> free = os::free_space(fd, error);
    if (!free) return error_number;
    return *free < unwritten ? ENOSPC : error_number;
}

}  // namespace transfer
