/*
 * Computes the 64-bit XXH64 hash, with seed 0, of data that arrives in pieces. Whole 32-byte
 * stripes are folded into four lanes and the remainder waits in pending_, so the result does not
 * depend on how the input was split. The digest joins the lanes, then mixes in the total length
 * and the waiting bytes; it changes no state, so more data may follow.
 */
#include "transfer/content_hash.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace transfer {

namespace {

constexpr std::uint64_t kP1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t kP2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t kP3 = 0x165667B19E3779F9ull;
constexpr std::uint64_t kP4 = 0x85EBCA77C2B2AE63ull;
constexpr std::uint64_t kP5 = 0x27D4EB2F165667C5ull;

// Copied because p may be unaligned, and read as little-endian so that the hash is the same on
// every machine.
std::uint64_t load64(const std::byte* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

std::uint32_t load32(const std::byte* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}

std::uint64_t mix(std::uint64_t acc, std::uint64_t input) {
    acc += input * kP2;
    acc = std::rotl(acc, 31);
    return acc * kP1;
}

std::uint64_t merge(std::uint64_t acc, std::uint64_t lane) {
    acc ^= mix(0, lane);
    return acc * kP1 + kP4;
}

void stripe(std::array<std::uint64_t, 4>& lanes, const std::byte* p) {
    lanes[0] = mix(lanes[0], load64(p));
    lanes[1] = mix(lanes[1], load64(p + 8));
    lanes[2] = mix(lanes[2], load64(p + 16));
    lanes[3] = mix(lanes[3], load64(p + 24));
}

}  // namespace

ContentHash::ContentHash() : lanes_{kP1 + kP2, kP2, 0, 0 - kP1} {}

void ContentHash::update(std::span<const std::byte> bytes) {
    const std::byte* p = bytes.data();
    std::size_t left = bytes.size();
    total_ += left;
    if (pending_size_ > 0) {
        // With 20 bytes waiting, an update of 40 gives 12 to complete the stripe and leaves 28,
        // which go back to pending_ below; an update of 5 only raises the count to 25.
        const std::size_t take = std::min(left, pending_.size() - pending_size_);
        std::memcpy(pending_.data() + pending_size_, p, take);
        pending_size_ += take;
        p += take;
        left -= take;
        if (pending_size_ < pending_.size()) return;
        stripe(lanes_, pending_.data());
        pending_size_ = 0;
    }
    // Four independent lanes per 32-byte stripe keep the multiplier busy.
    std::array<std::uint64_t, 4> lanes = lanes_;
    for (; left >= 32; p += 32, left -= 32) stripe(lanes, p);
    lanes_ = lanes;
    if (left > 0) {
        std::memcpy(pending_.data(), p, left);
        pending_size_ = left;
    }
}

std::uint64_t ContentHash::digest() const {
    std::uint64_t h;
    // Below 32 bytes in total no stripe has run, so the lanes still hold their starting values and
    // are left out.
    if (total_ >= 32) {
        h = std::rotl(lanes_[0], 1) + std::rotl(lanes_[1], 7) + std::rotl(lanes_[2], 12) + std::rotl(lanes_[3], 18);
        for (std::uint64_t lane : lanes_) h = merge(h, lane);
    } else {
        h = kP5;
    }
    h += total_;
    const std::byte* p = pending_.data();
    std::size_t left = pending_size_;
    // A tail of 15 bytes is taken as one 8-byte word, one 4-byte word and three single bytes.
    for (; left >= 8; p += 8, left -= 8) {
        h ^= mix(0, load64(p));
        h = std::rotl(h, 27) * kP1 + kP4;
    }
    if (left >= 4) {
        h ^= std::uint64_t{load32(p)} * kP1;
        h = std::rotl(h, 23) * kP2 + kP3;
        p += 4;
        left -= 4;
    }
    for (; left > 0; ++p, --left) {
        h ^= std::to_integer<std::uint64_t>(*p) * kP5;
        h = std::rotl(h, 11) * kP1;
    }
    h ^= h >> 33;
    h *= kP2;
    h ^= h >> 29;
    h *= kP3;
    h ^= h >> 32;
    return h;
}

}  // namespace transfer
