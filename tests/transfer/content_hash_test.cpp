// The copy check's hash: known values, the same result however the bytes are cut into pieces,
// and a different one for any single changed byte.
#include "transfer/content_hash.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace transfer_content_hash_test {

namespace {

std::vector<std::byte> bytes_of(const std::string& s) {
    std::vector<std::byte> out(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) out[i] = static_cast<std::byte>(s[i]);
    return out;
}

// 0..255 four times then "xyz" (32 full stripes and a tail of 3), and 45 bytes (one stripe,
// then the 8-, 4- and 1-byte tails).
std::vector<std::byte> counting() {
    std::string s;
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
    return bytes_of(s + "xyz");
}
std::vector<std::byte> stepped() {
    std::string s;
    for (int i = 0; i < 45; ++i) s += static_cast<char>((i * 7 + 3) % 256);
    return bytes_of(s);
}

std::uint64_t hash_whole(const std::vector<std::byte>& b) {
    transfer::ContentHash h;
    h.update(b);
    return h.digest();
}

}  // namespace

TEST(ContentHash, KnownValues) {
    struct Case {
        std::vector<std::byte> input;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {{}, 0xEF46DB3751D8E999ull},
        {bytes_of("a"), 0xD24EC4F1A98C6E5Bull},
        {bytes_of("abc"), 0x44BC2CF5AD770999ull},
        {counting(), 0xE146CB31B65BC21Aull},
        {stepped(), 0x86FAEE00897C4B41ull},
    };
    for (const Case& c : cases) EXPECT_EQ(hash_whole(c.input), c.expected) << c.input.size() << " bytes";
}

TEST(ContentHash, PiecesOfAnySizeGiveTheWholeHash) {
    const std::vector<std::byte> data = counting();
    const std::uint64_t whole = hash_whole(data);
    for (std::size_t piece : {1u, 3u, 7u, 31u, 32u, 33u, 64u, 100u, 1000u}) {
        transfer::ContentHash h;
        for (std::size_t at = 0; at < data.size(); at += piece)
            h.update(std::span(data).subspan(at, std::min(piece, data.size() - at)));
        EXPECT_EQ(h.digest(), whole) << "pieces of " << piece;
    }
}

TEST(ContentHash, EveryChangedByteChangesTheHash) {
    for (const std::vector<std::byte>& original : {counting(), stepped()}) {
        const std::uint64_t h = hash_whole(original);
        for (std::size_t i = 0; i < original.size(); ++i) {
            std::vector<std::byte> changed = original;
            changed[i] ^= std::byte{0x01};
            EXPECT_NE(hash_whole(changed), h) << "byte " << i << " of " << original.size();
        }
        std::vector<std::byte> shorter(original.begin(), original.end() - 1);
        EXPECT_NE(hash_whole(shorter), h);
    }
}

}  // namespace transfer_content_hash_test
