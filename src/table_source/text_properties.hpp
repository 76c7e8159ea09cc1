// The Unicode text properties that the table source program needs beyond the
// case data compiled into the core: the canonical decompositions, combining
// classes and primary composites that say whether a label is in normalisation
// form C, and the characters that a // comment of the generated source escapes.
// Read from the file that generator/text_properties.py writes from the build's
// interpreter, the same data that lists given at run time are checked with.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pslookup::table_source {

class TextProperties {
public:
    // Reads the file at `path`; throws std::runtime_error naming the file and
    // line when it cannot be read or a record is malformed.
    static TextProperties read(const std::string& path);

    // Whether a // comment must escape `code_point` (a control, format character,
    // separator other than the space, or an unassigned code point): what Python's
    // str.isprintable() refuses, and repr therefore escapes.
    bool escaped_in_comment(char32_t code_point) const noexcept;

    // Whether the code points `text` are unchanged by normalisation to form C.
    bool is_nfc(const std::vector<char32_t>& text) const;

private:
    void decompose(char32_t code_point, std::vector<char32_t>& out) const;
    std::uint8_t combining_class(char32_t code_point) const noexcept {
        const auto found = combining_classes_.find(code_point);
        return found == combining_classes_.end() ? 0 : found->second;
    }

    std::unordered_map<char32_t, std::uint8_t> combining_classes_;        // the ones that are not 0
    std::unordered_map<char32_t, std::vector<char32_t>> decompositions_;  // canonical, one level
    std::unordered_map<std::uint64_t, char32_t> compositions_;            // (first << 32 | second) -> composite
    std::vector<std::pair<char32_t, char32_t>> escaped_;                  // ascending ranges
};

}  // namespace pslookup::table_source
