// Domain preparation: one trailing dot dropped, empty names and empty labels
// rejected, the text lower-cased into an owned copy, the labels counted.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "ascii_pass.hpp"

namespace pslookup {

// Picks the constructors that leave fields unset, for the record that
// prepare_domain_into fills: it sets every field when it succeeds, and a record
// it fails on is only destroyed.  Stores that preparation would overwrite are
// a fixed cost of every lookup.
struct FilledByPreparation {};

// The owned lower-cased text of a domain.  Names of up to INLINE_CAPACITY bytes,
// nearly all real ones, are held in place; a longer one takes one heap block.
class LoweredText {
public:
    static constexpr std::size_t INLINE_CAPACITY = 120;

    // User-provided, so that a value-initialised record (std::optional's in-place
    // construction) does not clear the inline room first.
    LoweredText() noexcept : size_(0), padded_(false) {}
    // An empty text whose size and padding are unset: only hold_in_place(),
    // assignment and destruction may follow.
    explicit LoweredText(FilledByPreparation) noexcept {}
    explicit LoweredText(std::string_view text) : size_(0), padded_(false) {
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
        padded_ = false;
    }

    operator std::string_view() const noexcept { return {data(), size_}; }

    // Whether eight bytes can be read from any position of the text on: true for
    // a text that prepare_domain held in place and padded with zero bytes.
    bool padded() const noexcept { return padded_; }
    // Writes eight zero bytes after the text where the inline room has them.
    void pad() noexcept {
        padded_ = !heap_ && size_ + PADDING <= INLINE_CAPACITY;
        if (padded_) std::memset(inline_.data() + size_, 0, PADDING);
    }
    // Makes an empty text that holds nothing on the heap `size` bytes long, held
    // in place and padded (size + 8 <= INLINE_CAPACITY), and returns where its
    // bytes go: preparation's short way, without resize()'s and pad()'s checks.
    char* hold_in_place(std::size_t size) noexcept {
        size_ = size;
        padded_ = true;
        std::memset(inline_.data() + size, 0, PADDING);
        return inline_.data();
    }
    friend bool operator==(const LoweredText& text, std::string_view other) noexcept {
        return std::string_view(text) == other;
    }

private:
    static constexpr std::size_t PADDING = 8;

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
        padded_ = other.padded_ && !heap_;
        if (padded_) std::memset(inline_.data() + size_, 0, PADDING);
        other.size_ = 0;
        other.padded_ = false;
    }

    std::unique_ptr<char[]> heap_;
    std::size_t heap_capacity_;  // set with heap_, read only where it is set
    std::size_t size_;
    bool padded_;
    std::array<char, INLINE_CAPACITY> inline_;  // left uninitialised: written before read
};

// Where the dots of a lowered text of up to LIMIT bytes are: bit i is set when
// byte i is a dot.  With it the matcher takes labels from the right without
// searching the text.  A longer text has none (known() false).
class DotPositions {
public:
    static constexpr std::size_t LIMIT = 64;

    DotPositions() noexcept : bits_(0), known_(false) {}
    explicit DotPositions(FilledByPreparation) noexcept {}
    explicit DotPositions(std::uint64_t bits) noexcept : bits_(bits), known_(true) {}

    bool known() const noexcept { return known_; }
    // Bit i set where byte i is a dot (known() texts only).
    std::uint64_t bits() const noexcept { return bits_; }

    // The starts of the text's labels from the right, one per next(): bit p + 1
    // of the marks for a dot at p and bit 0 for the text's start, the highest
    // mark being the next label's start.  The mark of the text's start stays, so
    // the marks are never zero (no branch for a zero word: where a walk ends is
    // as hard to predict as the name), and a call past the first label gives 0.
    // A text's last byte is no dot, so bit 63 is never set and the shift loses
    // nothing.
    class LabelStarts {
    public:
        explicit LabelStarts(std::uint64_t dots) noexcept : marks_((dots << 1) | 1) {}
        std::size_t next() noexcept {
            const std::size_t start = highest_bit(marks_);
            marks_ ^= (std::uint64_t{1} << start) & ~std::uint64_t{1};
            return start;
        }

    private:
        std::uint64_t marks_;
    };
    LabelStarts label_starts() const noexcept { return LabelStarts(bits_); }

    // Where the last `count` labels of the text (with at least `count` labels,
    // count >= 1) begin.
    std::size_t last_labels_start(std::size_t count) const noexcept {
        // The count-th label start that LabelStarts gives, found without a loop
        // (how many labels an answer has is as hard to predict as the name).  A
        // count beyond the labels gives the text's start.
        // Answers of up to three labels, nearly all: the first three starts, one
        // of them picked without a jump.  A short chain of dependent steps,
        // shorter than the general way's below.
        LabelStarts starts = label_starts();
        const std::size_t first = starts.next();
        const std::size_t second = starts.next();
        const std::size_t third = starts.next();
        if (count <= 3) [[likely]] return count <= 1 ? first : count == 2 ? second : third;
        // Bit p + 1 for a dot at p and bit 0 for the text's start, as LabelStarts
        // marks them: the start is the count-th highest marked bit.
        const std::uint64_t marked = (bits_ << 1) | 1;
        using ascii::repeat_byte;
        // Byte i of `sums`: the marked bits in bytes 0 to i (at most 64).
        std::uint64_t sums = marked - ((marked >> 1) & repeat_byte(0x55));
        sums = (sums & repeat_byte(0x33)) + ((sums >> 2) & repeat_byte(0x33));
        sums = ((sums + (sums >> 4)) & repeat_byte(0x0F)) * repeat_byte(0x01);
        const std::uint64_t marks = sums >> 56;
        // The rank-th lowest marked bit, counting from 0.
        const std::uint64_t rank = marks - (count < marks ? count : marks);
        // The bytes before the one that holds it are those whose sums are at most
        // rank (their high bits set below); the sums grow with i, so they are the
        // first ones.
        const std::uint64_t before = ((rank * repeat_byte(0x01) | repeat_byte(0x80)) - sums) & repeat_byte(0x80);
        const unsigned place = static_cast<unsigned>(((before >> 7) * repeat_byte(0x01)) >> 56) * 8;
        const std::uint64_t rank_in_byte = rank - (((sums << 8) >> place) & 0xFFU);
        return place + SELECT_IN_BYTE[rank_in_byte][(marked >> place) & 0xFFU];
    }

private:
    // SELECT_IN_BYTE[r][b]: the index of the r-th lowest set bit (from 0) of the
    // byte b, 0 where b has no such bit.
    static constexpr auto SELECT_IN_BYTE = [] {
        std::array<std::array<std::uint8_t, 256>, 8> table{};
        for (unsigned byte = 0; byte < 256; ++byte) {
            unsigned rank = 0;
            for (unsigned bit = 0; bit < 8; ++bit) {
                if ((byte >> bit) & 1U) table[rank++][byte] = static_cast<std::uint8_t>(bit);
            }
        }
        return table;
    }();

    // The index of the highest set bit of `word` (not zero).
    static std::size_t highest_bit(std::uint64_t word) noexcept {
        return LIMIT - 1 - static_cast<std::size_t>(std::countl_zero(word));
    }

    std::uint64_t bits_;
    bool known_;
};

// A valid domain ready for the matcher.  `lowered` and `trimmed` hold the same
// number of dots, so label i of one corresponds to label i of the other; their
// byte lengths may differ, so positions move between them only as label numbers.
struct PreparedDomain {
    // For prepare_domain_into to fill.  User-provided, as LoweredText's: a
    // value-initialised record (std::optional's in-place construction) would
    // otherwise be cleared whole, its text's inline room included.
    PreparedDomain() noexcept : lowered(FilledByPreparation{}), dots(FilledByPreparation{}) {}
    PreparedDomain(LoweredText lowered_text, std::string_view trimmed_text, std::size_t labels,
                   DotPositions dot_positions) noexcept
        : lowered(std::move(lowered_text)), trimmed(trimmed_text), label_count(labels), dots(dot_positions) {}

    LoweredText lowered;        // `trimmed` in Unicode default lower case; owned
    std::string_view trimmed;   // the caller's text without its trailing dot; borrowed
    std::size_t label_count;  // one more than the number of dots
    DotPositions dots;            // the dots of `lowered`, where it is short enough
};

// Prepares `text` (valid UTF-8, any characters) into `prepared` (a
// default-constructed record), filled in place; false when the domain is
// invalid: empty once one trailing dot is removed, or holding an empty label;
// `prepared` then holds nothing that matters.  Allocates nothing for a name that
// fits LoweredText's inline room; otherwise one block, `lowered`, reserved at the
// trimmed length and enlarged only when U+0130, U+023A or U+023E makes the
// lowered text longer.
bool prepare_domain_into(std::string_view text, PreparedDomain& prepared);

// The same as a value: the prepared domain, or nothing when it is invalid.
// Inline, so that the caller builds the record in its own frame and calls
// preparation directly.
inline std::optional<PreparedDomain> prepare_domain(std::string_view text) {
    std::optional<PreparedDomain> prepared(std::in_place);
    if (!prepare_domain_into(text, *prepared)) prepared.reset();  // releases the copy
    return prepared;
}

}  // namespace pslookup
