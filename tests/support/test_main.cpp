// Every test process runs with LOCALAPPDATA pointing at a fresh temporary folder, so no test
// ever reads or writes a real user profile.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vistrelo-test-XXXXXX").string();
    if (char* dir = ::mkdtemp(tmpl.data())) ::setenv("LOCALAPPDATA", dir, 1);
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    if (const char* dir = std::getenv("LOCALAPPDATA")) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    return rc;
}
