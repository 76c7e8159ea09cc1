// The label walk of the matcher, inline, so that an operation that prepares a
// name and counts its public-suffix labels is one function (with preparation
// the one call) in the usual case.  Used through matcher.hpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "label_key.hpp"
#include "prepare.hpp"
#include "rule_tables.hpp"

namespace pslookup::label_walk {

inline constexpr std::uint8_t RULE_KINDS = FLAG_SUFFIX | FLAG_WILDCARD | FLAG_EXCEPTION;
inline constexpr std::size_t BOTH_VIEWS_BITS = std::size_t{RULE_KINDS} << ICANN_SHIFT | RULE_KINDS;

// For the rule bits (both views) of the node that the label `taken` places from
// the right leads to, one view's labels that the public suffix then has beyond
// `taken`, plus one, or 0 for no rule: an exception rule gives taken, a wildcard
// taken + 2 (one label below the name; no more than the domain has), a plain rule
// taken + 1.  An exception outranks a wildcard, a wildcard a plain rule.  One
// table per view, so that a step reads its figure with one load.
using RuleFigures = std::array<std::uint8_t, BOTH_VIEWS_BITS + 1>;
constexpr RuleFigures rule_figures(unsigned view_shift) {
    RuleFigures figures{};
    for (std::size_t flags = 0; flags <= BOTH_VIEWS_BITS; ++flags) {
        const std::size_t bits = (flags >> view_shift) & RULE_KINDS;
        figures[flags] = (bits & FLAG_EXCEPTION) ? 1 : (bits & FLAG_WILDCARD) ? 3 : (bits & FLAG_SUFFIX) ? 2 : 0;
    }
    return figures;
}
inline constexpr RuleFigures ALL_RULES_FIGURES = rule_figures(0);
inline constexpr RuleFigures ICANN_FIGURES = rule_figures(ICANN_SHIFT);

// A view's tally while the walk goes on: one more than the labels of the public
// suffix that the deepest rule so far gives (a wildcard's may exceed the domain's
// labels), or 0 for no rule yet.
inline void apply_rule_figure(std::uint8_t figure, std::size_t taken, std::size_t& tally) noexcept {
    tally = figure != 0 ? taken + figure : tally;
}

// A view's count at the end of the walk from its tally (not 0), no more than the
// domain's labels.
constexpr std::size_t final_count(std::size_t tally, std::size_t label_count) noexcept {
    return tally - 1 < label_count ? tally - 1 : label_count;
}

// Whether a walk of `domain` can take the usual way (walk_indexed): indexed
// tables and a prepared text that knows where its dots are, held in place and
// padded.
inline bool takes_index(const PreparedDomain& domain, const RuleTables& tables) noexcept {
    return tables.indexed() && domain.dots.known() && domain.lowered.padded();
}

// Walks the labels of `domain` from the right down the rule tree and calls
// `reached(taken, flags)` with the rule bits (both views) of the node that each
// matched label leads to, `taken` being the labels before it; stops at the first
// label without an edge, or at a leaf.  The usual way, for takes_index(): a
// label's key is one load and each label one probe of the index, whose slot
// holds the child's rule bits and whether it has edges.
template <typename Reached>
[[gnu::always_inline]] inline void walk_indexed(const PreparedDomain& domain, const RuleTables& tables, Reached&& reached) {
    const char* const text = domain.lowered.data();
    std::uint32_t node = tables.root();
    // Labels are taken from the right; `end` is one past the current label.
    std::size_t end = domain.lowered.size();
    DotPositions::LabelStarts starts = domain.dots.label_starts();
    for (std::size_t taken = 0;; ++taken) {
        const std::size_t start = starts.next();
        const std::string_view label(text + start, end - start);
        const IndexTarget target = tables.step(node, label, label_key_in_room(label.data(), label.size()));
        // No target has no rule bits.
        reached(taken, target.flags());
        // One branch for every end of the walk (no edge, a leaf, the last label).
        if ((target.inner() & static_cast<unsigned>(start != 0)) == 0) return;
        node = target.child();
        end = start - 1;
    }
}

// The same walk for any text and tables: labels found by searching the text
// where the dots are not known, keyed byte by byte where the text is not padded,
// each edge found by find_edge().
template <typename Reached>
void walk_searched(const PreparedDomain& domain, const RuleTables& tables, Reached&& reached) {
    const std::string_view text = domain.lowered;
    const DotPositions& dots = domain.dots;
    const bool padded = domain.lowered.padded();
    std::uint32_t node = tables.root();
    std::size_t end = text.size();
    DotPositions::LabelStarts starts = dots.label_starts();
    for (std::size_t taken = 0; taken < domain.label_count; ++taken) {
        std::size_t start;
        if (dots.known()) {
            start = starts.next();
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

// The walk of `domain` the usual way (Indexed, for takes_index()) or the other.
template <bool Indexed, typename Reached>
[[gnu::always_inline]] inline void walk_labels(const PreparedDomain& domain, const RuleTables& tables, Reached&& reached) {
    if constexpr (Indexed) {
        walk_indexed(domain, tables, reached);
    } else {
        walk_searched(domain, tables, reached);
    }
}

}  // namespace pslookup::label_walk
