/*
 * Reads presence, size and modification time in separate queries, leaving the default for each one
 * that fails.
 */
#include "base/file_stamp.hpp"

#include <system_error>

namespace base {

FileStamp file_stamp(const std::filesystem::path& file) {
    FileStamp stamp;
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(file, ec);
    if (ec || !std::filesystem::exists(status)) return stamp;
    stamp.exists = true;
    if (std::filesystem::is_regular_file(status)) {
        const std::uintmax_t size = std::filesystem::file_size(file, ec);
        // On failure file_size returns the largest value of its type, so the result is kept only
        // without an error.
        if (!ec) stamp.size = size;
    }
    const std::filesystem::file_time_type modified = std::filesystem::last_write_time(file, ec);
    if (!ec) stamp.modified = modified;
    return stamp;
}

}  // namespace base
