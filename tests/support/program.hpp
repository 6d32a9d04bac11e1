#pragma once
// Where the running test program lies.
#include <filesystem>

namespace testing_support {

// The folder of the test program's executable (files the build copies beside it live there).
std::filesystem::path program_dir();

}  // namespace testing_support
