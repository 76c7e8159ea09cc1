// The suffix matcher: how many trailing labels of a prepared domain form its
// public suffix under a set of rule tables.
#pragma once

#include <cstddef>

#include "label_walk.hpp"
#include "prepare.hpp"
#include "rule_tables.hpp"

namespace pslookup {

// Which rules a match reads, and what it answers when none applies.
struct MatchOptions {
    bool accept_unknown = true;  // no rule applies: n is 1, else 0
    bool icann_only = false;     // only the ICANN section's rules count
};

// The outcome of one walk read in both views at once: the label count of the
// public suffix that the rules of all sections give, and the one that the ICANN
// section alone gives, each with whether some rule of that view applied (a count
// of a view in which no rule applied is 0; the caller applies accept_unknown).
struct SuffixCounts {
    std::size_t all = 0;
    std::size_t icann = 0;
    bool all_found = false;
    bool icann_found = false;
};

namespace label_walk {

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

}  // namespace label_walk

// suffix_label_count() and suffix_label_counts() for a domain or tables that the
// usual walk does not take (label_walk::takes_index): out of line, so that
// nothing of that walk takes the usual one's registers or stack.
std::size_t suffix_label_count_searched(const PreparedDomain& domain, MatchOptions options,
                                        const RuleTables& tables);
SuffixCounts suffix_label_counts_searched(const PreparedDomain& domain, const RuleTables& tables);

// Returns n, the number of rightmost labels of `domain` that form its public
// suffix (0 <= n <= label_count): the deepest rule on the walk wins.  Allocates
// nothing; faults on inconsistent tables.
inline std::size_t suffix_label_count(const PreparedDomain& domain, MatchOptions options,
                                      const RuleTables& tables = compiled_rule_tables()) {
    if (label_walk::takes_index(domain, tables)) [[likely]] {
        return label_walk::count_one_view<true>(domain, options, tables);
    }
    return suffix_label_count_searched(domain, options, tables);
}

// Walks `domain` once and reads every node on the way in both views, so that the
// two counts cost one walk.  Each count equals what suffix_label_count gives for
// its view when a rule applied.  Allocates nothing; faults on inconsistent tables.
inline SuffixCounts suffix_label_counts(const PreparedDomain& domain,
                                        const RuleTables& tables = compiled_rule_tables()) {
    if (label_walk::takes_index(domain, tables)) [[likely]] return label_walk::count_both_views<true>(domain, tables);
    return suffix_label_counts_searched(domain, tables);
}

}  // namespace pslookup
