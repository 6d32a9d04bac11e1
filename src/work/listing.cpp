#include "work/listing.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/os_file.hpp"
#include "base/utf8.hpp"

namespace work {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 18> kSupported{"jpg", "jpeg", "cr2", "cr3", "nef", "nrw", "arw", "sr2", "srf",
                                                      "raf", "dng", "orf", "rw2", "pef", "srw", "3fr", "erf", "iiq"};

bool is_separator(fs::path::value_type c) {
    return c == fs::path::preferred_separator || c == static_cast<fs::path::value_type>('/');
}

}  // namespace

std::optional<std::string> extension_lower(const fs::path& path) {
    // The last component, with trailing separators and "." components left out.
    const std::string text = base::os::name_bytes(path);
    std::string_view rest(text);
    for (;;) {
        while (!rest.empty() && is_separator(rest.back())) rest.remove_suffix(1);
        if (rest == ".") return std::nullopt;
        if (rest.size() >= 2 && rest.back() == '.' && is_separator(rest[rest.size() - 2])) {
            rest.remove_suffix(1);
            continue;
        }
        break;
    }
    std::size_t start = rest.size();
    while (start > 0 && !is_separator(rest[start - 1])) --start;
    const std::string_view name = rest.substr(start);
    if (name.empty() || name == "..") return std::nullopt;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    const std::string_view ext = name.substr(dot + 1);
    if (!base::valid_utf8(ext)) return std::nullopt;
    std::string lower(ext);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

bool is_supported_photo(const fs::path& path) {
    const std::optional<std::string> ext = extension_lower(path);
    return ext && std::find(kSupported.begin(), kSupported.end(), *ext) != kSupported.end();
}

std::vector<fs::path> walk_supported_files(const fs::path& root, std::size_t max_depth) {
    std::vector<fs::path> out;
    if (max_depth == 0) return out;
    // Folders still to list, with the depth of their entries.
    std::vector<std::pair<fs::path, std::size_t>> pending{{root, 1}};
    while (!pending.empty()) {
        auto [folder, depth] = std::move(pending.back());
        pending.pop_back();
        std::error_code ec;
        fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
        // A folder that cannot be opened, or whose reading fails half-way, gives what was read.
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const fs::directory_entry& entry = *it;
            // The entry's type as the listing gave it, links not followed; a file system that
            // gives no type costs one lstat here.
            std::error_code type_ec;
            if (entry.is_symlink(type_ec) || type_ec) continue;
            if (entry.is_directory(type_ec)) {
                if (depth < max_depth) pending.emplace_back(entry.path(), depth + 1);
            } else if (!type_ec && entry.is_regular_file(type_ec) && is_supported_photo(entry.path())) {
                out.push_back(entry.path());
            }
        }
    }
    return out;
}

bool path_less(const fs::path& a, const fs::path& b) {
    // Photos of one folder share their parent's text: their order is then that of the file
    // names' bytes, found without splitting either path.
    const std::basic_string_view<fs::path::value_type> x(a.native()), y(b.native());
    const std::size_t sx = x.rfind(fs::path::preferred_separator);
    if (sx != x.npos && sx == y.rfind(fs::path::preferred_separator) && x.substr(0, sx) == y.substr(0, sx))
        return x.substr(sx + 1) < y.substr(sx + 1);
    // path::compare goes component by component, each compared as a string of bytes
    // (char_traits compares them as unsigned char).
    return a.compare(b) < 0;
}

void sort_paths(std::span<fs::path> paths) { std::sort(paths.begin(), paths.end(), path_less); }

}  // namespace work
