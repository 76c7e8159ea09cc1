// Domain preparation: trailing dot, lower-casing into the one owned copy, label
// split.  Runs first in every lookup, so the usual name (up to 64 bytes) takes a
// short way with few branches and a small frame: one vector pass lowers its
// ASCII letters and finds its dots, and only its non-ASCII characters, if any,
// are decoded.  Everything else goes a long way, out of line.
#include "prepare.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__x86_64__) && !defined(__POPCNT__) && defined(__GNUC__)
#include <cpuid.h>
#endif

#include "ascii_pass.hpp"
#include "unicode_case.hpp"
#include "utf8.hpp"

namespace pslookup {
namespace {

using ascii::bytes_equal;
using ascii::dot_bits;
using ascii::DotBits;
using ascii::HIGH_BITS;
using ascii::lower_ascii_word;
using ascii::repeat_byte;

using ascii::DOT;

constexpr std::size_t ASCII_BLOCK = 16;

// The characters whose lower case is more than their own mapping: capital
// sigma (its form depends on the letters around it) and U+0130 (two characters).
constexpr std::uint8_t CONTEXT_OR_APPENDS = unicode_case::CASE_FINAL_SIGMA | unicode_case::CASE_APPENDS_LOWER;

// Stands for a byte that begins no well-formed UTF-8 sequence within the text.
// It is past CASE_CODE_POINT_LIMIT, so it is neither Cased nor Case_Ignorable.
constexpr char32_t NOT_A_CHARACTER = 0xFFFF'FFFF;

// A byte that begins no well-formed sequence is {NOT_A_CHARACTER, 1}.
struct Utf8Char {
    char32_t code_point;
    std::size_t length;
};

// The smaller of `a` and `b`, by a mask rather than the compare and jump that a
// compiler may choose for std::min: positions clamped by a text's length are as
// hard to predict as the text.
inline std::size_t smaller(std::size_t a, std::size_t b) noexcept {
    return b ^ ((a ^ b) & (std::size_t{0} - static_cast<std::size_t>(a < b)));
}

inline unsigned byte_at(std::string_view text, std::size_t position) noexcept {
    return static_cast<unsigned char>(text[position]);
}

// Decodes the character that starts at `position` (below text.size()).  The text
// is valid UTF-8 by contract; should it not be, each byte that begins no
// well-formed sequence decodes on its own as NOT_A_CHARACTER, so no read goes
// past the end and no code point exceeds U+10FFFF.
inline Utf8Char decode_at(std::string_view text, std::size_t position) noexcept {
    const utf8::Decoded found = utf8::decode(text, position);
    return found.well_formed ? Utf8Char{found.code_point, found.length} : Utf8Char{NOT_A_CHARACTER, 1};
}

// Decodes the character that ends just before `end` (above 0): steps back over
// at most three continuation bytes and decodes forward from there; anything that
// does not end exactly at `end` is the lone byte before it.
inline Utf8Char decode_before(std::string_view text, std::size_t end) noexcept {
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && utf8::is_continuation(static_cast<unsigned char>(text[start]))) {
        --start;
    }
    const Utf8Char found = decode_at(text, start);
    if (start + found.length == end) return found;
    return {NOT_A_CHARACTER, 1};
}

// Whether the capital sigma at bytes [start, end) of `text` is in the
// Final_Sigma context: skipping Case_Ignorable characters, the first character
// before it exists and is Cased, and after it the text ends or the first
// character is not Cased.  Linear in the characters skipped; each run of
// Case_Ignorable characters is crossed at most by the sigmas on its two ends.
bool is_final_sigma(std::string_view text, std::size_t start, std::size_t end) noexcept {
    bool cased_before = false;
    for (std::size_t position = start; position > 0;) {
        const Utf8Char previous = decode_before(text, position);
        const std::uint8_t flags = unicode_case::case_record(previous.code_point).flags;
        if ((flags & unicode_case::CASE_IGNORABLE) == 0) {
            cased_before = (flags & unicode_case::CASE_CASED) != 0;
            break;
        }
        position -= previous.length;
    }
    if (!cased_before) return false;
    for (std::size_t position = end; position < text.size();) {
        const Utf8Char next = decode_at(text, position);
        const std::uint8_t flags = unicode_case::case_record(next.code_point).flags;
        if ((flags & unicode_case::CASE_IGNORABLE) == 0) return (flags & unicode_case::CASE_CASED) == 0;
        position += next.length;
    }
    return true;
}

inline std::size_t utf8_length(char32_t code_point) noexcept {
    return code_point < 0x80U ? 1 : code_point < 0x800U ? 2 : code_point < 0x10000U ? 3 : 4;
}

// Writes `code_point` (a Unicode scalar value) as UTF-8 at `out`, which has room
// for utf8_length(code_point) bytes; returns that length.
inline std::size_t encode_utf8(char32_t code_point, char* out) noexcept {
    const auto put = [out](std::size_t index, char32_t byte) { out[index] = static_cast<char>(byte); };
    if (code_point < 0x80U) {
        put(0, code_point);
        return 1;
    }
    if (code_point < 0x800U) {
        put(0, 0xC0U | (code_point >> 6));
        put(1, 0x80U | (code_point & 0x3FU));
        return 2;
    }
    if (code_point < 0x10000U) {
        put(0, 0xE0U | (code_point >> 12));
        put(1, 0x80U | ((code_point >> 6) & 0x3FU));
        put(2, 0x80U | (code_point & 0x3FU));
        return 3;
    }
    put(0, 0xF0U | (code_point >> 18));
    put(1, 0x80U | ((code_point >> 12) & 0x3FU));
    put(2, 0x80U | ((code_point >> 6) & 0x3FU));
    put(3, 0x80U | (code_point & 0x3FU));
    return 4;
}

// Without a jump: in text that mixes scripts, letters and other bytes alternate
// as no predictor can follow.
inline char lower_ascii(char byte) noexcept {
    const unsigned value = static_cast<unsigned char>(byte);
    const unsigned upper = (value - 'A' < 26U) ? 1U : 0U;
    return static_cast<char>(value | (upper << 5));
}

// Copies the `length` bytes (1 to 4) of one character from `in` to `out`: four
// byte moves that cover them whatever the length, rather than a call or a loop
// that branches on it.
inline void copy_character(const char* in, std::size_t length, char* out) noexcept {
    out[0] = in[0];
    out[length - 1] = in[length - 1];
    out[length / 2] = in[length / 2];
    out[(length - 1) / 2] = in[(length - 1) / 2];
}

// Lower-cases `trimmed` into `lowered` (sized at trimmed.size() on entry, sized
// at the lower-cased length on return).  The ASCII prefix keeps its byte
// positions; from the first non-ASCII byte on the text is converted character by
// character, and `lowered` grows only when a character's lower case is longer
// than the room the rest of the text leaves.
void lower_case_into(std::string_view trimmed, LoweredText& lowered) {
    const std::size_t size = trimmed.size();
    const char* in = trimmed.data();
    char* out = lowered.data();
    std::size_t position = 0;

    while (size - position >= ASCII_BLOCK) {
        std::uint64_t first;
        std::uint64_t second;
        std::memcpy(&first, in + position, sizeof first);
        std::memcpy(&second, in + position + sizeof first, sizeof second);
        if (((first | second) & HIGH_BITS) != 0) break;
        first = lower_ascii_word(first);
        second = lower_ascii_word(second);
        std::memcpy(out + position, &first, sizeof first);
        std::memcpy(out + position + sizeof first, &second, sizeof second);
        position += ASCII_BLOCK;
    }
    while (size - position >= sizeof(std::uint64_t)) {
        std::uint64_t word;
        std::memcpy(&word, in + position, sizeof word);
        const std::uint64_t lowered_word = lower_ascii_word(word);
        std::memcpy(out + position, &lowered_word, sizeof lowered_word);
        if ((word & HIGH_BITS) != 0) {
            // Up to the first non-ASCII byte (the lowest in memory order on a
            // little-endian machine); the bytes written past it are rewritten.
            if constexpr (std::endian::native == std::endian::little) {
                position += static_cast<std::size_t>(std::countr_zero(word & HIGH_BITS)) / 8;
            }
            break;
        }
        position += sizeof(std::uint64_t);
    }
    while (position < size && byte_at(trimmed, position) < 0x80U) {
        out[position] = lower_ascii(in[position]);
        ++position;
    }
    if (position == size) return;

    // From here `written` may fall behind `position` (shrinking characters) or
    // run ahead of it (growing ones); lowered.size() - written always leaves room
    // for the unread bytes, since only a growing character writes more bytes than
    // it reads.
    std::size_t written = position;
    while (position < size) {
        const char byte = in[position];
        if (static_cast<unsigned char>(byte) < 0x80U) {
            out[written++] = lower_ascii(byte);
            ++position;
            continue;
        }
        const Utf8Char current = decode_at(trimmed, position);
        const unicode_case::CaseRecord& record = unicode_case::case_record(current.code_point);
        if (record.lower_delta == 0 && (record.flags & CONTEXT_OR_APPENDS) == 0) {
            // Maps to itself (NOT_A_CHARACTER too): the caller's bytes stay.
            copy_character(in + position, current.length, out + written);
            written += current.length;
            position += current.length;
            continue;
        }
        char32_t lower = unicode_case::lower_first(current.code_point, record);
        if ((record.flags & unicode_case::CASE_FINAL_SIGMA) != 0 &&
            is_final_sigma(trimmed, position, position + current.length)) {
            lower = unicode_case::CASE_FINAL_SIGMA_LOWER;
        }
        const bool appends = (record.flags & unicode_case::CASE_APPENDS_LOWER) != 0;
        const std::size_t lower_length =
            utf8_length(lower) + (appends ? utf8_length(unicode_case::CASE_APPENDED_LOWER) : 0);
        position += current.length;
        if (lower_length > current.length) {
            // U+0130, U+023A or U+023E: two bytes become three.
            const std::size_t needed = written + lower_length + (size - position);
            if (needed > lowered.size()) {
                lowered.resize(std::max(needed, lowered.size() + lowered.size() / 2));
                out = lowered.data();
            }
        }
        written += encode_utf8(lower, out + written);
        if (appends) written += encode_utf8(unicode_case::CASE_APPENDED_LOWER, out + written);
    }
    lowered.resize(written);
}

// The number of labels of `lowered` (not empty), split at every dot, or nothing
// when one of them is empty.  Searches forward eight bytes at a time; two dots in
// a row are found inside a word by its dot bits, across words byte by byte.
std::optional<std::size_t> count_labels(std::string_view lowered) noexcept {
    if (lowered.front() == DOT || lowered.back() == DOT) return std::nullopt;
    const char* bytes = lowered.data();
    std::size_t dots = 0;
    std::size_t position = 0;
    for (; lowered.size() - position >= sizeof(std::uint64_t); position += sizeof(std::uint64_t)) {
        std::uint64_t word;
        std::memcpy(&word, bytes + position, sizeof word);
        const std::uint64_t found = bytes_equal(word, DOT);
        if ((found & (found >> 8)) != 0) return std::nullopt;
        if (position > 0 && bytes[position - 1] == DOT && bytes[position] == DOT) return std::nullopt;
        dots += static_cast<std::size_t>(((found >> 7) * repeat_byte(1)) >> 56);  // at most 8
    }
    for (; position < lowered.size(); ++position) {
        if (bytes[position] != DOT) continue;
        if (bytes[position - 1] == DOT) return std::nullopt;  // position > 0: the first byte is no dot
        ++dots;
    }
    return dots + 1;
}

// The dots of `lowered` (1 to DotPositions::LIMIT bytes), read as eight words
// at 0, 8, ..., 56, each moved back to end at the text's end at the latest:
// overlapping words give the same bits, and no branch depends on the length.
DotBits dots_of(std::string_view lowered) noexcept {
    const std::size_t size = lowered.size();
    if (size < sizeof(std::uint64_t)) return dot_bits(ascii::load_short(lowered.data(), size));
    const std::size_t last_word = size - sizeof(std::uint64_t);
    DotBits dots = 0;
    for (std::size_t word = 0; word < DotPositions::LIMIT / sizeof(std::uint64_t); ++word) {
        const std::size_t position = smaller(word * sizeof(std::uint64_t), last_word);
        dots |= DotBits{dot_bits(ascii::load_word(lowered.data() + position))} << position;
    }
    return dots;
}

// The number of set bits, without the library call that std::popcount becomes
// where the baseline instruction set has no population count.
constexpr std::size_t count_bits_by_words(std::uint64_t bits) noexcept {
    bits -= (bits >> 1) & repeat_byte(0x55);
    bits = (bits & repeat_byte(0x33)) + ((bits >> 2) & repeat_byte(0x33));
    bits = (bits + (bits >> 4)) & repeat_byte(0x0F);
    return static_cast<std::size_t>((bits * repeat_byte(0x01)) >> 56);
}

static_assert(count_bits_by_words(0) == 0 && count_bits_by_words(~std::uint64_t{0}) == 64 &&
              count_bits_by_words(0x8001'0000'0100'0010ULL) == 4);

#if defined(__x86_64__) && !defined(__POPCNT__) && defined(__GNUC__)
// Whether this x86-64 processor has the POPCNT instruction, as nearly all made
// since 2008 have; asked once, when the library loads (a preparation before
// that counts by words).
const bool HAS_POPCNT = [] {
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_POPCNT) != 0;
}();

// The number of set bits: one instruction where the processor has it (the
// compiler may not emit it for the baseline), a dozen otherwise.
inline std::size_t count_bits(std::uint64_t bits) noexcept {
    if (HAS_POPCNT) [[likely]] {
        std::uint64_t count;
        asm("popcnt %1, %0" : "=r"(count) : "rm"(bits) : "cc");
        return count;
    }
    return count_bits_by_words(bits);
}
#else
inline std::size_t count_bits(std::uint64_t bits) noexcept {
    return static_cast<std::size_t>(std::popcount(bits));
}
#endif

// Not zero when the dots of a text of `size` bytes leave a label empty: a dot
// first, last, or right after another.
inline DotBits empty_labels(DotBits dots, std::size_t size) noexcept {
    const DotBits ends = DotBits{1} | (DotBits{1} << (size - 1));
    return (dots & ends) | (dots & (dots >> 1));
}

// The label count for the dots of a text of `size` bytes, or nothing when a
// label is empty.
std::optional<std::size_t> count_labels(DotBits dots, std::size_t size) noexcept {
    if (empty_labels(dots, size) != 0) return std::nullopt;
    return count_bits(dots) + 1;
}

// Finishes the lower case of a short text that the pass found not all ASCII:
// the pass has lowered its ASCII letters in `out` and copied its other bytes.
// Lowers each non-ASCII character there in place, or returns false when one
// does not keep its length in UTF-8 or needs more than its own lower case
// (Final_Sigma, U+0130): the long way then starts over.  Most non-ASCII names
// need nothing written; their characters map to themselves.
bool lower_rest_in_place(std::string_view trimmed, char* out) noexcept {
    const char* in = trimmed.data();
    const std::size_t size = trimmed.size();
    std::size_t position = 0;
    while (position < size) {
        // Past ASCII bytes a word at a time: the word at `position`, or where
        // fewer than eight bytes remain the text's last word shifted to start
        // there (little-endian).  A text shorter than a word goes byte by byte.
        if (std::endian::native == std::endian::little && size >= sizeof(std::uint64_t)) {
            const std::size_t word_start = smaller(position, size - sizeof(std::uint64_t));
            const std::uint64_t high =
                (ascii::load_word(in + word_start) & HIGH_BITS) >> (8 * (position - word_start));
            if (high == 0) {
                position = word_start + sizeof(std::uint64_t);
                continue;
            }
            position += static_cast<std::size_t>(std::countr_zero(high)) / 8;
        } else if (byte_at(trimmed, position) < 0x80U) {
            ++position;
            continue;
        }
        const Utf8Char current = decode_at(trimmed, position);
        const unicode_case::CaseRecord& record = unicode_case::case_record(current.code_point);
        if ((record.flags & CONTEXT_OR_APPENDS) != 0) return false;
        if (record.lower_delta != 0) {
            const char32_t lower = unicode_case::lower_first(current.code_point, record);
            if (utf8_length(lower) != current.length) return false;
            encode_utf8(lower, out + position);
        }
        position += current.length;
    }
    return true;
}

// Every text that the short way in prepare_domain_into leaves: one that is
// empty or longer than DotPositions::LIMIT bytes once its trailing dot is gone,
// or one with a character that lower_rest_in_place cannot lower.  Out of line,
// so that the short way keeps a small frame.
[[gnu::noinline]] bool prepare_any_domain(std::string_view text, PreparedDomain& prepared) {
    std::string_view trimmed = text;
    if (!trimmed.empty() && trimmed.back() == DOT) trimmed.remove_suffix(1);
    if (trimmed.empty()) return false;

    LoweredText& lowered = prepared.lowered;
    lowered = LoweredText();  // from the unset state that the record starts in
    static_assert(DotPositions::LIMIT <= LoweredText::INLINE_CAPACITY);
    lowered.resize(trimmed.size());
    std::optional<DotBits> dots;
    if (trimmed.size() <= DotPositions::LIMIT) {
        const ascii::AsciiPass pass = ascii::lower_with_dots(trimmed, lowered.data());
        if (pass.not_ascii == 0) dots = pass.dots;
    }
    std::optional<std::size_t> label_count;
    if (dots) {
        label_count = count_labels(*dots, trimmed.size());
    } else {
        lower_case_into(trimmed, lowered);
        if (lowered.size() <= DotPositions::LIMIT) {
            dots = dots_of(lowered);
            label_count = count_labels(*dots, lowered.size());
        } else {
            label_count = count_labels(lowered);
        }
    }
    if (!label_count) return false;
    lowered.pad();
    prepared.trimmed = trimmed;
    prepared.label_count = *label_count;
    prepared.dots = dots ? DotPositions(*dots) : DotPositions();
    return true;
}

// Completes `prepared` for `trimmed`, its lowered copy in place and of the same
// length with the dots `dots`; false when a label is empty.
inline bool finish_prepared(std::string_view trimmed, DotBits dots, PreparedDomain& prepared) noexcept {
    if (empty_labels(dots, trimmed.size()) != 0) return false;
    prepared.trimmed = trimmed;
    prepared.label_count = count_bits(dots) + 1;
    prepared.dots = DotPositions(dots);
    return true;
}

// The short way's end for a text that the pass found not all ASCII (its first
// `trimmed_size` bytes once the trailing dot is gone): lowered in place where
// lower_rest_in_place can, else the long way from the start.
[[gnu::noinline]] bool finish_short_domain(std::string_view text, std::size_t trimmed_size, DotBits dots,
                                           PreparedDomain& prepared) {
    const std::string_view trimmed(text.data(), trimmed_size);
    if (ascii::HAS_PASS && lower_rest_in_place(trimmed, prepared.lowered.data())) {
        return finish_prepared(trimmed, dots, prepared);
    }
    return prepare_any_domain(text, prepared);
}

}  // namespace

// The short way, for the usual name: a text of 1 to DotPositions::LIMIT bytes
// once its trailing dot is gone, ASCII or with characters that keep their
// length when lowered.  Its lowered copy goes in place, padded, in one pass (and
// a second over the non-ASCII characters); anything else goes the long way.
bool prepare_domain_into(std::string_view text, PreparedDomain& prepared) {
    static_assert(DotPositions::LIMIT + 8 <= LoweredText::INLINE_CAPACITY);
    static_assert(DotPositions::LIMIT <= ascii::VECTOR_PASS_LIMIT);
    const std::size_t size = text.size();
    // Unsigned: an empty text wraps around and fails the first test.
    if (size - 1 <= DotPositions::LIMIT) {
        const std::size_t trimmed_size = size - (text[size - 1] == DOT ? 1 : 0);
        if (trimmed_size - 1 < DotPositions::LIMIT) {
            const std::string_view trimmed(text.data(), trimmed_size);
            const ascii::AsciiPass pass =
                ascii::lower_with_dots(trimmed, prepared.lowered.hold_in_place(trimmed_size));
            // Both ends are calls in tail position, so that this part needs no frame.
            if (pass.not_ascii != 0) return finish_short_domain(text, trimmed_size, pass.dots, prepared);
            return finish_prepared(trimmed, pass.dots, prepared);
        }
    }
    return prepare_any_domain(text, prepared);
}

}  // namespace pslookup
