// Decoding UTF-8 one character at a time, with the well-formedness rules of the
// Unicode Standard (Table 3-7): no overlong form, no surrogate, nothing past
// U+10FFFF.  Every reader of UTF-8 text in the project decodes through here.
#pragma once

#include <cstddef>
#include <string_view>

namespace pslookup::utf8 {

// Whether `byte` is a continuation byte (10xxxxxx).
constexpr bool is_continuation(unsigned char byte) noexcept { return (byte & 0xC0U) == 0x80U; }

// One step of decoding: the character found, or an ill-formed part.
struct Decoded {
    char32_t code_point;  // the scalar value when `well_formed`, else 0
    std::size_t length;   // bytes taken, 1 to 4: the whole character, or the
                          // maximal ill-formed subpart (what one U+FFFD replaces)
    bool well_formed;
};

// Decodes the character that starts at `position` (below text.size()).  Reads no
// byte past the end of `text`.  An ill-formed part is the longest prefix of a
// well-formed sequence that starts there, or else the lone byte, as the Unicode
// Standard's "maximal subpart" (so a decoder that replaces each one with U+FFFD
// gives the same text as Python's decode(errors="replace")).
constexpr Decoded decode(std::string_view text, std::size_t position) noexcept {
    const auto byte = [&](std::size_t offset) {
        return static_cast<unsigned char>(text[position + offset]);
    };
    const unsigned char lead = byte(0);
    if (lead < 0x80U) return {lead, 1, true};

    // Bytes of the sequence and the range of its second byte; the narrowed ranges
    // after E0, ED, F0 and F4 are what rule out overlong forms, surrogates and
    // code points past U+10FFFF.
    std::size_t length = 0;
    unsigned char low = 0x80U;
    unsigned char high = 0xBFU;
    char32_t code_point = 0;
    if (lead >= 0xC2U && lead <= 0xDFU) {
        length = 2;
        code_point = lead & 0x1FU;
    } else if (lead >= 0xE0U && lead <= 0xEFU) {
        length = 3;
        code_point = lead & 0x0FU;
        if (lead == 0xE0U) low = 0xA0U;
        if (lead == 0xEDU) high = 0x9FU;
    } else if (lead >= 0xF0U && lead <= 0xF4U) {
        length = 4;
        code_point = lead & 0x07U;
        if (lead == 0xF0U) low = 0x90U;
        if (lead == 0xF4U) high = 0x8FU;
    } else {
        return {0, 1, false};  // a continuation byte, C0, C1 or F5 to FF
    }

    const std::size_t available = text.size() - position;
    for (std::size_t taken = 1; taken < length; ++taken) {
        if (taken == available) return {0, taken, false};
        const unsigned char next = byte(taken);
        if (next < low || next > high) return {0, taken, false};
        code_point = (code_point << 6) | (next & 0x3FU);
        low = 0x80U;
        high = 0xBFU;
    }
    return {code_point, length, true};
}

// Whether the whole of `text` is well-formed UTF-8, as every str's UTF-8 form is.
constexpr bool is_well_formed(std::string_view text) noexcept {
    for (std::size_t position = 0; position < text.size();) {
        const Decoded found = decode(text, position);
        if (!found.well_formed) return false;
        position += found.length;
    }
    return true;
}

}  // namespace pslookup::utf8
