// The questions over lines of text, a name per line, answered as lines.
#pragma once

#include <string_view>

#include "column_buffer.hpp"
#include "column_query.hpp"

namespace pslookup::columns {

// Answers each line of `text`, a name per line (LF or CR LF ends a line; a last
// line without one counts), as one line of text: the answer, an empty line for
// no answer, "true" or "false" for the predicates, the parts separated by tabs;
// for nameparts its four fields separated by tabs, each empty where it is None;
// for urlhost the host, a tab and whether it is an address ("true" or "false"),
// or an empty line where there is no host.
Buffer answer_lines(const ColumnQuery& query, std::string_view text, unsigned threads);

}  // namespace pslookup::columns
