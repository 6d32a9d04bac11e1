#pragma once
// Memory for bytes that are about to be written whole (a file read, a decoded image): unlike a
// std::vector it is not zeroed first, and where the system gives large pages on request a large
// block is mapped in them when it is made, so the writer takes no page fault per 4 KiB (a
// fault per small page of fresh memory costs a decode of a 24-megapixel JPEG as much again).
#include <cstddef>
#include <cstdint>
#include <span>

namespace decoder {

// Large blocks are kept when they are let go and handed to the next large buffer, so that a
// decode after the first writes into pages mapped already. `prepare_large_buffers` makes the
// blocks a first preview needs ahead of it (it takes a few milliseconds: call it off the UI
// thread).
void prepare_large_buffers();

// Keeps the memory the heap gives back for its next allocations instead of returning it to the
// system (no block of a decoded image is mapped and unmapped per photo, and no free on one
// thread waits for another's mapping), and serves images of up to 64 MiB from it. Called once at
// start-up.
void keep_heap_memory();

// Asks for the pages of fresh heap memory about to be written whole (`bytes` from `data`) to be
// mapped at once, in large pages where the system gives them: a new 15 MB image otherwise
// costs a page fault per 4 KiB when it is first written. Advice only; memory mapped already is
// left as it is.
void prepare_pages(void* data, std::size_t bytes);

class RawBuffer {
public:
    RawBuffer() = default;
    explicit RawBuffer(std::size_t size);  // contents undefined
    RawBuffer(RawBuffer&& other) noexcept;
    RawBuffer& operator=(RawBuffer&& other) noexcept;
    RawBuffer(const RawBuffer&) = delete;
    RawBuffer& operator=(const RawBuffer&) = delete;
    ~RawBuffer();

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

private:
    void release();
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;  // bytes mapped for it, 0 when it came from the heap
};

}  // namespace decoder
