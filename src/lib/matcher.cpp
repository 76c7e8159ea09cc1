/*
 * Counts suffix labels by the searching walk, which needs neither known dots nor padded text.
 */
#include "matcher.hpp"

namespace pslookup {

std::size_t suffix_label_count_searched(const PreparedDomain& domain, MatchOptions options,
                                        const RuleTables& tables) {
    return label_walk::count_one_view<false>(domain, options, tables);
}

SuffixCounts suffix_label_counts_searched(const PreparedDomain& domain, const RuleTables& tables) {
    // A view in which no rule applied gives 0 here, never accept_unknown's 1.
    return label_walk::count_both_views<false>(domain, tables);
}

}  // namespace pslookup
