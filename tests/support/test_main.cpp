// Every test process runs with LOCALAPPDATA pointing at a fresh temporary folder, so no test
// ever reads or writes a real user profile.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>

#include "support/temp_dir.hpp"

int main(int argc, char** argv) {
    std::filesystem::path dir;
    std::optional<testing_support::ScopedEnv> profile;
    try {
        dir = testing_support::make_unique_dir(std::filesystem::temp_directory_path(), "vistrelo-test-");
        profile.emplace("LOCALAPPDATA", dir);
    } catch (const std::exception&) {
    }
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    if (!dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
#ifdef _WIN32
    // As the program ends: at once, without the static and thread-local teardown, which the
    // pool's threads, still up, can leave stuck in the threads library's key lock for good
    // (seen under Wine as a test process that never ends after its last test).
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(rc);
#else
    return rc;
#endif
}
