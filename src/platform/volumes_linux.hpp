#pragma once
// Linux only: the card candidates parsed from the text of a mountinfo file (used by
// volumes_linux.cpp, exposed for tests).
#include <string>
#include <vector>

#include "platform/volumes.hpp"

namespace platform {

std::vector<VolumeRoot> volume_roots_from_mountinfo(const std::string& mountinfo_text);

}  // namespace platform
