#pragma once
// Names under which images are uploaded as textures. A name is a label only: textures are found
// through the path-keyed maps of the application, never by name; adjusted renders carry the text
// form of their develop values, so a name changes with every value.
#include <filesystem>
#include <string>

#include "decoder/image_types.hpp"

namespace work {

// The path as UTF-8 text, every part that is not valid Unicode replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// A thumbnail: the path as text.
std::string thumbnail_texture_name(const std::filesystem::path& path);
// "preview::{path}".
std::string preview_texture_name(const std::filesystem::path& path);
// "auto::{path}".
std::string auto_texture_name(const std::filesystem::path& path);
// "manual::lo::{path}::{values}": the small renders made on the UI thread.
std::string small_render_texture_name(const std::filesystem::path& path, const model::AdjustParams& params);
// "manual::hi::{path}::{values}" or "manual::lo::{path}::{values}": a render job's result.
std::string render_texture_name(bool lo, const std::filesystem::path& path, const model::AdjustParams& params);

}  // namespace work
