#include "matcher.hpp"

#include <cstdint>
#include <string_view>

namespace pslookup {

std::size_t suffix_label_count(const PreparedDomain& domain, MatchOptions options,
                               const RuleTables& tables) {
    const std::string_view text = domain.lowered;
    std::uint32_t node = tables.root();
    std::size_t result = 0;
    bool found = false;

    // Labels are taken from the right; `end` is one past the current label.  A
    // prepared text knows where its dots are and, held in place, gives a label's
    // key in one load; other texts are searched and keyed byte by byte.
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
        const std::uint64_t key = padded ? domain.lowered.key_at(start, label.size()) : label_key(label);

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

namespace pslookup {
namespace {

// Applies the rule bits of the node reached by label `taken` (counted from the
// right, of `label_count`) in one view to that view's count.
void apply_rule_bits(std::uint8_t bits, std::size_t taken, std::size_t label_count,
                     std::size_t& count, bool& found) noexcept {
    if (bits & FLAG_EXCEPTION) {
        count = taken;
    } else if (bits & FLAG_WILDCARD) {
        count = taken + 1 < label_count ? taken + 2 : taken + 1;
    } else if (bits & FLAG_SUFFIX) {
        count = taken + 1;
    } else {
        return;
    }
    found = true;
}

}  // namespace

SuffixCounts suffix_label_counts(const PreparedDomain& domain, const RuleTables& tables) {
    const std::string_view text = domain.lowered;
    const DotPositions& dots = domain.dots;
    const bool padded = domain.lowered.padded();
    SuffixCounts counts;
    std::uint32_t node = tables.root();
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
        const std::uint64_t key = padded ? domain.lowered.key_at(start, label.size()) : label_key(label);
        const std::optional<std::uint32_t> edge = tables.find_edge(node, label, key);
        if (!edge) break;
        const std::optional<std::uint32_t> child = tables.edge_child(*edge);
        if (!child) break;
        apply_rule_bits(tables.rule_bits(*child, false), taken, domain.label_count, counts.all,
                        counts.all_found);
        apply_rule_bits(tables.rule_bits(*child, true), taken, domain.label_count, counts.icann,
                        counts.icann_found);
        node = *child;
        if (start == 0) break;
        end = start - 1;
    }
    return counts;
}

}  // namespace pslookup
