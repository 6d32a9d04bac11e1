/*
 * Tests names without following a final link, picks a job's table of file operations and turns
 * that table's negative results into text, while the thumbnail removal works on the file system
 * directly and drops its errors.
 */
#include "transfer/job_files.hpp"

#include <system_error>

#include "decoder/thumb_cache.hpp"

namespace transfer {

namespace fs = std::filesystem;

// A failed test gives the type none, not not_found, so the name counts as taken here while
// is_regular says false for it.
bool taken(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

bool is_regular(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() == fs::file_type::regular;
}

fs::path folder_of(const fs::path& p) {
    fs::path folder = p.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

const FileOps& ops_of(const PlaceOptions& options) { return options.ops ? *options.ops : system_file_ops(); }

std::string text_of(std::int64_t rc) { return error_text(static_cast<int>(-rc)); }

std::optional<std::string> sync_folder(const FileOps& ops, const fs::path& folder) {
    const int fd = ops.open_folder(folder);
    if (fd < 0) return text_of(fd);
    const int rc = ops.sync(fd);
    ops.close(fd);
    if (rc < 0) return text_of(rc);
    return std::nullopt;
}

void drop_thumbnail(const PlaceOptions& options, const fs::path& photo) {
    if (const auto entry = decoder::thumbnail_cache_path(photo, options.cache_base)) {
        std::error_code ec;
        fs::remove(*entry, ec);
    }
}

}  // namespace transfer
