#include "base/file_read.hpp"

#include <algorithm>
#include <cstdint>
#include <span>

#include "base/language.hpp"
#include "base/os_file.hpp"

namespace base {

namespace {

std::optional<std::string> fail(std::string* why, std::string reason) {
    if (why) *why = std::move(reason);
    return std::nullopt;
}

std::optional<std::string> too_large(std::string* why, std::size_t max_bytes) {
    const bool mib = max_bytes >= (std::size_t{1} << 20);
    return fail(why, tr("plus de ", "larger than ") + std::to_string(mib ? max_bytes >> 20 : max_bytes) +
                         (mib ? tr(" Mio", " MiB") : tr(" octets", " bytes")));
}

}  // namespace

std::optional<std::string> read_whole_file(const std::filesystem::path& p, std::size_t max_bytes, std::string* why) {
    // Opening a FIFO without a writer, or a device, does not wait. A link is followed (a file
    // linked from elsewhere is legitimate); what it leads to must be a regular file.
    os::OsError error;
    const os::File f = os::open_read(p, error);
    if (!f.is_open()) return fail(why, os::error_text(error));
    const std::optional<os::FileInfo> info = os::file_info(f.native(), error);
    if (!info) return fail(why, os::error_text(error));
    if (info->size > max_bytes) return too_large(why, max_bytes);
    std::string out;
    out.resize(static_cast<std::size_t>(info->size));
    std::size_t used = 0;
    // The file may grow while it is read: the read goes on to its end, never past the bound.
    while (true) {
        if (used == out.size()) {
            if (out.size() > max_bytes) return too_large(why, max_bytes);
            out.resize(std::min(max_bytes + 1, std::max<std::size_t>(out.size() * 2, 4096)));
        }
        const os::Count n = os::read(f.native(), std::as_writable_bytes(std::span(out)).subspan(used));
        if (n.error) return fail(why, os::error_text(n.error));
        if (n.bytes == 0) break;
        used += n.bytes;
    }
    if (used > max_bytes) return too_large(why, max_bytes);
    out.resize(used);
    return out;
}

}  // namespace base
