#include "base/file_read.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace base {

namespace {

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

std::optional<std::string> fail(std::string* why, std::string reason) {
    if (why) *why = std::move(reason);
    return std::nullopt;
}

std::optional<std::string> too_large(std::string* why, std::size_t max_bytes) {
    return fail(why, max_bytes >= (std::size_t{1} << 20) ? "larger than " + std::to_string(max_bytes >> 20) + " MiB"
                                                          : "larger than " + std::to_string(max_bytes) + " bytes");
}

}  // namespace

std::optional<std::string> read_whole_file(const std::filesystem::path& p, std::size_t max_bytes, std::string* why) {
    // O_NONBLOCK: opening a FIFO without a writer, or a device, must not wait. A link is followed
    // (a file linked from elsewhere is legitimate); what it leads to is checked below.
    Fd f{::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (f.fd < 0) return fail(why, std::strerror(errno));
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) return fail(why, std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return fail(why, "not a regular file");
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > max_bytes)
        return too_large(why, max_bytes);
    std::string out;
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t used = 0;
    // The file may grow while it is read: the read goes on to its end, never past the bound.
    while (true) {
        if (used == out.size()) {
            if (out.size() > max_bytes) return too_large(why, max_bytes);
            out.resize(std::min(max_bytes + 1, std::max<std::size_t>(out.size() * 2, 4096)));
        }
        const ssize_t n = ::read(f.fd, out.data() + used, out.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(why, std::strerror(errno));
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    if (used > max_bytes) return too_large(why, max_bytes);
    out.resize(used);
    return out;
}

}  // namespace base
