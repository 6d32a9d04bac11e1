// Decoding what only a POSIX folder can hold in a photo's place: a FIFO without a writer, and
// a link to an endless device. Either is refused at once instead of blocking the worker.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <variant>

#include "base/language.hpp"
#include "decoder/decode.hpp"
#include "support/temp_dir.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace decoder_decode_linux_test {

namespace {

namespace fs = std::filesystem;

TEST(DecodeSpecialFile, AFifoOrADeviceInThePhotosPlaceIsRefusedAtOnce) {
    testing_support::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo.jpg").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", dir / "zero.NEF");
    base::set_english(true);
    for (const char* name : {"fifo.jpg", "zero.NEF"}) {
        for (const bool mode : {false, true}) {
            const decoder::ImageResult r = decoder::decode_photo(dir / name, mode);
            const auto* err = std::get_if<std::string>(&r);
            ASSERT_TRUE(err) << name;
            EXPECT_EQ(*err, "not a regular file") << name;
        }
    }
    base::set_english(false);
}

}  // namespace

}  // namespace decoder_decode_linux_test
