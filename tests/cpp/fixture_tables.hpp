// The rule tables that the build generates for the tests from the small lists
// under tests/fixtures (CMakeLists.txt renames the generated source's
// compiled_rule_tables() to <list>_rule_tables()).
#pragma once

#include "rule_tables.hpp"

namespace pslookup {

// tests/fixtures/worked_example.dat:
//   ICANN    aa, bb.aa, *.cc, !dd.cc, hh.gg
//   PRIVATE  ee.bb.aa, *.ff.aa
const RuleTables& worked_example_rule_tables() noexcept;

}  // namespace pslookup
