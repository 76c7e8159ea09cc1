// The one pass over an ASCII name that preparation starts with: lower-case it,
// find any non-ASCII byte, and find its dots as a bit mask.  With SSE2 (always
// there on x86-64) sixteen bytes go per step; elsewhere a portable form works a
// 64-bit word at a time.  Both write the same bytes and give the same dots
// (tests/cpp/prepare_test.cpp holds them to that).
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pslookup::ascii {

inline constexpr char DOT = '.';

constexpr std::uint64_t repeat_byte(std::uint8_t byte) noexcept { return 0x0101'0101'0101'0101ULL * byte; }

inline constexpr std::uint64_t HIGH_BITS = repeat_byte(0x80);

// Lower-cases eight ASCII bytes (none has its high bit set) at once.  Per byte,
// adding 0x80 - 'A' sets the high bit exactly for 'A' and above, adding
// 0x80 - ('Z' + 1) exactly for above 'Z'; neither sum carries into the next
// byte.  The high bits of A..Z, shifted down to 0x20, are the case bit.
constexpr std::uint64_t lower_ascii_word(std::uint64_t word) noexcept {
    const std::uint64_t from_a = word + repeat_byte(0x80 - 'A');
    const std::uint64_t past_z = word + repeat_byte(0x80 - 'Z' - 1);
    return word | ((from_a & ~past_z & HIGH_BITS) >> 2);
}

static_assert(lower_ascii_word(0x4041'5A5B'6061'7A7BULL) == 0x4061'7A5B'6061'7A7BULL);
static_assert(lower_ascii_word(0x7F00'2E2D'3039'4D4EULL) == 0x7F00'2E2D'3039'6D6EULL);

// The high bit of every byte of `word` that equals `byte`, all other bits clear.
// Exact: (x & 0x7F) + 0x7F stays below 0x100, so no byte carries into the next.
constexpr std::uint64_t bytes_equal(std::uint64_t word, std::uint8_t byte) noexcept {
    const std::uint64_t difference = word ^ repeat_byte(byte);
    return ~(((difference & repeat_byte(0x7F)) + repeat_byte(0x7F)) | difference) & HIGH_BITS;
}

static_assert(bytes_equal(0x2E00'2F2D'AE2E'0E2EULL, DOT) == 0x8000'0000'0080'0080ULL);

// Bit i set for each byte i of a text (at most 64 bytes) that is a dot.
using DotBits = std::uint64_t;

// Bit i set for each byte i of `word` (bytes in memory order) that is a dot.
inline DotBits dot_bits(std::uint64_t word) noexcept {
    return (((bytes_equal(word, DOT) >> 7) * 0x0102'0408'1020'4080ULL) >> 56);
}

// The first `size` bytes (1 to 7) at `in` as a word in memory order, zero
// above them: two loads that may overlap, never a read past `in + size`.
inline std::uint64_t load_short(const char* in, std::size_t size) noexcept {
    if (size >= 4) {
        std::uint32_t low;
        std::uint32_t high;
        std::memcpy(&low, in, sizeof low);
        std::memcpy(&high, in + size - sizeof high, sizeof high);
        return low | (std::uint64_t{high} << (8 * (size - sizeof high)));
    }
    const auto byte = [in](std::size_t position) {
        return std::uint64_t{static_cast<unsigned char>(in[position])} << (8 * position);
    };
    return byte(0) | byte(size / 2) | byte(size - 1);
}

inline std::uint64_t load_word(const char* in) noexcept {
    std::uint64_t word;
    std::memcpy(&word, in, sizeof word);
    return word;
}

// The portable pass, for a little-endian machine: lower-cases `trimmed` (1 to 64
// bytes) into `out` (room for at least eight bytes and for trimmed.size()) a
// word at a time and gathers the positions of its dots.  Nothing when a byte
// is not ASCII; `out` then holds nothing that matters.  A text whose length is
// not a multiple of eight ends with a word that overlaps the one before it;
// lower-casing the overlapping bytes again writes the same bytes.
inline std::optional<DotBits> lower_with_dots_by_words(std::string_view trimmed, char* out) noexcept {
    const char* in = trimmed.data();
    const std::size_t size = trimmed.size();
    DotBits dots = 0;
    const auto convert = [&](std::uint64_t word, std::size_t position) {
        if ((word & HIGH_BITS) != 0) return false;
        const std::uint64_t lowered = lower_ascii_word(word);
        std::memcpy(out + position, &lowered, sizeof lowered);
        dots |= dot_bits(lowered) << position;
        return true;
    };
    if (size < sizeof(std::uint64_t)) {
        if (!convert(load_short(in, size), 0)) return std::nullopt;
        return dots;  // the zero bytes above the text are no dots
    }
    std::size_t position = 0;
    for (;;) {
        if (!convert(load_word(in + position), position)) return std::nullopt;
        if (position + sizeof(std::uint64_t) == size) return dots;
        position = std::min(position + sizeof(std::uint64_t), size - sizeof(std::uint64_t));
    }
}

#if defined(__SSE2__)
// The same pass sixteen bytes at a time.  A text of 8 to 15 bytes is one vector
// of two words that overlap in the text (its first and its last eight bytes); a
// longer one ends with a vector that overlaps the one before it.
inline std::optional<DotBits> lower_with_dots_by_vectors(std::string_view trimmed, char* out) noexcept {
    const char* in = trimmed.data();
    const std::size_t size = trimmed.size();
    // Lowers `block` in place, or returns false when a byte is not ASCII;
    // `dot_mask` gets bit i for each lane i that is a dot.
    const auto lower = [](__m128i& block, unsigned& dot_mask) {
        if (_mm_movemask_epi8(block) != 0) return false;
        const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(block, _mm_set1_epi8('A' - 1)),
                                            _mm_cmplt_epi8(block, _mm_set1_epi8('Z' + 1)));
        block = _mm_or_si128(block, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
        dot_mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(DOT))));
        return true;
    };
    unsigned mask = 0;
    if (size < 16) {
        if (size < sizeof(std::uint64_t)) return lower_with_dots_by_words(trimmed, out);
        const std::size_t tail = size - sizeof(std::uint64_t);
        __m128i block = _mm_set_epi64x(static_cast<long long>(load_word(in + tail)),
                                       static_cast<long long>(load_word(in)));
        if (!lower(block, mask)) return std::nullopt;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), block);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + tail), _mm_srli_si128(block, 8));
        return DotBits{mask & 0xFFU} | (DotBits{mask >> 8} << tail);
    }
    DotBits dots = 0;
    std::size_t position = 0;
    for (;;) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + position));
        if (!lower(block, mask)) return std::nullopt;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + position), block);
        dots |= DotBits{mask} << position;
        if (position + 16 == size) return dots;
        position = std::min(position + 16, size - 16);
    }
}
#endif

// The pass for this machine: by vectors where SSE2 is there, else by words on a
// little-endian machine; nothing elsewhere (the caller then lowers byte by
// byte).
inline std::optional<DotBits> lower_with_dots(std::string_view trimmed, char* out) noexcept {
#if defined(__SSE2__)
    return lower_with_dots_by_vectors(trimmed, out);
#else
    if constexpr (std::endian::native == std::endian::little) return lower_with_dots_by_words(trimmed, out);
    return std::nullopt;
#endif
}

}  // namespace pslookup::ascii
