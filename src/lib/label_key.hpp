// The label key, the one definition that the rule tables, their search and the
// matcher share: the first eight bytes of a label as a big-endian number, zero
// past the end of a shorter label.  Where the keys of two labels differ they
// order the labels as the byte comparison does (at the first differing byte
// either both labels have a byte, or one has ended and is a proper prefix of the
// other); equal keys decide nothing.  The generator writes the same numbers
// (LIST_EDGE_KEYS).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace pslookup {

using LabelKey = std::uint64_t;
inline constexpr std::size_t LABEL_KEY_BYTES = sizeof(LabelKey);

// The key of `label`, byte by byte; usable in constant expressions.
constexpr LabelKey label_key(std::string_view label) noexcept {
    LabelKey key = 0;
    const std::size_t kept = label.size() < LABEL_KEY_BYTES ? label.size() : LABEL_KEY_BYTES;
    for (std::size_t i = 0; i < kept; ++i) {
        key |= LabelKey{static_cast<unsigned char>(label[i])} << (8 * (LABEL_KEY_BYTES - 1 - i));
    }
    return key;
}

// The key of the `size`-byte label at `bytes`, where eight bytes can be read from
// `bytes` on (the label's own and any bytes after it): one load.
inline LabelKey label_key_in_room(const char* bytes, std::size_t size) noexcept {
    // Keeps a key's first `kept` bytes; read from a table so that no comparison
    // is left for the compiler to turn into a jump (a label's length is as hard
    // to predict as the label).
    static constexpr std::array<LabelKey, LABEL_KEY_BYTES + 1> KEPT_BYTES = [] {
        std::array<LabelKey, LABEL_KEY_BYTES + 1> masks{};
        for (std::size_t kept = 1; kept < LABEL_KEY_BYTES; ++kept) masks[kept] = ~(~LabelKey{0} >> (8 * kept));
        masks[LABEL_KEY_BYTES] = ~LabelKey{0};
        return masks;
    }();
    LabelKey word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word & KEPT_BYTES[size < LABEL_KEY_BYTES ? size : LABEL_KEY_BYTES];
}

}  // namespace pslookup
