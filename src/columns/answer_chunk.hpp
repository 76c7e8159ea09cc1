// The answers to one column, laid out as Arrow arrays: what the engine fills
// and the layers above export or turn into objects.
#pragma once

#include <cstdint>
#include <vector>

#include "column_buffer.hpp"
#include "column_query.hpp"

namespace pslookup::columns {

// The answers to one column (one chunk of a stream), laid out as Arrow arrays.
struct AnswerChunk {
    AnswerType type;
    std::int64_t length = 0;
    std::int64_t null_count = 0;
    Buffer validity;  // one bit per row, set for an answer
    Buffer values;    // text and parts: length + 1 offsets; boolean: one bit per row
    Buffer data;      // text: the answers' bytes, one after the other
    // parts: the list's text column (every part of every row, in order).
    std::int64_t part_count = 0;
    Buffer part_offsets;
    Buffer part_data;
    // A struct kind: one text or boolean column of `length` rows per field, in
    // the order of answer_fields; null in every field where the row is null.
    std::vector<AnswerChunk> fields;
};

}  // namespace pslookup::columns
