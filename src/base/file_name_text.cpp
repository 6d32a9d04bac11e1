/*
 * Takes the path's last component as bytes and makes them valid UTF-8.
 */
#include "base/file_name_text.hpp"

#include "base/os_file.hpp"
#include "base/utf8.hpp"

namespace base {

std::string file_name_text(const std::filesystem::path& path) { return to_valid_utf8(os::name_bytes(path.filename())); }

}  // namespace base
