#include "base/file_name_text.hpp"

#include "base/utf8.hpp"

namespace base {

std::string file_name_text(const std::filesystem::path& path) { return to_valid_utf8(path.filename().native()); }

}  // namespace base
