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
    // Appends `text`, then `end`: one line of answers.  The short texts of most
    // answers are copied inline rather than by a call to memcpy.
    void append_line(std::string_view text, char end) {
        const std::size_t count = text.size();
        if (capacity_ - size_ <= count) grow(count + 1);
        char* out = data_ + size_;
        copy_bytes(out, text.data(), count);
        out[count] = end;
        size_ += count + 1;
    }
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

    // Copies `count` bytes: up to 32 as two overlapping fixed-size copies.
    static void copy_bytes(char* out, const char* in, std::size_t count) noexcept {
        const auto copy_two = [&]<std::size_t PIECE>() {
            char first[PIECE];
            char last[PIECE];
            std::memcpy(first, in, PIECE);
            std::memcpy(last, in + count - PIECE, PIECE);
            std::memcpy(out, first, PIECE);
            std::memcpy(out + count - PIECE, last, PIECE);
        };
        if (count > 32) {
            std::memcpy(out, in, count);
        } else if (count >= 16) {
            copy_two.template operator()<16>();
        } else if (count >= 8) {
            copy_two.template operator()<8>();
        } else if (count >= 4) {
            copy_two.template operator()<4>();
        } else {
            for (std::size_t i = 0; i < count; ++i) out[i] = in[i];
        }
    }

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
