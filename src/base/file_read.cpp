#include "base/file_read.hpp"

#include <fstream>
#include <iterator>

namespace base {

std::optional<std::string> read_whole_file(const std::filesystem::path& p) {
    try {
        std::ifstream in(p, std::ios::binary);
        if (!in) return std::nullopt;
        // A read error, such as a folder in the file's place, throws out of the stream buffer.
        std::string out{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (in.bad()) return std::nullopt;
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace base
