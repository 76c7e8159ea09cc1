// The six questions over a whole column of names, with no Python in it: Arrow
// string columns in, Arrow columns out; a list of names (read from interpreter
// objects by the caller) in, one column out; and, in column_lines.hpp, lines of
// text in, lines out.
//
// Every name is answered by the core's own operations, so an answer is the one
// the per-name functions give.  A name that is not well-formed UTF-8 (which no
// str has) gets the negative answer.  A column is cut into contiguous row ranges,
// one per thread; each thread writes its rows' bits and offsets in place and its
// text into a buffer of its own, and the pieces are joined at the end, so the
// answers never depend on the thread count.
#pragma once

#include <cstdint>
#include <span>

#include "answer_chunk.hpp"
#include "arrow_c_data.hpp"
#include "column_query.hpp"
#include "name_sources.hpp"
#include "row_ranges.hpp"

namespace pslookup::columns {

// The answer type for an Arrow column of `schema`: the text width follows the
// input's offsets ("u" gives "u", "U" and "vu" give "U"); null ("n") gives null.
// Throws ColumnError (type) for any type but string, large_string, string_view
// and null.
AnswerType answer_type(Question question, const ArrowSchema& schema);

// Answers every row of `array`, a column of `schema`'s type, after checking its
// layout: buffer count, lengths and offsets, offsets that start at 0 or more and
// never decrease, views within their buffers (string_view arrays carry their data
// buffers' sizes).  String and large_string arrays carry no size for their data
// buffer, so their last offset is taken on trust: a producer whose offsets pass
// the end of its data is read past it.  Throws ColumnError (value) for a
// malformed array, ColumnError (overflow) when 32-bit offsets cannot hold the
// answers.
AnswerChunk answer_arrow(const ColumnQuery& query, const ArrowSchema& schema, const ArrowArray& array,
                         unsigned threads);

// Answers a list of names into a column of wide text, booleans or parts.
AnswerChunk answer_names(const ColumnQuery& query, std::span<const NameSlot> names, unsigned threads);

}  // namespace pslookup::columns
