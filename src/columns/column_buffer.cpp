/*
 * Keeps one heap block per Buffer, passes it between owners by pointer without copying the bytes,
 * and enlarges it by at least half when appends run out of room.
 */
#include "column_buffer.hpp"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

namespace pslookup::columns {

Buffer Buffer::zeroed(std::size_t size) {
    Buffer buffer;
    // calloc may return null for a size of 0, which would look like a failure, so an empty buffer
    // asks for one byte.
    buffer.data_ = static_cast<char*>(std::calloc(size == 0 ? 1 : size, 1));
    if (buffer.data_ == nullptr) throw std::bad_alloc();
    buffer.size_ = size;
    buffer.capacity_ = size;
    return buffer;
}

Buffer::Buffer(Buffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

Buffer& Buffer::operator=(Buffer&& other) noexcept {
    if (this != &other) {
        std::free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

void Buffer::reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    void* grown = std::realloc(data_, capacity);
    // A failed realloc leaves the old block alive in data_, so the buffer is still intact when
    // this throws.
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<char*>(grown);
    capacity_ = capacity;
}

void Buffer::grow(std::size_t extra) {
    if (extra > std::numeric_limits<std::size_t>::max() / 2 - size_) throw std::bad_alloc();
    // A full 100-byte buffer that needs one more byte takes 150.
    reserve(std::max({size_ + extra, capacity_ + capacity_ / 2, std::size_t{64}}));
}

char* Buffer::release() noexcept {
    size_ = 0;
    capacity_ = 0;
    return std::exchange(data_, nullptr);
}

}  // namespace pslookup::columns
