#include "utf8.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plain_utf8.hpp"

namespace pslookup::utf8 {
namespace {

bool is_scalar_value(char32_t code_point) {
    return code_point < 0xD800 || (code_point > 0xDFFF && code_point <= 0x10FFFF);
}

TEST(Utf8, EveryScalarValueDecodesFromItsShortestForm) {
    for (char32_t code_point = 0; code_point <= 0x10FFFF; ++code_point) {
        if (!is_scalar_value(code_point)) continue;
        const std::string text = plain_utf8::encoded(code_point);
        const Decoded found = decode(text, 0);
        ASSERT_TRUE(found.well_formed) << std::hex << static_cast<std::uint32_t>(code_point);
        ASSERT_EQ(found.code_point, code_point);
        ASSERT_EQ(found.length, text.size());
    }
}

// A string is one character exactly when it is the shortest form of a scalar
// value; checked for every string of one or two bytes, every three-byte string
// that starts at C0 or above, and every four-byte string that starts from F0 to F7
// and ends at an edge of the continuation range.
// The strings below, by length, as an index into a bit set: the bytes as a
// big-endian number, and for four bytes only the low three bits of the first.
std::size_t form_index(std::string_view text) {
    std::size_t index = 0;
    for (const char byte : text) index = (index << 8) | static_cast<unsigned char>(byte);
    return text.size() == 4 ? index & 0x07FF'FFFF : index;
}

TEST(Utf8, ExactlyTheShortestFormsOfScalarValuesAreWellFormed) {
    std::array<std::vector<bool>, 5> forms{std::vector<bool>(), std::vector<bool>(1 << 8),
                                           std::vector<bool>(1 << 16), std::vector<bool>(1 << 24),
                                           std::vector<bool>(1 << 27)};
    for (char32_t code_point = 0; code_point <= 0x10FFFF; ++code_point) {
        if (!is_scalar_value(code_point)) continue;
        const std::string text = plain_utf8::encoded(code_point);
        forms[text.size()][form_index(text)] = true;
    }
    // Whether `text` decodes as it should; the first string that does not ends the test.
    const auto agrees = [&forms](const std::string& text) {
        const Decoded found = decode(text, 0);
        const bool one_character = found.well_formed && found.length == text.size();
        if (one_character == forms[text.size()][form_index(text)] && found.length <= text.size()) {
            return true;
        }
        ADD_FAILURE() << testing::PrintToString(text) << " decodes to length " << found.length;
        return false;
    };
    std::string text;
    for (unsigned first = 0; first < 0x100; ++first) {
        if (!agrees(std::string(1, static_cast<char>(first)))) return;
        for (unsigned second = 0; second < 0x100; ++second) {
            text = {static_cast<char>(first), static_cast<char>(second)};
            if (!agrees(text)) return;
            if (first < 0xC0) continue;  // no longer sequence starts below C0
            for (unsigned third = 0; third < 0x100; ++third) {
                text.resize(2);
                text.push_back(static_cast<char>(third));
                if (!agrees(text)) return;
                if (first < 0xF0 || first > 0xF7) continue;
                for (const unsigned fourth : {0x7Fu, 0x80u, 0xBFu, 0xC0u}) {
                    text.resize(3);
                    text.push_back(static_cast<char>(fourth));
                    if (!agrees(text)) return;
                }
            }
        }
    }
}

// The example of the Unicode Standard (Table 3-8): each maximal subpart of an
// ill-formed sequence is one unit of replacement.
TEST(Utf8, IllFormedPartsAreMaximalSubparts) {
    const std::string text = "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64";
    struct Step {
        std::size_t length;
        bool well_formed;
    };
    const std::array<Step, 10> expected{{{1, true}, {3, false}, {2, false}, {1, false}, {1, true},
                                         {1, false}, {1, true}, {1, false}, {1, false}, {1, true}}};
    std::size_t position = 0;
    for (const Step& step : expected) {
        ASSERT_LT(position, text.size());
        const Decoded found = decode(text, position);
        EXPECT_EQ(found.length, step.length) << position;
        EXPECT_EQ(found.well_formed, step.well_formed) << position;
        position += found.length;
    }
    EXPECT_EQ(position, text.size());
}

TEST(Utf8, TruncatedSequencesStopAtTheEnd) {
    // Cut after one, two and three bytes of a four-byte character.
    const std::string_view full = "\xF0\x9F\x98\x80";
    for (std::size_t cut = 1; cut < full.size(); ++cut) {
        const Decoded found = decode(full.substr(0, cut), 0);
        EXPECT_FALSE(found.well_formed);
        EXPECT_EQ(found.length, cut);
    }
    EXPECT_TRUE(decode(full, 0).well_formed);
}

TEST(Utf8, WholeTexts) {
    EXPECT_TRUE(is_well_formed(""));
    EXPECT_TRUE(is_well_formed("a.\xC3\xBC.\xE5\x85\xAC\xE5\x8F\xB8.\xF0\x9F\x98\x80"));
    EXPECT_FALSE(is_well_formed("a\x80"));
    EXPECT_FALSE(is_well_formed("\xED\xA0\x80"));      // a surrogate
    EXPECT_FALSE(is_well_formed("\xC1\x81"));          // an overlong 'A'
    EXPECT_FALSE(is_well_formed("\xF4\x90\x80\x80"));  // past U+10FFFF
    EXPECT_FALSE(is_well_formed("ok\xE5\x85"));        // cut short at the end
    static_assert(is_well_formed("\xC3\xBC") && !is_well_formed("\xC3"));
}

}  // namespace
}  // namespace pslookup::utf8
