#include "matcher.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "label_key.hpp"

namespace pslookup {
namespace {

constexpr std::uint8_t RULE_KINDS = FLAG_SUFFIX | FLAG_WILDCARD | FLAG_EXCEPTION;
constexpr std::size_t BOTH_VIEWS_BITS = std::size_t{RULE_KINDS} << ICANN_SHIFT | RULE_KINDS;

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
constexpr RuleFigures ALL_RULES_FIGURES = rule_figures(0);
constexpr RuleFigures ICANN_FIGURES = rule_figures(ICANN_SHIFT);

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
bool takes_index(const PreparedDomain& domain, const RuleTables& tables) noexcept {
    return tables.indexed() && domain.dots.known() && domain.lowered.padded();
}

// Walks the labels of `domain` from the right down the rule tree and calls
// `reached(taken, flags)` with the rule bits (both views) of the node that each
// matched label leads to, `taken` being the labels before it; stops at the first
// label without an edge, or at a leaf.  The usual way, for takes_index(): a
// label's key is one load and each label one probe of the index, whose slot
// holds the child's rule bits and whether it has edges.
template <typename Reached>
void walk_indexed(const PreparedDomain& domain, const RuleTables& tables, Reached&& reached) {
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

// The walk of `domain` the usual way (Indexed, for takes_index()) or the other.
template <bool Indexed, typename Reached>
void walk_labels(const PreparedDomain& domain, const RuleTables& tables, Reached&& reached) {
    if constexpr (Indexed) {
        walk_indexed(domain, tables, reached);
    } else {
        walk_searched(domain, tables, reached);
    }
}

// suffix_label_count() by one of the two walks.
template <bool Indexed>
std::size_t count_one_view(const PreparedDomain& domain, MatchOptions options, const RuleTables& tables) {
    const RuleFigures& figures = options.icann_only ? ICANN_FIGURES : ALL_RULES_FIGURES;
    std::size_t tally = 0;
    walk_labels<Indexed>(domain, tables, [&](std::size_t taken, std::uint8_t flags) {
        apply_rule_figure(figures[flags & BOTH_VIEWS_BITS], taken, tally);
    });
    if (tally != 0) return final_count(tally, domain.label_count);
    return options.accept_unknown ? 1 : 0;
}

// suffix_label_counts() by one of the two walks.
template <bool Indexed>
SuffixCounts count_both_views(const PreparedDomain& domain, const RuleTables& tables) {
    std::size_t all = 0;
    std::size_t icann = 0;
    walk_labels<Indexed>(domain, tables, [&](std::size_t taken, std::uint8_t flags) {
        apply_rule_figure(ALL_RULES_FIGURES[flags & BOTH_VIEWS_BITS], taken, all);
        apply_rule_figure(ICANN_FIGURES[flags & BOTH_VIEWS_BITS], taken, icann);
    });
    SuffixCounts counts;
    counts.all_found = all != 0;
    counts.icann_found = icann != 0;
    counts.all = counts.all_found ? final_count(all, domain.label_count) : 0;
    counts.icann = counts.icann_found ? final_count(icann, domain.label_count) : 0;
    return counts;
}

// The other walk's counts out of line, so that nothing of it takes the usual
// walk's registers or stack.
[[gnu::noinline]] std::size_t count_one_view_searched(const PreparedDomain& domain, MatchOptions options,
                                                      const RuleTables& tables) {
    return count_one_view<false>(domain, options, tables);
}
[[gnu::noinline]] SuffixCounts count_both_views_searched(const PreparedDomain& domain, const RuleTables& tables) {
    return count_both_views<false>(domain, tables);
}

}  // namespace

std::size_t suffix_label_count(const PreparedDomain& domain, MatchOptions options,
                               const RuleTables& tables) {
    if (takes_index(domain, tables)) [[likely]] return count_one_view<true>(domain, options, tables);
    return count_one_view_searched(domain, options, tables);
}

SuffixCounts suffix_label_counts(const PreparedDomain& domain, const RuleTables& tables) {
    if (takes_index(domain, tables)) [[likely]] return count_both_views<true>(domain, tables);
    return count_both_views_searched(domain, tables);
}

}  // namespace pslookup
