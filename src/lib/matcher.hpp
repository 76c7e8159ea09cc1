// The suffix matcher: how many trailing labels of a prepared domain form its
// public suffix under a set of rule tables.
#pragma once

#include <cstddef>

#include "prepare.hpp"
#include "rule_tables.hpp"

namespace pslookup {

// Returns n, the number of rightmost labels of `domain` that form its public
// suffix (0 <= n <= label_count): the deepest rule on the walk wins; when no rule
// applies, n is 1 with `accept_unknown` and 0 without.  With `icann_only` only the
// ICANN section's rules count.  Allocates nothing; faults on inconsistent tables.
std::size_t suffix_label_count(const PreparedDomain& domain, bool accept_unknown,
                               bool icann_only,
                               const RuleTables& tables = compiled_rule_tables());

}  // namespace pslookup
