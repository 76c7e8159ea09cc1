// The tables of a RuleList (pslookup._rule_lists, a list read at run time), for
// the other modules of the extension that answer from such a list: the columns.
#pragma once

#include <Python.h>

#include "rule_tables.hpp"

namespace pslookup::python {

// The tables of `object` when it is a RuleList (a PublicSuffixList included),
// else null.  Borrowed: valid while `object` lives, and never changed.
const RuleTables* rule_list_tables(PyObject* object) noexcept;

}  // namespace pslookup::python
