/*
 * Builds texture labels by joining a fixed prefix, the path as valid UTF-8 and, for adjusted
 * renders, the text of the develop values.
 */
#include "work/texture_names.hpp"

#include "base/utf8.hpp"
#include "decoder/develop.hpp"
#include "base/os_file.hpp"

namespace work {

std::string path_text(const std::filesystem::path& path) { return base::to_valid_utf8(base::os::name_bytes(path)); }

std::string thumbnail_texture_name(const std::filesystem::path& path) { return path_text(path); }

std::string preview_texture_name(const std::filesystem::path& path) { return "preview::" + path_text(path); }

std::string auto_texture_name(const std::filesystem::path& path) { return "auto::" + path_text(path); }

std::string small_render_texture_name(const std::filesystem::path& path, const model::AdjustParams& params) {
    return "manual::lo::" + path_text(path) + "::" + decoder::params_text(params);
}

// With `lo` true this gives the same label as `small_render_texture_name` for equal arguments;
// keep both formats in step.
std::string render_texture_name(bool lo, const std::filesystem::path& path, const model::AdjustParams& params) {
    return std::string("manual::") + (lo ? "lo" : "hi") + "::" + path_text(path) + "::" + decoder::params_text(params);
}

}  // namespace work
