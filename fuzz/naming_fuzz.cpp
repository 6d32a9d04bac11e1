// The naming-pattern language on arbitrary patterns, file names and EXIF texts: never crash,
// and every name made for a file is usable on any file system the program writes to.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "vars/naming.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// Splits the input at its '\n' bytes: pattern, file name, camera, lens, shutter, date text.
std::string_view next_field(std::string_view& rest) {
    const std::size_t end = rest.find('\n');
    const std::string_view field = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return field;
}

bool device_stem(std::string_view name) {
    std::string stem(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (char& c : stem)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
    if (stem.size() < 4 || (stem.compare(0, 3, "COM") != 0 && stem.compare(0, 3, "LPT") != 0)) return false;
    const std::string_view tail = std::string_view(stem).substr(3);
    return (tail.size() == 1 && tail[0] >= '0' && tail[0] <= '9') || tail == "\u00B9" || tail == "\u00B2" ||
           tail == "\u00B3";
}

// A name that may become a file or folder name as it is.
void check_name(std::string_view name) {
    check(!name.empty() && name != "." && name != "..");
    check(name.size() <= vars::kMaxComponentBytes);
    check(base::valid_utf8(name));
    check(name.back() != '.' && name.back() != ' ');
    check(!device_stem(name));
    for (std::size_t i = 0; i < name.size();) {
        const base::Utf8Char c = base::decode_utf8_at(name, i);
        i += c.len;
        check(c.cp >= 0x20 && !(c.cp >= 0x7F && c.cp <= 0x9F));
        check(c.cp > 0x7F || std::string_view("\"*/:<>?\\|").find(static_cast<char>(c.cp)) == std::string_view::npos);
        check(!(c.cp >= 0x202A && c.cp <= 0x202E) && !(c.cp >= 0x2066 && c.cp <= 0x2069));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string_view pattern = next_field(rest);
    const std::string file_name(next_field(rest));

    info::PhotoInfo info;
    if (flags & 0x01) info.camera = std::string(next_field(rest));
    if (flags & 0x02) info.lens = std::string(next_field(rest));
    if (flags & 0x04) info.shutter = std::string(next_field(rest));
    if (flags & 0x08) info.date_time = std::string(next_field(rest));
    if (flags & 0x10) info.f_number = static_cast<double>(flags) / 7.3;
    if (flags & 0x20) info.iso = static_cast<std::uint32_t>(flags) * 100003u;
    const std::filesystem::path path = std::filesystem::path("/card/DCIM") / file_name;
    const vars::NamingContext ctx{path, (flags & 0x80) ? nullptr : &info, static_cast<std::uint32_t>(size) * 2654435761u,
                                  static_cast<std::uint8_t>(flags % 6)};

    const std::string expanded = vars::expand_pattern(pattern, ctx);
    // Without a placeholder the pattern comes back unchanged.
    if (pattern.find('{') == std::string_view::npos) check(expanded == pattern);

    const std::string cleaned = vars::clean_name(expanded);
    if (!cleaned.empty()) check_name(cleaned);
    check(vars::clean_name(cleaned) == cleaned);  // cleaning a clean name changes nothing
    check_name(vars::name_for(pattern, ctx));
    return 0;
}
