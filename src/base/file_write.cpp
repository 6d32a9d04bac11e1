#include "base/file_write.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <random>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "base/language.hpp"

namespace base {

std::string unique_token() {
    static const std::uint64_t nonce = [] {
        std::random_device rd;
        return (std::uint64_t{rd()} << 32) ^ rd();
    }();
    static std::atomic<std::uint64_t> counter{0};
    char buf[48];
    char* p = std::to_chars(buf, buf + sizeof buf, nonce, 16).ptr;
    *p++ = '-';
    p = std::to_chars(p, buf + sizeof buf, counter.fetch_add(1, std::memory_order_relaxed)).ptr;
    return std::string(buf, p);
}

bool is_temp_name(std::string_view name) { return name.starts_with(kTempPrefix); }

namespace {

std::mutex left_mutex;
std::vector<std::filesystem::path>& left_temps() {
    static std::vector<std::filesystem::path> left;
    return left;
}

}  // namespace

void remember_left_temp(const std::filesystem::path& path) {
    const std::lock_guard lock(left_mutex);
    auto& left = left_temps();
    if (std::find(left.begin(), left.end(), path) == left.end()) left.push_back(path);
}

void remove_own_temp(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) remember_left_temp(path);
}

std::size_t retry_left_temps(const std::filesystem::path& folder) {
    const auto folder_key = [](const std::filesystem::path& f) { return (f / "").lexically_normal(); };
    const std::filesystem::path wanted = folder.empty() ? folder : folder_key(folder);
    std::vector<std::filesystem::path> now;
    {
        const std::lock_guard lock(left_mutex);
        auto& left = left_temps();
        for (auto it = left.begin(); it != left.end();) {
            if (folder.empty() || folder_key(it->parent_path()) == wanted) {
                now.push_back(std::move(*it));
                it = left.erase(it);
            } else {
                ++it;
            }
        }
    }
    std::size_t removed = 0;
    for (const auto& path : now) {
        if (::unlink(path.c_str()) == 0) {
            ++removed;
        } else if (errno != ENOENT) {
            remember_left_temp(path);
        }
    }
    return removed;
}

namespace {

// The file a write replaces: the target itself, or the regular file a link at the target leads
// to; an error text when something else stands there.
std::string file_to_replace(const std::filesystem::path& target, std::size_t max_replaced,
                            std::filesystem::path& out) {
    out = target;
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) return errno == ENOENT ? std::string() : std::strerror(errno);
    const bool link = S_ISLNK(st.st_mode);
    if (link && ::stat(target.c_str(), &st) != 0)
        return base::tr("un lien vers rien, laissé tel quel", "a link to nothing, left as it is");
    if (!S_ISREG(st.st_mode)) return base::tr("pas un fichier ordinaire, laissé tel quel", "not a regular file, left as it is");
    if (static_cast<std::uint64_t>(st.st_size) > max_replaced)
        return base::tr("un fichier de plus de ", "a file larger than ") + std::to_string(max_replaced >> 20) +
               base::tr(" Mio est là, laissé tel quel", " MiB is there, left as it is");
    if (!link) return {};
    std::error_code ec;
    out = std::filesystem::canonical(target, ec);
    if (ec) return ec.message();
    return {};
}

}  // namespace

std::string write_file_atomic(const std::filesystem::path& target_ref, std::string_view bytes,
                              std::size_t max_replaced, Flush flush) {
    std::filesystem::path target;
    if (std::string err = file_to_replace(target_ref, max_replaced, target); !err.empty()) return err;
    std::filesystem::path tmp = target.parent_path() / (std::string(kTempPrefix) + unique_token());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return std::strerror(errno);
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::string err = std::strerror(errno);
            ::close(fd);
            remove_own_temp(tmp);
            return err;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    int sync_rc = flush == Flush::durable ? ::fsync(fd) : 0;
    int sync_errno = errno;
    int close_rc = ::close(fd);
    if (sync_rc != 0 || close_rc != 0) {
        std::string err = std::strerror(sync_rc != 0 ? sync_errno : errno);
        remove_own_temp(tmp);
        return err;
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        std::string err = std::strerror(errno);
        remove_own_temp(tmp);
        return err;
    }
    // The new name itself reaches the device with its folder's entries; a folder that cannot be
    // flushed (some network file systems) leaves the rename done all the same.
    if (flush == Flush::none) return {};
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    if (int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    return {};
}

}  // namespace base
