#pragma once
// A fast 64-bit hash of a byte stream fed in pieces of any size (the XXH64 function, seed 0):
// the copy check hashes what it reads from the source and what it reads back from the copy.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace transfer {

class ContentHash {
public:
    ContentHash();
    void update(std::span<const std::byte> bytes);
    // The hash of everything fed so far; feeding may go on afterwards.
    std::uint64_t digest() const;

private:
    std::array<std::uint64_t, 4> lanes_;
    std::array<std::byte, 32> pending_{};
    std::size_t pending_size_ = 0;
    std::uint64_t total_ = 0;
};

}  // namespace transfer
