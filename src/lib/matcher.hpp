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
