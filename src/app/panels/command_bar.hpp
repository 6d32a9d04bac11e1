#pragma once
// The pieces of the command bar's folder breadcrumb.
#include <filesystem>
#include <string>
#include <vector>

namespace app {

// The folder's path as display text split at every "/" and "\", empty pieces dropped; the
// root folder "/" (nothing left after the split) is the single piece "/".
std::vector<std::string> breadcrumb_pieces(const std::filesystem::path& folder);

}  // namespace app
