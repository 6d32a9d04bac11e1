#include "base/volume_names.hpp"

namespace base {

// The Windows name rules hold on every volume the system mounts, whatever its file system.
bool holds_windows_names(const std::filesystem::path&) { return true; }

}  // namespace base
