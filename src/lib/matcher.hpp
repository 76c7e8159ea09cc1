// The suffix matcher: how many trailing labels of a prepared domain form its
// public suffix under a set of rule tables.
#pragma once

#include <cstddef>

#include "prepare.hpp"
#include "rule_tables.hpp"

namespace pslookup {

// Which rules a match reads, and what it answers when none applies.
struct MatchOptions {
    bool accept_unknown = true;  // no rule applies: n is 1, else 0
    bool icann_only = false;     // only the ICANN section's rules count
};

// Returns n, the number of rightmost labels of `domain` that form its public
// suffix (0 <= n <= label_count): the deepest rule on the walk wins.  Allocates
// nothing; faults on inconsistent tables.
std::size_t suffix_label_count(const PreparedDomain& domain, MatchOptions options,
                               const RuleTables& tables = compiled_rule_tables());

}  // namespace pslookup

namespace pslookup {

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

// Walks `domain` once and reads every node on the way in both views, so that the
// two counts cost one walk.  Each count equals what suffix_label_count gives for
// its view when a rule applied.  Allocates nothing; faults on inconsistent tables.
SuffixCounts suffix_label_counts(const PreparedDomain& domain,
                                 const RuleTables& tables = compiled_rule_tables());

}  // namespace pslookup
