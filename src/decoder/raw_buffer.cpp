#include "decoder/raw_buffer.hpp"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string_view>
#include <utility>

#ifdef __linux__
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
#endif

}  // namespace

RawBuffer::RawBuffer(std::size_t size) : size_(size) {
    if (size == 0) return;
#ifdef __linux__
    if (size >= kMapFrom && large_pages_on_request()) {
        // Mapped with room to start on a large-page boundary; the slack on either side is
        // given back.
        const std::size_t length = (size + kLargePage - 1) / kLargePage * kLargePage;
        void* region = ::mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (region != MAP_FAILED) {
            const auto start = reinterpret_cast<std::uintptr_t>(region);
            const std::uintptr_t aligned = (start + kLargePage - 1) / kLargePage * kLargePage;
            if (aligned > start) ::munmap(region, aligned - start);
            if (const std::uintptr_t tail = start + length + kLargePage - (aligned + length))
                ::munmap(reinterpret_cast<void*>(aligned + length), tail);
            void* p = reinterpret_cast<void*>(aligned);
            // Advice only: where no large page is free, or without the populate call (older
            // kernels), the pages are mapped on first touch as usual.
            ::madvise(p, length, MADV_HUGEPAGE);
            ::madvise(p, length, MADV_POPULATE_WRITE);
            data_ = static_cast<std::uint8_t*>(p);
            mapped_ = length;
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
        ::munmap(data_, mapped_);
        data_ = nullptr;
        return;
    }
#endif
    std::free(data_);
    data_ = nullptr;
}

}  // namespace decoder
