/*
 * Works out from a column's schema how its names are stored, and checks an array's structure
 * before its rows are read. Unsupported types throw a ColumnError of kind type, broken arrays one
 * of kind value. The results point into the array's own buffers and copy nothing, so the array
 * must outlive them. Their offsets or views are advanced to the first row, while the validity
 * bitmap is passed unmoved together with the array's offset.
 */
#include "arrow_checks.hpp"

#include <cstring>
#include <limits>
#include <string>

#include "column_query.hpp"

namespace pslookup::columns {

InputLayout input_layout(const ArrowSchema& schema) {
    // A string_view must not be built from a null pointer, so a missing format becomes an empty
    // one and ends in the error below.
    const std::string_view format = schema.format == nullptr ? std::string_view() : schema.format;
    // Tested before the format, which for a dictionary-encoded column describes the indices and
    // not the strings.
    if (schema.dictionary != nullptr) {
        throw ColumnError(ColumnError::Kind::type,
                          "names must be an Arrow string, large_string or string_view column, not a "
                          "dictionary-encoded one (decode it first, e.g. with .cast(pa.string()))");
    }
    if (format == "u") return InputLayout::string;
    if (format == "U") return InputLayout::large_string;
    if (format == "vu") return InputLayout::string_view;
    if (format == "n") return InputLayout::null;
    std::string message = "names must be an Arrow string, large_string or string_view column, not one of format '";
    message.append(format.substr(0, 64)).append("'");
    throw ColumnError(ColumnError::Kind::type, message);
}

[[noreturn]] void malformed(std::string_view what) {
    std::string message = "malformed Arrow array: ";
    message.append(what);
    throw ColumnError(ColumnError::Kind::value, message);
}

void check_common(const ArrowArray& array, std::int64_t minimum_buffers) {
    if (array.release == nullptr) malformed("it has been released");
    if (array.length < 0 || array.offset < 0) malformed("negative length or offset");
    // Subtracting from the maximum keeps the test itself from overflowing. The extra 1 leaves room
    // for the offset that follows the last row.
    if (array.length > std::numeric_limits<std::int64_t>::max() - array.offset - 1) {
        malformed("length and offset overflow");
    }
    if (array.n_buffers < minimum_buffers || (minimum_buffers != 0 && array.buffers == nullptr)) {
        malformed("too few buffers");
    }
    if (array.n_children != 0) malformed("a string array has no children");
    if (array.dictionary != nullptr) malformed("a string array has no dictionary");
    // Only a positive count needs the bitmap; a null_count of -1, which in Arrow means not
    // computed, passes.
    if (minimum_buffers != 0 && array.null_count > 0 && array.buffers[0] == nullptr) {
        malformed("nulls counted without a validity bitmap");
    }
}

template <class Offset>
OffsetNames<Offset> checked_offset_names(const ArrowArray& array) {
    check_common(array, 3);
    if (array.n_buffers != 3) malformed("a string array has 3 buffers");
    OffsetNames<Offset> names{static_cast<const char*>(array.buffers[2]),
                              static_cast<const Offset*>(array.buffers[1]), array.buffers[0], array.offset};
    // Returning here lets an empty column come without an offsets buffer.
    if (array.length == 0) return names;
    if (names.offsets == nullptr) malformed("no offsets buffer");
    names.offsets += array.offset;
    Offset previous = names.offsets[0];
    if (previous < 0) malformed("a negative offset");
    // Runs up to and including `length`, because n rows have n + 1 offsets. Offsets 0, 5, 2 fail
    // at the third one, and the error names row 1, which would end before it starts. Null rows are
    // held to this too.
    for (std::int64_t row = 1; row <= array.length; ++row) {
        const Offset next = names.offsets[row];
        if (next < previous) {
            malformed("offsets decrease at row " + std::to_string(array.offset + row - 1));
        }
        previous = next;
    }
    // The data buffer may be missing when the last offset is 0, since every string is then empty.
    if (names.data == nullptr && previous != 0) malformed("no data buffer");
    return names;
}

ViewNames checked_view_names(const ArrowArray& array) {
    check_common(array, 3);
    // Besides the data buffers there are three others: validity, views and, last, the sizes of the
    // data buffers. With 5 buffers, 2 hold data and the sizes are at index 4.
    const std::int64_t data_buffer_count = array.n_buffers - 3;
    const auto* sizes = static_cast<const std::int64_t*>(array.buffers[array.n_buffers - 1]);
    if (data_buffer_count > 0 && sizes == nullptr) malformed("no buffer sizes for a string view array");
    const char* const* data_buffers = reinterpret_cast<const char* const*>(array.buffers + 2);
    ViewNames names{static_cast<const unsigned char*>(array.buffers[1]), data_buffers, array.buffers[0],
                    array.offset};
    if (array.length == 0) return names;
    if (names.views == nullptr) malformed("no views buffer");
    names.views += 16 * array.offset;
    for (std::int64_t row = 0; row < array.length; ++row) {
        // The view of a null row is not examined, so its bytes may be anything.
        if (names.is_null(row)) continue;
        const unsigned char* view = names.views + 16 * row;
        std::int32_t length;
        std::memcpy(&length, view, sizeof length);
        if (length < 0) malformed("a negative view length at row " + std::to_string(array.offset + row));
        // A string of up to 12 bytes lies inside its 16-byte view and refers to no buffer. A
        // longer one keeps a buffer index at byte 8 and an offset at byte 12.
        if (length <= 12) continue;
        std::int32_t buffer_index;
        std::int32_t offset;
        std::memcpy(&buffer_index, view + 8, sizeof buffer_index);
        std::memcpy(&offset, view + 12, sizeof offset);
        // The index is checked before it is used on either array, and the sum is formed in 64 bits
        // so that two large 32-bit values cannot wrap. Offset 90 with length 20 in a buffer of 100
        // bytes gives 110 and is refused.
        if (buffer_index < 0 || buffer_index >= data_buffer_count || offset < 0 ||
            data_buffers[buffer_index] == nullptr ||
            static_cast<std::int64_t>(offset) + length > sizes[buffer_index]) {
            malformed("a view outside its buffers at row " + std::to_string(array.offset + row));
        }
    }
    return names;
}

// The template's body is visible only in this source file, so the two offset widths that other
// files can link to are instantiated here.
template OffsetNames<std::int32_t> checked_offset_names<std::int32_t>(const ArrowArray& array);
template OffsetNames<std::int64_t> checked_offset_names<std::int64_t>(const ArrowArray& array);

}  // namespace pslookup::columns
