/*
 * Replaces whole files by filling a temporary beside the target and renaming it into place, and
 * keeps track of temporaries it could not delete. A write first settles which file it may replace,
 * then creates, fills, flushes if asked, closes and renames, in that order; a failure after the
 * creation goes through one clean-up path. Temporaries that resist removal go into a process-wide
 * list under a mutex, which a later retry takes from and refills with what still fails.
 */
#include "base/file_write.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <random>
#include <mutex>
#include <span>
#include <vector>
#include <system_error>

#include "base/language.hpp"
#include "base/os_file.hpp"

namespace base {

std::string unique_token() {
    // Drawn once per process; the counter then tells calls apart. With a nonce of 0x1f, the third
    // call returns "1f-2".
    static const std::uint64_t nonce = [] {
        std::random_device rd;
        return (std::uint64_t{rd()} << 32) ^ rd();
    }();
    static std::atomic<std::uint64_t> counter{0};
    // At most 16 hex digits, a dash and 20 decimal digits, 37 characters, so to_chars cannot run
    // out of room.
    char buf[48];
    char* p = std::to_chars(buf, buf + sizeof buf, nonce, 16).ptr;
    *p++ = '-';
    p = std::to_chars(p, buf + sizeof buf, counter.fetch_add(1, std::memory_order_relaxed)).ptr;
    return std::string(buf, p);
}

bool is_temp_name(std::string_view name) { return name.starts_with(kTempPrefix); }

namespace {

// Guards the list below. It is not recursive, so it must not be held when calling
// remember_left_temp.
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

// A file that is already gone counts as removed and is not remembered.
void remove_own_temp(const std::filesystem::path& path) {
    if (const os::OsError e = os::remove_file(path); e && e.code != os::Error::not_found) remember_left_temp(path);
}

std::size_t retry_left_temps(const std::filesystem::path& folder) {
    // The empty component adds a trailing separator, so "/a/b", "/a/b/" and "/a/./b" all become
    // "/a/b/". The comparison is on text only; links are not resolved.
    const auto folder_key = [](const std::filesystem::path& f) { return (f / "").lexically_normal(); };
    const std::filesystem::path wanted = folder.empty() ? folder : folder_key(folder);
    std::vector<std::filesystem::path> now;
    {
        // Matching paths are moved out under the lock and deleted after it is released, because a
        // failure locks it again to remember the path.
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
        const os::OsError e = os::remove_file(path);
        if (!e) {
            ++removed;
        } else if (e.code != os::Error::not_found) {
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
    os::OsError error;
    std::optional<os::FileInfo> info = os::file_info(target, error, os::Links::refuse);
    // A missing target is no error: the empty text lets the write go on and create it.
    if (!info) return error.code == os::Error::not_found ? std::string() : os::error_text(error);
    const bool link = info->type == os::FileType::symlink;
    // The second query follows the link, so the type and size tests below judge the file it leads
    // to.
    if (link && !(info = os::file_info(target, error)))
        return base::tr("un lien vers rien, laissé tel quel", "a link to nothing, left as it is");
    if (info->type != os::FileType::regular)
        return base::tr("pas un fichier ordinaire, laissé tel quel", "not a regular file, left as it is");
    if (info->size > max_replaced)
        return base::tr("un fichier de plus de ", "a file larger than ") + std::to_string(max_replaced >> 20) +
               base::tr(" Mio est là, laissé tel quel", " MiB is there, left as it is");
    if (!link) return {};
    std::error_code ec;
    // Renaming over the link's own path would replace the link, so the write is aimed at the
    // resolved file.
    out = std::filesystem::canonical(target, ec);
    if (ec) return os::error_text(os::from_error_code(ec));
    return {};
}

}  // namespace

std::string write_file_atomic(const std::filesystem::path& target_ref, std::string_view bytes,
                              std::size_t max_replaced, Flush flush) {
    std::filesystem::path target;
    if (std::string err = file_to_replace(target_ref, max_replaced, target); !err.empty()) return err;
    // Made in the folder of the resolved target, because a rename cannot cross file systems.
    std::filesystem::path tmp = target.parent_path() / (std::string(kTempPrefix) + unique_token());
    os::OsError error;
    os::File f = os::create_new(tmp, error, 0644);
    if (!f.is_open()) return os::error_text(error);
    // Closes before removing, since some systems refuse to delete an open file.
    const auto fail = [&](const os::OsError& e) {
        (void)f.close();
        remove_own_temp(tmp);
        return os::error_text(e);
    };
    if (const os::OsError e = os::write_all(f.native(), std::as_bytes(std::span(bytes)))) return fail(e);
    if (flush == Flush::durable)
        if (const os::OsError e = os::flush(f.native())) return fail(e);
    // Closing can report a write error that was delayed until then, so it is checked before the
    // target is touched.
    if (const os::OsError e = f.close()) return fail(e);
    // Up to this step the old file is intact; a failed rename removes the temporary and reports
    // the error.
    if (const os::OsError e = os::rename_replace(tmp, target)) return fail(e);
    // The new name itself reaches the device with its folder's entries; a folder that cannot be
    // flushed (some network file systems) leaves the rename done all the same.
    if (flush == Flush::none) return {};
    (void)os::flush_folder(target.parent_path());
    return {};
}

}  // namespace base
