#include "matcher.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "label_key.hpp"

namespace pslookup {
namespace {

constexpr std::uint8_t RULE_KINDS = FLAG_SUFFIX | FLAG_WILDCARD | FLAG_EXCEPTION;

// For the rule bits of the node that the label `taken` places from the right
// leads to, the labels the public suffix then has beyond `taken`, or -1 for none:
// an exception rule gives taken, a wildcard taken + 2 (one label below the
// name; no more than the domain has), a plain rule taken + 1.  An exception
// outranks a wildcard, a wildcard a plain rule.
constexpr std::array<int, RULE_KINDS + 1> LABELS_ADDED = [] {
    std::array<int, RULE_KINDS + 1> added{};
    for (std::size_t bits = 0; bits <= RULE_KINDS; ++bits) {
        added[bits] = (bits & FLAG_EXCEPTION) ? 0 : (bits & FLAG_WILDCARD) ? 2 : (bits & FLAG_SUFFIX) ? 1 : -1;
    }
    return added;
}();

// Walks the labels of `domain` from the right down the rule tree and calls
// `reached(taken, flags)` with the rule bits (both views) of the node that each
// matched label leads to, `taken` being the labels before it; stops at the first
// label without an edge, or at a leaf.
template <typename Reached>
void walk_labels(const PreparedDomain& domain, const RuleTables& tables, Reached&& reached) {
    const std::string_view text = domain.lowered;
    const DotPositions& dots = domain.dots;

    // Labels are taken from the right; `end` is one past the current label.
    if (tables.indexed() && dots.known() && domain.lowered.padded()) [[likely]] {
        // The usual case, on its own so that nothing else takes its registers: a
        // prepared text that knows where its dots are, held in place and padded,
        // so that a label's key is one load, and one probe of the index per label,
        // whose slot holds the child's rule bits and whether it is a leaf.
        std::uint32_t node = tables.root();
        std::size_t end = text.size();
        for (std::size_t taken = 0;; ++taken) {
            const std::size_t start = dots.label_start(end);
            const std::string_view label(text.data() + start, end - start);
            const IndexTarget target = tables.step(node, label, label_key_in_room(label.data(), label.size()));
            if (!target) return;
            reached(taken, target.flags());
            // One branch for both ends of the walk (the last label, a leaf).
            if (static_cast<int>(target.leaf()) | static_cast<int>(start == 0)) return;
            node = target.child();
            end = start - 1;
        }
    }

    // Any other text or tables: labels found by searching the text where the dots
    // are not known, keyed byte by byte where the text is not padded.
    const bool padded = domain.lowered.padded();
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
        const std::string_view label(text.data() + start, end - start);
        const LabelKey key = padded ? label_key_in_room(label.data(), label.size()) : label_key(label);
        const std::optional<std::uint32_t> edge = tables.find_edge(node, label, key);
        if (!edge) break;
        const std::optional<std::uint32_t> child = tables.edge_child(*edge);
        if (!child) break;
        reached(taken, tables.rule_bits(*child, false));
        node = *child;
        if (start == 0) break;
        end = start - 1;
    }
}

// The rule bits of one view in `flags` (the bits of both).
constexpr std::uint8_t view_bits(std::uint8_t flags, bool icann_only) noexcept {
    return icann_only ? static_cast<std::uint8_t>(flags >> ICANN_SHIFT) : flags;
}

// Applies the rule bits `bits` of the node reached after `taken` labels to a
// view's count: the deepest rule so far decides, without a branch on its kind.
inline void apply_rule_bits(std::uint8_t bits, std::size_t taken, std::size_t label_count,
                            std::size_t& count, bool& found) noexcept {
    const int added = LABELS_ADDED[bits & RULE_KINDS];
    const std::size_t counted = std::min(taken + static_cast<std::size_t>(added), label_count);
    count = added >= 0 ? counted : count;
    found = found || added >= 0;
}

}  // namespace

std::size_t suffix_label_count(const PreparedDomain& domain, MatchOptions options,
                               const RuleTables& tables) {
    std::size_t result = 0;
    bool found = false;
    walk_labels(domain, tables, [&](std::size_t taken, std::uint8_t flags) {
        apply_rule_bits(view_bits(flags, options.icann_only), taken, domain.label_count, result, found);
    });
    if (found) return result;
    return options.accept_unknown ? 1 : 0;
}

SuffixCounts suffix_label_counts(const PreparedDomain& domain, const RuleTables& tables) {
    SuffixCounts counts;
    walk_labels(domain, tables, [&](std::size_t taken, std::uint8_t flags) {
        apply_rule_bits(view_bits(flags, false), taken, domain.label_count, counts.all, counts.all_found);
        apply_rule_bits(view_bits(flags, true), taken, domain.label_count, counts.icann, counts.icann_found);
    });
    return counts;
}

}  // namespace pslookup
