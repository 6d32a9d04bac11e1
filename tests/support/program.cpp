/*
 * Asks the system for the running executable's own path, so the answer does not depend on the
 * working directory.
 */
#include "support/program.hpp"

#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace testing_support {

std::filesystem::path program_dir() {
#ifdef _WIN32
    std::wstring path(32768, L'\0');
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A path too long for the buffer returns the buffer's size, so that counts as failure too.
    if (length == 0 || length >= path.size()) throw std::runtime_error("the test program's path cannot be read");
    path.resize(length);
    return std::filesystem::path(path).parent_path();
#else
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
#endif
}

}  // namespace testing_support
