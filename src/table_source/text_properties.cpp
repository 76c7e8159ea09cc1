/*
 * Loads character properties from a text file of one-letter records and answers two questions from
 * them: whether a code point lies in an escaped range, and whether a text is already in
 * normalisation form C. The second is answered by building the normal form in full, by
 * decomposing, reordering marks and composing again, and comparing it with the input. Hangul
 * syllables take no table entries, since both directions are computed. Once read() has returned,
 * the queries change nothing in the object.
 */
#include "text_properties.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pslookup::table_source {
namespace {

constexpr char32_t CODE_POINT_LIMIT = 0x110000;

// Hangul syllables, decomposed and composed by arithmetic (Unicode 3.12).
constexpr char32_t HANGUL_FIRST = 0xAC00, LEADING_FIRST = 0x1100, VOWEL_FIRST = 0x1161, TRAILING_FIRST = 0x11A7;
constexpr char32_t LEADING_COUNT = 19, VOWEL_COUNT = 21, TRAILING_COUNT = 28;
constexpr char32_t HANGUL_COUNT = LEADING_COUNT * VOWEL_COUNT * TRAILING_COUNT;

std::uint64_t pair_key(char32_t first, char32_t second) noexcept { return std::uint64_t{first} << 32 | second; }

char32_t code_point_of(std::istringstream& fields) {
    std::string text;
    if (!(fields >> text)) throw std::invalid_argument("missing field");
    std::size_t used = 0;
    const unsigned long value = std::stoul(text, &used, 16);
    // stoul stops at the first character that is not a hex digit, so "12G" gives 0x12 with used ==
    // 2 of 3 and is refused here.
    if (used != text.size() || value >= CODE_POINT_LIMIT) throw std::invalid_argument("code point");
    return static_cast<char32_t>(value);
}

}  // namespace

TextProperties TextProperties::read(const std::string& path) {
    std::ifstream file(path);
    if (!file) throw std::runtime_error("cannot read " + path);
    TextProperties properties;
    std::string line;
    for (std::size_t number = 1; std::getline(file, line); ++number) {
        if (line.empty() || line.starts_with('#')) continue;
        try {
            std::istringstream fields(line.substr(1));
            const char32_t code_point = code_point_of(fields);
            switch (line[0]) {
            case 'K': {
                unsigned combining = 0;
                if (!(fields >> combining) || combining == 0 || combining > 0xFF) throw std::invalid_argument("class");
                properties.combining_classes_[code_point] = static_cast<std::uint8_t>(combining);
                break;
            }
            case 'D': {
                std::vector<char32_t>& parts = properties.decompositions_[code_point];
                while (!(fields >> std::ws).eof()) parts.push_back(code_point_of(fields));
                if (parts.empty()) throw std::invalid_argument("decomposition");
                break;
            }
            case 'P': {
                const char32_t first = code_point_of(fields);
                // `first` is read in its own statement because the order in which function
                // arguments are evaluated is unspecified, and the pair's order matters in the key.
                properties.compositions_[pair_key(first, code_point_of(fields))] = code_point;
                break;
            }
            case 'E':
                properties.escaped_.emplace_back(code_point, code_point_of(fields));
                break;
            default:
                throw std::invalid_argument("record");
            }
            if (!(fields >> std::ws).eof()) throw std::invalid_argument("trailing field");
        } catch (const std::logic_error&) {
            // stoul's invalid_argument and out_of_range are both logic_errors, so bad numbers and
            // the throws above all leave as one error with the line number.
            throw std::runtime_error(path + ":" + std::to_string(number) + ": malformed record");
        }
    }
    if (file.bad()) throw std::runtime_error("cannot read " + path);
    std::sort(properties.escaped_.begin(), properties.escaped_.end());
    return properties;
}

bool TextProperties::escaped_in_comment(char32_t code_point) const noexcept {
    // Every range end is below CODE_POINT_LIMIT, so this finds the first range starting after
    // `code_point`, and the one before it is the only candidate. With ranges 00-1F and 7F-9F, 0x80
    // is checked against 9F and found, while 0x20 is checked against 1F and is not. This relies on
    // ranges that do not overlap.
    const auto after = std::upper_bound(escaped_.begin(), escaped_.end(), std::pair{code_point, CODE_POINT_LIMIT});
    return after != escaped_.begin() && std::prev(after)->second >= code_point;
}

void TextProperties::decompose(char32_t code_point, std::vector<char32_t>& out) const {
    if (code_point >= HANGUL_FIRST && code_point < HANGUL_FIRST + HANGUL_COUNT) {
        const char32_t index = code_point - HANGUL_FIRST;
        // U+D55C has index 10588: 10588 / 588 = 18 gives U+1112, the remainder 4 / 28 = 0 gives
        // U+1161, and 10588 % 28 = 4 gives U+11AB.
        out.push_back(LEADING_FIRST + index / (VOWEL_COUNT * TRAILING_COUNT));
        out.push_back(VOWEL_FIRST + index % (VOWEL_COUNT * TRAILING_COUNT) / TRAILING_COUNT);
        if (index % TRAILING_COUNT != 0) out.push_back(TRAILING_FIRST + index % TRAILING_COUNT);
        return;
    }
    const auto found = decompositions_.find(code_point);
    if (found == decompositions_.end()) {
        out.push_back(code_point);
        return;
    }
    // The table holds one level, so each part is decomposed in turn until no entry is left; the
    // data must therefore have no cycles.
    for (const char32_t part : found->second) decompose(part, out);
}

bool TextProperties::is_nfc(const std::vector<char32_t>& text) const {
    // Full canonical decomposition, canonical order, then canonical composition.
    std::vector<char32_t> normal;
    for (const char32_t c : text) decompose(c, normal);
    for (std::size_t start = 0; start < normal.size();) {
        std::size_t end = start;
        while (end < normal.size() && combining_class(normal[end]) != 0) ++end;
        // Only runs of non-zero classes are sorted, so no mark crosses a starter. The sort must be
        // stable, as the order of marks of equal class is significant.
        std::stable_sort(normal.begin() + static_cast<std::ptrdiff_t>(start),
                         normal.begin() + static_cast<std::ptrdiff_t>(end),
                         [this](char32_t a, char32_t b) { return combining_class(a) < combining_class(b); });
        // An empty run means `start` is on a starter, which must be stepped over or the loop would
        // never advance.
        start = end == start ? start + 1 : end;
    }
    std::vector<char32_t> composed;
    std::size_t starter = 0;
    bool have_starter = false;
    for (const char32_t c : normal) {
        const std::uint8_t combining = combining_class(c);
        // A character composes with the last starter unless a character between
        // them is a starter or has a class as high as its own.
        const bool adjacent = have_starter && composed.size() - 1 == starter;
        const std::uint8_t between = adjacent || !have_starter ? 0 : combining_class(composed.back());
        if (have_starter && (adjacent || (between != 0 && between < combining))) {
            const char32_t first = composed[starter];
            if (first >= LEADING_FIRST && first < LEADING_FIRST + LEADING_COUNT && c >= VOWEL_FIRST &&
                c < VOWEL_FIRST + VOWEL_COUNT) {
                composed[starter] =
                    HANGUL_FIRST + ((first - LEADING_FIRST) * VOWEL_COUNT + (c - VOWEL_FIRST)) * TRAILING_COUNT;
                continue;
            }
            // A remainder of 0 means a syllable with no trailing consonant yet. TRAILING_FIRST
            // itself stands for "none" and is excluded. So U+1100 U+1161 becomes U+AC00 above, and
            // a following U+11A8 makes it U+AC01.
            if (first >= HANGUL_FIRST && first < HANGUL_FIRST + HANGUL_COUNT &&
                (first - HANGUL_FIRST) % TRAILING_COUNT == 0 && c > TRAILING_FIRST &&
                c < TRAILING_FIRST + TRAILING_COUNT) {
                composed[starter] = first + (c - TRAILING_FIRST);
                continue;
            }
            const auto found = compositions_.find(pair_key(first, c));
            if (found != compositions_.end()) {
                composed[starter] = found->second;
                continue;
            }
        }
        // A starter that did not compose becomes the new target; marks before any starter are just
        // kept.
        if (combining == 0) {
            starter = composed.size();
            have_starter = true;
        }
        composed.push_back(c);
    }
    return composed == text;
}

}  // namespace pslookup::table_source
