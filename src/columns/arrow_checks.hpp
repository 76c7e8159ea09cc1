// The checks of an Arrow column before its rows are read: its type, and the
// layout of its buffers, offsets and views.
#pragma once

#include <cstdint>
#include <string_view>

#include "arrow_c_data.hpp"
#include "name_sources.hpp"

namespace pslookup::columns {

// The input layouts that name columns come in.
enum class InputLayout { string, large_string, string_view, null };

// The layout of a column of `schema`.  Throws ColumnError (type) for any type but
// string, large_string, string_view and null, and for a dictionary-encoded one.
InputLayout input_layout(const ArrowSchema& schema);

// Throws ColumnError (value) for a malformed Arrow array, saying `what` is wrong.
[[noreturn]] void malformed(std::string_view what);

// Checks what every input array shares: not released, a length and offset that
// fit, at least `minimum_buffers` buffers, no children, no dictionary, and a
// validity bitmap where nulls are counted.
void check_common(const ArrowArray& array, std::int64_t minimum_buffers);

// The rows of a string (Offset std::int32_t) or large_string (std::int64_t)
// array, after checking its buffers and that its offsets start at 0 or more and
// never decrease.
template <class Offset>
OffsetNames<Offset> checked_offset_names(const ArrowArray& array);
extern template OffsetNames<std::int32_t> checked_offset_names<std::int32_t>(const ArrowArray& array);
extern template OffsetNames<std::int64_t> checked_offset_names<std::int64_t>(const ArrowArray& array);

// The rows of a string_view array, after checking that every view lies within
// its data buffers.
ViewNames checked_view_names(const ArrowArray& array);

}  // namespace pslookup::columns
