// Domain preparation: one trailing dot dropped, empty names and empty labels
// rejected, the text lower-cased into an owned copy, the labels counted.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

namespace pslookup {

// The owned lower-cased text of a domain.  Names of up to INLINE_CAPACITY bytes,
// nearly all real ones, are held in place; a longer one takes one heap block.
class LoweredText {
public:
    static constexpr std::size_t INLINE_CAPACITY = 120;

    LoweredText() noexcept = default;
    explicit LoweredText(std::string_view text) {
        resize(text.size());
        if (!text.empty()) std::memcpy(data(), text.data(), text.size());
    }
    LoweredText(LoweredText&& other) noexcept { take(other); }
    LoweredText& operator=(LoweredText&& other) noexcept {
        if (this != &other) {
            heap_.reset();
            take(other);
        }
        return *this;
    }
    LoweredText(const LoweredText&) = delete;
    LoweredText& operator=(const LoweredText&) = delete;

    char* data() noexcept { return heap_ ? heap_.get() : inline_.data(); }
    const char* data() const noexcept { return heap_ ? heap_.get() : inline_.data(); }
    std::size_t size() const noexcept { return size_; }

    // Makes the text `size` bytes long, keeping its first bytes; bytes beyond the
    // old size are unset.  Allocates only when the text outgrows its room.
    void resize(std::size_t size) {
        if (size > capacity()) grow(size);
        size_ = size;
    }

    operator std::string_view() const noexcept { return {data(), size_}; }
    friend bool operator==(const LoweredText& text, std::string_view other) noexcept {
        return std::string_view(text) == other;
    }

private:
    std::size_t capacity() const noexcept { return heap_ ? heap_capacity_ : INLINE_CAPACITY; }

    void grow(std::size_t capacity) {
        auto block = std::make_unique_for_overwrite<char[]>(capacity);
        if (size_ != 0) std::memcpy(block.get(), data(), size_);
        heap_ = std::move(block);
        heap_capacity_ = capacity;
    }

    // Takes over `other`'s text, leaving it empty.
    void take(LoweredText& other) noexcept {
        size_ = other.size_;
        if (other.heap_) {
            heap_ = std::move(other.heap_);
            heap_capacity_ = other.heap_capacity_;
        } else if (size_ != 0) {
            std::memcpy(inline_.data(), other.inline_.data(), size_);
        }
        other.size_ = 0;
    }

    std::unique_ptr<char[]> heap_;
    std::size_t heap_capacity_ = 0;
    std::size_t size_ = 0;
    std::array<char, INLINE_CAPACITY> inline_;  // left uninitialised: written before read
};

// A valid domain ready for the matcher.  `lowered` and `trimmed` hold the same
// number of dots, so label i of one corresponds to label i of the other; their
// byte lengths may differ, so positions move between them only as label numbers.
struct PreparedDomain {
    LoweredText lowered;        // `trimmed` in Unicode default lower case; owned
    std::string_view trimmed;   // the caller's text without its trailing dot; borrowed
    std::size_t label_count = 0;  // one more than the number of dots
};

// Prepares `text` (valid UTF-8, any characters), or returns nothing when the
// domain is invalid: empty once one trailing dot is removed, or holding an empty
// label.  Allocates nothing for a name that fits LoweredText's inline room;
// otherwise one block, `lowered`, reserved at the trimmed length and enlarged only
// when U+0130, U+023A or U+023E makes the lowered text longer.
std::optional<PreparedDomain> prepare_domain(std::string_view text);

// The same, written into `prepared` (a default-constructed record) so that the
// caller's record is filled in place; false when the domain is invalid, and then
// `prepared` holds nothing that matters.
bool prepare_domain_into(std::string_view text, PreparedDomain& prepared);

}  // namespace pslookup
