// The one pass over a short name that preparation starts with: lower-case its
// ASCII letters, copy every other byte as it is, find whether any byte is not
// ASCII, and find its dots as a bit mask.  With SSE2 (always there on x86-64)
// vectors of sixteen bytes do it; elsewhere a portable form works a 64-bit word
// at a time.  Both write the same bytes and give the same dots
// (tests/cpp/prepare_test.cpp holds them to that).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pslookup::ascii {

inline constexpr char DOT = '.';

constexpr std::uint64_t repeat_byte(std::uint8_t byte) noexcept { return 0x0101'0101'0101'0101ULL * byte; }

inline constexpr std::uint64_t HIGH_BITS = repeat_byte(0x80);

// Whether every byte of `text` is ASCII, eight at a time: a text of eight bytes
// or more ends with the word of its last eight, which may overlap the one before.
inline bool is_ascii(std::string_view text) noexcept {
    const std::size_t size = text.size();
    std::uint64_t high = 0;
    if (size >= sizeof high) {
        std::uint64_t word;
        for (std::size_t position = 0; size - position > sizeof high; position += sizeof high) {
            std::memcpy(&word, text.data() + position, sizeof word);
            high |= word;
        }
        std::memcpy(&word, text.data() + size - sizeof word, sizeof word);
        high |= word;
    } else {
        for (const char byte : text) high |= static_cast<unsigned char>(byte);
    }
    return (high & HIGH_BITS) == 0;
}

// Lower-cases the ASCII letters among eight bytes at once; bytes with their high
// bit set stay as they are.  Per byte of the word without its high bits, adding
// 0x80 - 'A' sets the high bit exactly for 'A' and above, adding 0x80 - ('Z' + 1)
// exactly for above 'Z'; neither sum carries into the next byte.  The high bits
// of A..Z (where the byte's own is clear), shifted down to 0x20, are the case bit.
constexpr std::uint64_t lower_ascii_word(std::uint64_t word) noexcept {
    const std::uint64_t low_bits = word & ~HIGH_BITS;
    const std::uint64_t from_a = low_bits + repeat_byte(0x80 - 'A');
    const std::uint64_t past_z = low_bits + repeat_byte(0x80 - 'Z' - 1);
    return word | ((from_a & ~past_z & ~word & HIGH_BITS) >> 2);
}

static_assert(lower_ascii_word(0x4041'5A5B'6061'7A7BULL) == 0x4061'7A5B'6061'7A7BULL);
static_assert(lower_ascii_word(0x7F00'2E2D'3039'4D4EULL) == 0x7F00'2E2D'3039'6D6EULL);
static_assert(lower_ascii_word(0xC1DA'FFC3'80BF'4142ULL) == 0xC1DA'FFC3'80BF'6162ULL);

// The high bit of every byte of `word` that equals `byte`, all other bits clear.
// Exact: (x & 0x7F) + 0x7F stays below 0x100, so no byte carries into the next.
constexpr std::uint64_t bytes_equal(std::uint64_t word, std::uint8_t byte) noexcept {
    const std::uint64_t difference = word ^ repeat_byte(byte);
    return ~(((difference & repeat_byte(0x7F)) + repeat_byte(0x7F)) | difference) & HIGH_BITS;
}

static_assert(bytes_equal(0x2E00'2F2D'AE2E'0E2EULL, DOT) == 0x8000'0000'0080'0080ULL);

// Bit i set for each byte i of a text (at most 64 bytes) that is a dot.
using DotBits = std::uint64_t;

// What a pass over a text finds: its dots, and whether a byte is not ASCII
// (`not_ascii` non-zero).  Either way the pass has written every byte, the
// ASCII letters lowered and all other bytes as they are, and its dots hold: no
// byte of a longer UTF-8 sequence is a dot.
struct AsciiPass {
    DotBits dots;
    std::uint64_t not_ascii;
};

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

// The pass over a text of 1 to 7 bytes at `in`, written as one word to `out`
// (room for eight bytes; zero bytes follow the text there).
inline AsciiPass lower_short_with_dots(const char* in, std::size_t size, char* out) noexcept {
    const std::uint64_t word = load_short(in, size);
    const std::uint64_t lowered = lower_ascii_word(word);
    std::memcpy(out, &lowered, sizeof lowered);
    return {dot_bits(lowered), word & HIGH_BITS};  // the zero bytes above the text are no dots
}

// The portable pass, for a little-endian machine: lower-cases `trimmed` (1 to 64
// bytes) into `out` (room for at least eight bytes and for trimmed.size()) a
// word at a time and gathers the positions of its dots.  A text whose length is
// not a multiple of eight ends with a word that overlaps the one before it;
// lower-casing the overlapping bytes again writes the same bytes.
inline AsciiPass lower_with_dots_by_words(std::string_view trimmed, char* out) noexcept {
    const char* in = trimmed.data();
    const std::size_t size = trimmed.size();
    if (size < sizeof(std::uint64_t)) return lower_short_with_dots(in, size, out);
    AsciiPass pass{0, 0};
    const std::size_t last_word = size - sizeof(std::uint64_t);
    for (std::size_t position = 0;; position = std::min(position + sizeof(std::uint64_t), last_word)) {
        const std::uint64_t word = load_word(in + position);
        const std::uint64_t lowered = lower_ascii_word(word);
        std::memcpy(out + position, &lowered, sizeof lowered);
        pass.dots |= dot_bits(lowered) << position;
        pass.not_ascii |= word & HIGH_BITS;
        if (position == last_word) return pass;
    }
}

// Where the pass by vectors reads and writes a text of 8 to 64 bytes: its words
// at 8, 16 and 24 and its block at 32, each moved back to end at the text's end
// at the latest (the block only for a text of more than 32 bytes), and the dots
// that the first 32 bytes' mask holds in their own places.  Read from a table,
// so that no comparison is left for the compiler to turn into a jump (a length
// is as hard to predict as the name).
struct VectorPlaces {
    std::uint8_t second;
    std::uint8_t third;
    std::uint8_t fourth;
    std::uint8_t fifth;
    std::uint32_t placed_dots;
};

inline constexpr std::size_t VECTOR_PASS_LIMIT = 64;

inline constexpr std::array<VectorPlaces, VECTOR_PASS_LIMIT + 1> VECTOR_PLACES = [] {
    std::array<VectorPlaces, VECTOR_PASS_LIMIT + 1> places{};
    for (std::size_t size = 8; size <= VECTOR_PASS_LIMIT; ++size) {
        const std::size_t last_word = size - 8;
        VectorPlaces& place = places[size];
        place.second = static_cast<std::uint8_t>(std::min<std::size_t>(8, last_word));
        place.third = static_cast<std::uint8_t>(std::min<std::size_t>(16, last_word));
        place.fourth = static_cast<std::uint8_t>(std::min<std::size_t>(24, last_word));
        place.fifth = static_cast<std::uint8_t>(size > 32 ? std::min<std::size_t>(32, size - 16) : 0);
        // The words before the first one moved back, the last word too where
        // it is not moved: every word at or before the last word's place.
        const std::size_t in_place = (place.fourth & ~std::size_t{7}) + 8;
        place.placed_dots = static_cast<std::uint32_t>((std::uint64_t{1} << in_place) - 1);
    }
    return places;
}();

#if defined(__SSE2__)
// All ones in each byte of `block` from `first` to first + count - 1, zero in
// every other (a non-ASCII byte too).  Per byte, adding 0x80 - first takes
// exactly that range to the `count` lowest signed values.
inline __m128i bytes_in_range(__m128i block, char first, char count) noexcept {
    const __m128i shifted = _mm_add_epi8(block, _mm_set1_epi8(static_cast<char>(0x80 - first)));
    return _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(-128 + count)), shifted);
}

// Lowers the ASCII letters of `block`; any other byte, a non-ASCII one too,
// stays.
inline __m128i lower_block(__m128i block) noexcept {
    const __m128i upper = bytes_in_range(block, 'A', 26);
    return _mm_or_si128(block, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
}

// Bit i set for each byte i of `block` that is a dot.
inline unsigned block_dots(__m128i block) noexcept {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(DOT))));
}

// The eight bytes at `first` and the eight at `second` as one vector.
inline __m128i load_word_pair(const char* first, const char* second) noexcept {
    const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(first));
    return _mm_castps_si128(_mm_loadh_pi(_mm_castsi128_ps(low), reinterpret_cast<const __m64*>(second)));
}

// Writes the two words of `block` to `first` and `second`.
inline void store_word_pair(__m128i block, char* first, char* second) noexcept {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(first), block);
    _mm_storeh_pi(reinterpret_cast<__m64*>(second), _mm_castsi128_ps(block));
}

// The same pass by SSE2 vectors, with no branch on the length from 8 bytes to
// 32, where most names fall.  The first 32 bytes are four words, at 0, 8, 16
// and 24 each moved back to end at the text's end at the latest (words that
// overlap in the text), two to a vector; a longer text adds two vectors, at 32
// and at its end, again moved back to stay inside it.  Overlapping bytes are
// written twice with the same value.  Of the first 32 bytes' dot mask, the
// words at their own places are kept and the last word is moved to its place:
// every word moved back is the last word again.
[[gnu::always_inline]] inline AsciiPass lower_with_dots_by_vectors(std::string_view trimmed, char* out) noexcept {
    const char* in = trimmed.data();
    const std::size_t size = trimmed.size();
    if (size < sizeof(std::uint64_t)) return lower_short_with_dots(in, size, out);
    const VectorPlaces& place = VECTOR_PLACES[size];
    const __m128i front = lower_block(load_word_pair(in, in + place.second));
    const __m128i back = lower_block(load_word_pair(in + place.third, in + place.fourth));
    store_word_pair(front, out, out + place.second);
    store_word_pair(back, out + place.third, out + place.fourth);
    __m128i seen = _mm_or_si128(front, back);  // a byte's high bit: not ASCII
    const unsigned back_dots = block_dots(back);
    DotBits dots = ((DotBits{block_dots(front)} | (DotBits{back_dots} << 16)) & place.placed_dots) |
                   (DotBits{back_dots >> 8} << place.fourth);
    if (size > 32) {
        constexpr std::size_t BLOCK = 16;
        const std::size_t last_block = size - BLOCK;
        const __m128i middle = lower_block(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + place.fifth)));
        const __m128i end = lower_block(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + last_block)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + place.fifth), middle);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + last_block), end);
        seen = _mm_or_si128(seen, _mm_or_si128(middle, end));
        dots |= (DotBits{block_dots(middle)} << place.fifth) | (DotBits{block_dots(end)} << last_block);
    }
    return {dots, static_cast<std::uint64_t>(_mm_movemask_epi8(seen))};
}
#endif

// Whether this machine has a pass (else lower_with_dots writes nothing).
inline constexpr bool HAS_PASS =
#if defined(__SSE2__)
    true;
#else
    std::endian::native == std::endian::little;
#endif

// The pass for this machine over a text of 1 to 64 bytes: by vectors where SSE2
// is there, else by words on a little-endian machine; elsewhere every text
// counts as not ASCII, and the caller lowers it character by character.
[[gnu::always_inline]] inline AsciiPass lower_with_dots(std::string_view trimmed, char* out) noexcept {
#if defined(__SSE2__)
    return lower_with_dots_by_vectors(trimmed, out);
#else
    if constexpr (std::endian::native == std::endian::little) return lower_with_dots_by_words(trimmed, out);
    return {0, 1};
#endif
}

}  // namespace pslookup::ascii
