#include "decoder/raw_buffer.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#ifdef __linux__
#include <malloc.h>
#include <sys/mman.h>
#endif

namespace decoder {
namespace {

#ifdef __linux__
// Below this a block comes from the heap, whose pages are mostly mapped already.
constexpr std::size_t kMapFrom = std::size_t{1} << 20;
constexpr std::size_t kLargePage = std::size_t{2} << 20;
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
// What `prepare_large_buffers` makes: the decode of an 8192 × 5464 JPEG at 3/8 of its size (the
// scale a preview takes), and the read of a camera JPEG file.
constexpr std::size_t kPreparedDecodeBytes = std::size_t{3072} * 2049 * 4;
constexpr std::size_t kPreparedFileBytes = std::size_t{16} << 20;

struct Block {
    std::uint8_t* data = nullptr;
    std::size_t length = 0;
};

// Whether the system hands out large pages on request. Without them a fresh mapping costs a
// fault per 4 KiB page, and memory from the heap, which is reused from call to call, is cheaper.
bool large_pages_on_request() {
    static const bool on = [] {
        std::FILE* f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
        if (!f) return false;
        char text[128] = {};
        const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
        std::fclose(f);
        const std::string_view mode(text, n);
        return mode.find("[always]") != std::string_view::npos || mode.find("[madvise]") != std::string_view::npos;
    }();
    return on;
}

// Large blocks given back are kept for the next buffers of the same thread rather than
// unmapped: their pages are mapped already, so the next decode writes into them without a page
// fault and without the kernel clearing them again (a fresh 24-megapixel decode spends a third
// of its time there), and a thread that decodes photo after photo maps its few blocks once and
// then neither maps nor unmaps again: the process's memory-map lock, which every thread's page
// faults and mappings take, stays free for the others (the UI thread among them). A few are
// kept per thread; over the bound, smaller blocks make room for a larger one. The blocks go with
// their thread.
class BlockStore {
public:
    // The calling thread's blocks.
    static BlockStore& mine() {
        static thread_local BlockStore store(kKeptBlocks, kKeptBytes);
        return store;
    }
    // Blocks made ahead of the first decodes, taken by whichever thread needs one first.
    static BlockStore& prepared() {
        static BlockStore* store = new BlockStore(kPreparedBlocks, kPreparedBytes);  // never destroyed
        return *store;
    }

    BlockStore(std::size_t max_blocks, std::size_t max_bytes) : max_blocks_(max_blocks), max_bytes_(max_bytes) {}
    BlockStore(const BlockStore&) = delete;
    BlockStore& operator=(const BlockStore&) = delete;
    ~BlockStore() {
        for (const Block& b : blocks_) ::munmap(b.data, b.length);
    }

    // A kept block of at least `length` bytes (the smallest such), or none.
    std::optional<Block> take(std::size_t length) {
        std::lock_guard lock(mutex_);
        auto best = blocks_.end();
        for (auto it = blocks_.begin(); it != blocks_.end(); ++it)
            if (it->length >= length && (best == blocks_.end() || it->length < best->length)) best = it;
        if (best == blocks_.end()) return std::nullopt;
        const Block block = *best;
        blocks_.erase(best);
        kept_ -= block.length;
        return block;
    }

    // Keeps the block, unmapping smaller kept ones when that makes it fit within the bound;
    // else unmaps it.
    void give(Block block) {
        if (block.length > max_bytes_) {
            ::munmap(block.data, block.length);
            return;
        }
        std::vector<Block> dropped;
        {
            std::lock_guard lock(mutex_);
            std::sort(blocks_.begin(), blocks_.end(), [](const Block& a, const Block& b) { return a.length < b.length; });
            auto fits = [&] { return blocks_.size() < max_blocks_ && kept_ + block.length <= max_bytes_; };
            while (!fits() && !blocks_.empty() && blocks_.front().length < block.length) {
                kept_ -= blocks_.front().length;
                dropped.push_back(blocks_.front());
                blocks_.erase(blocks_.begin());
            }
            if (fits()) {
                blocks_.push_back(block);
                kept_ += block.length;
            } else {
                dropped.push_back(block);
            }
        }
        for (const Block& b : dropped) ::munmap(b.data, b.length);
    }

private:
    // A decode needs two at once (the file read and the decoded pixels), a RAW's scan a third.
    static constexpr std::size_t kKeptBlocks = 3;
    static constexpr std::size_t kKeptBytes = std::size_t{64} << 20;
    static constexpr std::size_t kPreparedBlocks = 2;
    static constexpr std::size_t kPreparedBytes = std::size_t{96} << 20;
    std::mutex mutex_;  // the prepared store is shared; a thread's own is not, and its lock costs nothing
    std::vector<Block> blocks_;
    std::size_t kept_ = 0;
    const std::size_t max_blocks_, max_bytes_;
};

// A new block of `length` bytes (a multiple of the large page), starting on a large-page
// boundary, its pages mapped; none when the system refuses.
std::optional<Block> map_block(std::size_t length) {
    void* region = ::mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) return std::nullopt;
    // Mapped with room to start on a large-page boundary; the slack on either side is given back.
    const auto start = reinterpret_cast<std::uintptr_t>(region);
    const std::uintptr_t aligned = (start + kLargePage - 1) / kLargePage * kLargePage;
    if (aligned > start) ::munmap(region, aligned - start);
    if (const std::uintptr_t tail = start + length + kLargePage - (aligned + length))
        ::munmap(reinterpret_cast<void*>(aligned + length), tail);
    void* p = reinterpret_cast<void*>(aligned);
    // Advice only: where no large page is free, or without the populate call (older kernels),
    // the pages are mapped on first touch as usual.
    ::madvise(p, length, MADV_HUGEPAGE);
    ::madvise(p, length, MADV_POPULATE_WRITE);
    return Block{static_cast<std::uint8_t*>(p), length};
}

std::size_t block_length(std::size_t size) { return (size + kLargePage - 1) / kLargePage * kLargePage; }
#endif

}  // namespace

void prepare_large_buffers() {
#ifdef __linux__
    if (!large_pages_on_request()) return;
    // A decode of a camera JPEG up to about 45 megapixels at the scale of a preview, and the
    // read of its file.
    for (std::size_t size : {kPreparedDecodeBytes, kPreparedFileBytes}) {
        std::optional<Block> block = map_block(block_length(size));
        if (!block) return;
        BlockStore::prepared().give(*block);
    }
#endif
}

void keep_heap_memory() {
#ifdef __linux__
    ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
}

void prepare_pages(void* data, std::size_t bytes) {
#ifdef __linux__
    if (!data || bytes < kMapFrom || !large_pages_on_request()) return;
    // Only whole large pages inside the block: the advice must not reach memory of another
    // allocation.
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + kLargePage - 1) / kLargePage * kLargePage;
    const std::uintptr_t end = (start + bytes) / kLargePage * kLargePage;
    if (end <= first) return;
    ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)bytes;
#endif
}

RawBuffer::RawBuffer(std::size_t size) : size_(size) {
    if (size == 0) return;
#ifdef __linux__
    if (size >= kMapFrom && large_pages_on_request()) {
        const std::size_t length = block_length(size);
        std::optional<Block> block = BlockStore::mine().take(length);
        if (!block) block = BlockStore::prepared().take(length);
        if (!block) block = map_block(length);
        if (block) {
            data_ = block->data;
            mapped_ = block->length;
            return;
        }
    }
#endif
    data_ = static_cast<std::uint8_t*>(std::malloc(size));
    if (!data_) throw std::bad_alloc();
}


RawBuffer::RawBuffer(RawBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

RawBuffer& RawBuffer::operator=(RawBuffer&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

RawBuffer::~RawBuffer() { release(); }

void RawBuffer::release() {
    if (!data_) return;
#ifdef __linux__
    if (mapped_) {
        BlockStore::mine().give(Block{data_, mapped_});
        data_ = nullptr;
        return;
    }
#endif
    std::free(data_);
    data_ = nullptr;
}

}  // namespace decoder
