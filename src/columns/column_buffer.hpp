// The byte buffers that answers are written into and handed over in, and the
// bitmap helpers of the Arrow layouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace pslookup::columns {

// Bytes from malloc, freed on every path; their block is handed to Arrow
// consumers as it is.  A zeroed buffer comes from calloc, whose large blocks are
// fresh pages that take no memory until written: a column of nulls writes none.
class Buffer {
public:
    Buffer() noexcept = default;
    static Buffer zeroed(std::size_t size);
    Buffer(Buffer&& other) noexcept;
    Buffer& operator=(Buffer&& other) noexcept;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer() { std::free(data_); }

    char* data() noexcept { return data_; }
    const char* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }

    void reserve(std::size_t capacity);
    void append(const char* bytes, std::size_t count) {
        if (capacity_ - size_ < count) grow(count);
        if (count != 0) std::memcpy(data_ + size_, bytes, count);
        size_ += count;
    }
    void append(std::string_view text) { append(text.data(), text.size()); }
    // Drops the bytes from `size` on (size <= size()).
    void truncate(std::size_t size) noexcept { size_ = size; }
    void push_back(char byte) {
        if (capacity_ == size_) grow(1);
        data_[size_++] = byte;
    }
    // Gives up the block (to a caller that frees it with std::free).
    char* release() noexcept;

private:
    void grow(std::size_t extra);

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};
// Sets bit `row` of an Arrow bitmap (least significant bit first).
inline void set_bit(char* bitmap, std::int64_t row) noexcept {
    bitmap[row >> 3] = static_cast<char>(static_cast<unsigned char>(bitmap[row >> 3]) | (1U << (row & 7)));
}

// Bit `bit` of an Arrow bitmap.
inline bool bit_at(const void* bitmap, std::int64_t bit) noexcept {
    return (static_cast<unsigned>(static_cast<const unsigned char*>(bitmap)[bit >> 3]) >> (bit & 7)) & 1U;
}

}  // namespace pslookup::columns
