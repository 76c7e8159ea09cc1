// Tests of domain preparation: trailing dot, invalid names, label counts, the
// sixteen-byte ASCII path, Unicode lower-casing with the Final_Sigma rule, and
// the growth of the lowered copy; and of the case data it reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ascii_pass.hpp"
#include "plain_utf8.hpp"
#include "prepare.hpp"
#include "unicode_case.hpp"

namespace pslookup {
namespace {

struct Expected {
    std::string_view text;
    std::string_view lowered;
    std::size_t label_count;
};

void expect_prepared(std::string_view text, std::string_view lowered, std::size_t label_count) {
    SCOPED_TRACE(testing::Message() << "text \"" << text << "\"");
    const std::optional<PreparedDomain> prepared = prepare_domain(text);
    ASSERT_TRUE(prepared.has_value());
    EXPECT_EQ(prepared->lowered, lowered);
    const std::size_t trimmed_size = !text.empty() && text.back() == '.' ? text.size() - 1 : text.size();
    EXPECT_EQ(prepared->trimmed.data(), text.data());  // a view of the caller's text, not a copy
    EXPECT_EQ(prepared->trimmed.size(), trimmed_size);
    EXPECT_EQ(prepared->label_count, label_count);
}

// One trailing dot goes; the name is invalid when the rest is empty or holds an
// empty label (leading dot, trailing dot after the one removed, two in a row).
TEST(PrepareDomain, TrailingDotAndLabels) {
    const Expected cases[] = {
        {"A.Bc.DEF.", "a.bc.def", 3},
        {"A.Bc.DEF", "a.bc.def", 3},
        {"a.", "a", 1},
        {"a", "a", 1},
        {"Sub.Example.CO.UK.", "sub.example.co.uk", 4},
        {"Under_Score*!.A B\x01Z", "under_score*!.a b\x01z", 2},
    };
    for (const Expected& expected : cases) expect_prepared(expected.text, expected.lowered, expected.label_count);
}

TEST(PrepareDomain, InvalidNames) {
    const std::string_view cases[] = {"", ".", "..", "a..", ".a", "a..b", "...", ".a.", "\xCE\xA3..b", "\u212A..", "\u212A.\u212A..", ".\u0130"};
    for (const std::string_view text : cases) {
        EXPECT_FALSE(prepare_domain(text).has_value()) << "text \"" << text << "\"";
    }
}

// Dots are looked for a word at a time: a dot pair is an empty label at any
// offset, inside a word or across two; a single inner dot makes two labels.
TEST(PrepareDomain, DotsAtEveryPosition) {
    const std::string name(43, 'X');  // five words and a three-byte tail
    for (std::size_t position = 1; position + 2 < name.size(); ++position) {
        std::string one_dot = name;
        one_dot[position] = '.';
        expect_prepared(one_dot, std::string(position, 'x') + "." + std::string(name.size() - position - 1, 'x'), 2);
        std::string two_dots = one_dot;
        two_dots[position + 1] = '.';
        EXPECT_FALSE(prepare_domain(two_dots).has_value()) << "dots at " << position;
    }
}

// Full lower case of default case conversion; no language rule, no folding, no
// IDNA mapping.  The other full stops are label characters.
TEST(PrepareDomain, UnicodeLowerCase) {
    const Expected cases[] = {
        {"\u0130", "i\u0307", 1},  // two bytes to three: one character more
        {"\u0130STANBUL.Example", "i\u0307stanbul.example", 2},
        {"\u212Aelvin.Example", "kelvin.example", 2},  // KELVIN SIGN, three bytes to one
        {"\u023A.B", "\u2C65.b", 2},                   // two bytes to three
        {"\u023E", "\u2C66", 1},
        {"STRA\u1E9EE.DE", "stra\u00DFe.de", 2},     // LATIN CAPITAL LETTER SHARP S
        {"\u2126", "\u03C9", 1},                       // OHM SIGN
        {"\uFF21\uFF22.\uFF23", "\uFF41\uFF42.\uFF43", 2},  // full-width stays full-width
        {"EXAMPLE\u3002COM", "example\u3002com", 1},
        {"EXAMPLE\uFF0ECOM.\uFF61X", "example\uFF0Ecom.\uFF61x", 2},
        {"\U00016EA0\U00016EB8", "\U00016EBB\U00016ED3", 1},  // added in Unicode 17.0
        {"\uA7CE\uA7D2\uA7D4", "\uA7CF\uA7D3\uA7D5", 1},
        {"\u00C4\u00D6\u00DC.\u0104", "\u00E4\u00F6\u00FC.\u0105", 2},
        {"\u4E2D\u6587.\u0639\u0631\u0628\u064A", "\u4E2D\u6587.\u0639\u0631\u0628\u064A", 2},  // no case
        {"\u0131I", "\u0131i", 1},                     // no Turkish rule: I lowers to i
    };
    for (const Expected& expected : cases) expect_prepared(expected.text, expected.lowered, expected.label_count);
}

// A field of tests/fixtures/final_sigma.txt as text: \uXXXX is U+XXXX.
std::string unescaped(std::string_view field) {
    std::string text;
    for (std::size_t position = 0; position < field.size();) {
        if (field.substr(position, 2) != "\\u") {
            text += field[position++];
            continue;
        }
        const std::string digits(field.substr(position + 2, 4));
        std::size_t used = 0;
        const unsigned long code_point = digits.size() == 4 ? std::stoul(digits, &used, 16) : 0;
        if (used != 4) ADD_FAILURE() << "bad escape in " << field;
        plain_utf8::append(text, static_cast<char32_t>(code_point));
        position += 6;
    }
    return text;
}

// The names with a capital sigma of tests/fixtures/final_sigma.txt (which says
// when it lowers to final sigma), whose lower case the reference lookup of the
// Python tests gives too.
TEST(PrepareDomain, FinalSigma) {
    std::ifstream file(PSLOOKUP_FIXTURE_DIRECTORY "/final_sigma.txt");
    ASSERT_TRUE(file.is_open());
    bool any = false;
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields(line.substr(0, line.find(" #")));
        std::string text;
        std::string lowered;
        if (!(fields >> text) || text.front() == '#') continue;
        std::string extra;
        if (!(fields >> lowered) || fields >> extra) {
            ADD_FAILURE() << "unreadable line: " << line;
            continue;
        }
        const std::string name = unescaped(text);
        const std::string expected = unescaped(lowered);
        expect_prepared(name, expected, static_cast<std::size_t>(std::count(expected.begin(), expected.end(), '.')) + 1);
        any = true;
    }
    EXPECT_TRUE(any) << "no name in final_sigma.txt";
}

// The literal per-byte algorithm for ASCII text: trailing dot, empty labels,
// A..Z gain 0x20.
std::optional<std::string> slow_lower_ascii(std::string_view text) {
    if (!text.empty() && text.back() == '.') text.remove_suffix(1);
    if (text.empty() || text.front() == '.' || text.back() == '.' ||
        text.find("..") != std::string_view::npos) {
        return std::nullopt;
    }
    std::string lowered;
    for (const char byte : text) lowered += byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + 32) : byte;
    return lowered;
}

std::size_t count_dots(std::string_view text) {
    std::size_t dots = 0;
    for (const char byte : text) dots += byte == '.' ? 1U : 0U;
    return dots;
}

// Every length around the 16-byte blocks, with every ASCII byte in every
// position: the blocks leave no byte unconverted and convert none twice.
TEST(PrepareDomain, AsciiBlocksMatchPerByteConversion) {
    std::vector<std::size_t> lengths;
    for (std::size_t length = 1; length <= 49; ++length) lengths.push_back(length);
    lengths.insert(lengths.end(), {64, 65, 254, 300});
    for (const std::size_t length : lengths) {
        for (unsigned first_byte = 0; first_byte < 0x80; ++first_byte) {
            std::string text;
            for (std::size_t index = 0; index < length; ++index) {
                text += static_cast<char>((first_byte + index) % 0x80);
            }
            const std::optional<std::string> expected = slow_lower_ascii(text);
            const std::optional<PreparedDomain> prepared = prepare_domain(text);
            ASSERT_EQ(prepared.has_value(), expected.has_value()) << "length " << length << " from " << first_byte;
            if (!expected) continue;
            ASSERT_EQ(prepared->lowered, *expected) << "length " << length << " from " << first_byte;
            ASSERT_EQ(prepared->label_count, count_dots(*expected) + 1);
        }
    }
}

// The vector pass and the portable word pass write the same bytes, every one:
// the ASCII letters lowered and every other byte as it is, one above 0x7F too
// (the short way finishes a non-ASCII name in place from them); and they find
// the same dots and whether a byte is not ASCII.  At every length they take and
// every offset of the ASCII range, with a byte above 0x7F at each position or
// none.
TEST(AsciiPass, VectorsAndWordsAgree) {
    for (std::size_t length = 1; length <= DotPositions::LIMIT; ++length) {
        for (unsigned first_byte = 0; first_byte < 0x80; first_byte += 3) {
            for (std::size_t high = 0; high <= length; high += (length > 20 ? 7 : 1)) {
                std::string text;
                for (std::size_t index = 0; index < length; ++index) {
                    text += static_cast<char>((first_byte + 5 * index) % 0x80);
                }
                if (high < length) text[high] = static_cast<char>(0x80 + first_byte);
                std::string expected = text;
                ascii::DotBits expected_dots = 0;
                for (std::size_t index = 0; index < length; ++index) {
                    if (text[index] >= 'A' && text[index] <= 'Z') expected[index] = static_cast<char>(text[index] + 32);
                    if (text[index] == '.') expected_dots |= ascii::DotBits{1} << index;
                }
                const auto check = [&](const char* pass_name, const ascii::AsciiPass& pass, const char* out) {
                    SCOPED_TRACE(testing::Message() << pass_name << ", length " << length << " from " << first_byte
                                                    << ", high byte at " << high);
                    EXPECT_EQ(pass.not_ascii != 0, high < length);
                    EXPECT_EQ(pass.dots, expected_dots);
                    EXPECT_EQ(std::string_view(out, length), expected);
                };
                std::array<char, LoweredText::INLINE_CAPACITY> by_words{};
                check("words", ascii::lower_with_dots_by_words(text, by_words.data()), by_words.data());
#if defined(__SSE2__)
                std::array<char, LoweredText::INLINE_CAPACITY> by_vectors{};
                check("vectors", ascii::lower_with_dots_by_vectors(text, by_vectors.data()), by_vectors.data());
#endif
                if (HasFailure()) return;
            }
        }
    }
}

// A non-ASCII character at any byte of the first blocks switches to
// character-wise conversion there; the text before and after it is lowered too.
TEST(PrepareDomain, NonAsciiAtEveryPosition) {
    struct Insert {
        std::string_view character;
        std::string_view lower;
    };
    const Insert inserts[] = {
        {"\u00C4", "\u00E4"},   // same length
        {"\u212A", "k"},        // shrinks
        {"\u0130", "i\u0307"},  // grows
        {"\u4E2D", "\u4E2D"},   // no case
    };
    const std::string ascii = "ABCDEFGHIJKLMNOPQRSTUVWXYZ.ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const std::string ascii_lower = "abcdefghijklmnopqrstuvwxyz.abcdefghijklmnopqrstuvwxyz";
    for (const Insert& insert : inserts) {
        for (std::size_t position = 0; position <= 40; ++position) {
            const std::string text = ascii.substr(0, position) + std::string(insert.character) + ascii.substr(position);
            const std::string lowered =
                ascii_lower.substr(0, position) + std::string(insert.lower) + ascii_lower.substr(position);
            expect_prepared(text, lowered, 2);
        }
    }
}

// U+023A takes three bytes lowered for two read, so a long run of it must
// enlarge the copy; runs of shrinking KELVIN SIGN before or after it must not
// upset the room kept for the rest of the text.
TEST(PrepareDomain, GrowingTextEnlargesTheCopy) {
    const auto repeat = [](std::string_view piece, std::size_t times) {
        std::string result;
        for (std::size_t index = 0; index < times; ++index) result += piece;
        return result;
    };
    const std::string a_stroke = "\u023A";
    const std::string a_stroke_lower = "\u2C65";
    expect_prepared(repeat(a_stroke, 1000), repeat(a_stroke_lower, 1000), 1);
    expect_prepared(repeat("\u212A", 300) + repeat(a_stroke, 1000), repeat("k", 300) + repeat(a_stroke_lower, 1000), 1);
    expect_prepared(repeat(a_stroke, 1000) + repeat("\u212A", 300), repeat(a_stroke_lower, 1000) + repeat("k", 300), 1);
    expect_prepared(repeat(a_stroke + ".\u0130.", 200) + "X",
                    repeat(a_stroke_lower + ".i\u0307.", 200) + "x", 401);
    // Around the size the copy holds in place: the text moves out when it grows.
    for (std::size_t count = 55; count <= 65; ++count) {
        SCOPED_TRACE(count);
        expect_prepared(repeat(a_stroke, count), repeat(a_stroke_lower, count), 1);
        expect_prepared("ab." + repeat(a_stroke, count), "ab." + repeat(a_stroke_lower, count), 2);
    }
}

TEST(LoweredText, HoldsShortTextsInPlaceAndMovesLongOnes) {
    for (std::size_t size : {0u, 1u, 119u, 120u, 121u, 5000u}) {
        const std::string text(size, 'q');
        LoweredText original(text);
        const char* heap = original.data();
        LoweredText moved(std::move(original));
        EXPECT_EQ(moved, text);
        EXPECT_EQ(original.size(), 0u);
        EXPECT_EQ(moved.data() == heap, size > LoweredText::INLINE_CAPACITY);
        LoweredText assigned("x");
        assigned = std::move(moved);
        EXPECT_EQ(assigned, text);
    }
}

bool is_cased(char32_t code_point) {
    return (unicode_case::case_record(code_point).flags & unicode_case::CASE_CASED) != 0;
}

bool is_case_ignorable(char32_t code_point) {
    return (unicode_case::case_record(code_point).flags & unicode_case::CASE_IGNORABLE) != 0;
}

// The literal algorithm over code points: the whole trimmed text decoded, each
// character mapped through the case data, the Final_Sigma context read on the
// decoded characters, the empty labels looked for afterwards.
std::optional<std::string> slow_lower(std::string_view text) {
    if (!text.empty() && text.back() == '.') text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    const std::vector<char32_t> code_points = plain_utf8::decoded(text);
    std::string lowered;
    for (std::size_t index = 0; index < code_points.size(); ++index) {
        const char32_t code_point = code_points[index];
        const unicode_case::CaseRecord& record = unicode_case::case_record(code_point);
        char32_t lower = unicode_case::lower_first(code_point, record);
        if ((record.flags & unicode_case::CASE_FINAL_SIGMA) != 0) {
            std::size_t before = index;
            while (before > 0 && is_case_ignorable(code_points[before - 1])) --before;
            std::size_t after = index + 1;
            while (after < code_points.size() && is_case_ignorable(code_points[after])) ++after;
            if (before > 0 && is_cased(code_points[before - 1]) &&
                (after == code_points.size() || !is_cased(code_points[after]))) {
                lower = unicode_case::CASE_FINAL_SIGMA_LOWER;
            }
        }
        plain_utf8::append(lowered, lower);
        if ((record.flags & unicode_case::CASE_APPENDS_LOWER) != 0) plain_utf8::append(lowered, unicode_case::CASE_APPENDED_LOWER);
    }
    if (lowered.front() == '.' || lowered.back() == '.' || lowered.find("..") != std::string::npos) {
        return std::nullopt;
    }
    return lowered;
}

// Texts drawn from pieces that exercise every path (ASCII blocks, sigmas and
// their context, growing and shrinking characters, four-byte characters, dots)
// lower exactly as the literal algorithm does.
TEST(PrepareDomain, MatchesLiteralAlgorithmOnGeneratedTexts) {
    const std::string_view pieces[] = {
        "A", "z", "Q", ".", "'", "-", "1", ":", "ABCDEFGHIJKLMNOP", "\u03A3", "\u0391", "\u03C2",
        "\u0130", "\u023A", "\u023E", "\u212A", "\u2126", "\u1E9E", "\u00C4", "\u0301", "\u0345",
        "\u02B0", "\uFF21", "\u3002", "\U00016EA0", "\U0001F600", "\U000E0020",
    };
    std::mt19937 random(20250817);  // fixed seed: the same texts on every run
    std::uniform_int_distribution<std::size_t> piece_count(0, 24);
    std::uniform_int_distribution<std::size_t> piece_index(0, std::size(pieces) - 1);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (std::size_t count = piece_count(random); count > 0; --count) text += pieces[piece_index(random)];
        const std::optional<std::string> expected = slow_lower(text);
        const std::optional<PreparedDomain> prepared = prepare_domain(text);
        ASSERT_EQ(prepared.has_value(), expected.has_value()) << "text \"" << text << "\"";
        if (!expected) continue;
        ASSERT_EQ(prepared->lowered, *expected) << "text \"" << text << "\"";
        ASSERT_EQ(prepared->label_count, count_dots(*expected) + 1) << "text \"" << text << "\"";
    }
}

// Bytes that are not valid UTF-8 never arrive, but if they did they are kept
// as they are, and nothing is read past the end of the text.
TEST(PrepareDomain, BrokenUtf8IsCopied) {
    const Expected cases[] = {
        {"A\xCE", "a\xCE", 1},               // lead byte at the end
        {"\xE2\x84.K", "\xE2\x84.k", 2},     // sequence cut short by a dot
        {"\x80\xBF\xC0\xC1\xF5\xFF", "\x80\xBF\xC0\xC1\xF5\xFF", 1},
        {"\xF4\x90\x80\x80Z", "\xF4\x90\x80\x80z", 1},  // beyond U+10FFFF
        {"\xE0\x81\x81Z", "\xE0\x81\x81z", 1},  // overlong form of A: not a character
        {"\xE0\x8E\xA3", "\xE0\x8E\xA3", 1},     // overlong form of capital sigma
        {"\xE0\x81\x81\xCE\xA3", "\xE0\x81\x81\xCF\x83", 1},  // sigma after it: not final
        {"\x80\xCE\xA3", "\x80\xCF\x83", 1},  // sigma after a stray byte: not final
        {"\xCE\x91\x80\xCE\xA3", "\xCE\xB1\x80\xCF\x83", 1},  // a stray byte between Α and Σ
        // Sequences cut by the end of the text, with the missing bytes right behind it.
        {std::string_view("Z\xCE\xA3", 2), "z\xCE", 1},
        {std::string_view("Z\xE2\x84\xAA", 3), "z\xE2\x84", 1},
        {std::string_view("Z\xF0\x96\xBA\xA0", 4), "z\xF0\x96\xBA", 1},
    };
    for (const Expected& expected : cases) expect_prepared(expected.text, expected.lowered, expected.label_count);
}

// Among the ASCII characters exactly the letters are Cased, and exactly
// ' . : ^ ` are Case_Ignorable.
TEST(UnicodeCaseData, AsciiProperties) {
    for (char32_t code_point = 0; code_point < 0x80; ++code_point) {
        const bool letter = (code_point >= 'A' && code_point <= 'Z') || (code_point >= 'a' && code_point <= 'z');
        const bool ignorable = code_point == '\'' || code_point == '.' || code_point == ':' ||
                               code_point == '^' || code_point == '`';
        EXPECT_EQ(is_cased(code_point), letter) << static_cast<std::uint32_t>(code_point);
        EXPECT_EQ(is_case_ignorable(code_point), ignorable) << static_cast<std::uint32_t>(code_point);
    }
}

TEST(UnicodeCaseData, Records) {
    struct Case {
        char32_t code_point;
        char32_t lower_first;
        std::uint8_t flags;
    };
    const Case cases[] = {
        {U'A', U'a', unicode_case::CASE_CASED},
        {0x0130, U'i', unicode_case::CASE_CASED | unicode_case::CASE_APPENDS_LOWER},
        {0x03A3, 0x03C3, unicode_case::CASE_CASED | unicode_case::CASE_FINAL_SIGMA},
        {0x0345, 0x0345, unicode_case::CASE_CASED | unicode_case::CASE_IGNORABLE},
        {0x00AD, 0x00AD, unicode_case::CASE_IGNORABLE},  // SOFT HYPHEN
        {0x1E9E, 0x00DF, unicode_case::CASE_CASED},
        {0x16EB8, 0x16ED3, unicode_case::CASE_CASED},
        {0xE01EF, 0xE01EF, unicode_case::CASE_IGNORABLE},  // last variation selector
        {0xE01F0, 0xE01F0, 0},
        {0x10FFFF, 0x10FFFF, 0},
        {0x110000, 0x110000, 0},  // past U+10FFFF: record 0, read in bounds
        {0xFFFFFFFF, 0xFFFFFFFF, 0},
    };
    for (const Case& expected : cases) {
        const unicode_case::CaseRecord& record = unicode_case::case_record(expected.code_point);
        EXPECT_EQ(unicode_case::lower_first(expected.code_point, record), expected.lower_first)
            << static_cast<std::uint32_t>(expected.code_point);
        EXPECT_EQ(record.flags, expected.flags) << static_cast<std::uint32_t>(expected.code_point);
    }
    EXPECT_STREQ(unicode_case::UNICODE_CASE_VERSION, "17.0.0");
}

}  // namespace
}  // namespace pslookup
