#include "matcher.hpp"

#include <cstdint>
#include <string_view>

#include "label_key.hpp"

namespace pslookup {

std::size_t suffix_label_count(const PreparedDomain& domain, MatchOptions options,
                               const RuleTables& tables) {
    const std::string_view text = domain.lowered;
    std::uint32_t node = tables.root();
    std::size_t result = 0;
    bool found = false;

    // Labels are taken from the right; `end` is one past the current label.  A
    // prepared text knows where its dots are and, held in place, gives a label's
    // key in one load (the text is padded); other texts are searched and keyed byte by byte.
    const DotPositions& dots = domain.dots;
    const bool padded = domain.lowered.padded();
    std::size_t end = text.size();
    for (std::size_t taken = 0; taken < domain.label_count; ++taken) {
        std::size_t start;
        if (dots.known()) {
            start = dots.label_start(end);
        } else {
            const std::size_t dot = text.rfind('.', end == 0 ? 0 : end - 1);
            start = (dot == std::string_view::npos || dot >= end) ? 0 : dot + 1;
        }
        const std::string_view label = text.substr(start, end - start);
        const LabelKey key = padded ? label_key_in_room(label.data(), label.size()) : label_key(label);

        const std::optional<std::uint32_t> edge = tables.find_edge(node, label, key);
        if (!edge) break;
        const std::optional<std::uint32_t> child = tables.edge_child(*edge);
        if (!child) break;

        const std::uint8_t bits = tables.rule_bits(*child, options.icann_only);
        if (bits & FLAG_EXCEPTION) {
            result = taken;
            found = true;
        } else if (bits & FLAG_WILDCARD) {
            result = taken + 1 < domain.label_count ? taken + 2 : taken + 1;
            found = true;
        } else if (bits & FLAG_SUFFIX) {
            result = taken + 1;
            found = true;
        }
        node = *child;
        if (start == 0) break;
        end = start - 1;
    }
    if (found) return result;
    return options.accept_unknown ? 1 : 0;
}

}  // namespace pslookup
