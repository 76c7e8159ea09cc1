// UTF-8 written and read the plain way, from the bit layout, for the tests: the
// slow models and the test data build their texts through here, apart from the
// decoder under test (src/lib/utf8.hpp) and the lowering's own encoder.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pslookup::plain_utf8 {

// Appends the shortest UTF-8 form of `code_point` (at most U+10FFFF) to `out`.
inline void append(std::string& out, char32_t code_point) {
    const auto put = [&out](char32_t byte) { out.push_back(static_cast<char>(byte)); };
    if (code_point < 0x80) {
        put(code_point);
    } else if (code_point < 0x800) {
        put(0xC0 | (code_point >> 6));
        put(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        put(0xE0 | (code_point >> 12));
        put(0x80 | ((code_point >> 6) & 0x3F));
        put(0x80 | (code_point & 0x3F));
    } else {
        put(0xF0 | (code_point >> 18));
        put(0x80 | ((code_point >> 12) & 0x3F));
        put(0x80 | ((code_point >> 6) & 0x3F));
        put(0x80 | (code_point & 0x3F));
    }
}

// The shortest UTF-8 form of `code_point`.
inline std::string encoded(char32_t code_point) {
    std::string out;
    append(out, code_point);
    return out;
}

// The code points of `text`, which must be well-formed UTF-8.
inline std::vector<char32_t> decoded(std::string_view text) {
    std::vector<char32_t> code_points;
    for (std::size_t position = 0; position < text.size();) {
        const auto lead = static_cast<unsigned char>(text[position]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t code_point = length == 1 ? lead : length == 2 ? lead & 0x1FU : length == 3 ? lead & 0x0FU : lead & 0x07U;
        for (std::size_t index = 1; index < length; ++index) {
            code_point = (code_point << 6) | (static_cast<unsigned char>(text[position + index]) & 0x3FU);
        }
        code_points.push_back(code_point);
        position += length;
    }
    return code_points;
}

}  // namespace pslookup::plain_utf8
