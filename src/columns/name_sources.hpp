// The name sources: the rows of a column as the engine reads them, from an Arrow
// string, large string or string view column, or from a list of names read by
// the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "column_buffer.hpp"

namespace pslookup::columns {

// One name of a list: its text, or null, or unreadable (a str with no UTF-8
// form, which gets the negative answer, and no host).
struct NameSlot {
    enum class State : std::uint8_t { name, null, unreadable };
    std::string_view text;
    State state = State::name;
};

// An Arrow string or large string column: `offsets` already moved to the first row.
template <class Offset>
struct OffsetNames {
    const char* data;
    const Offset* offsets;
    const void* validity;  // null: no nulls
    std::int64_t validity_offset;

    bool is_null(std::int64_t row) const noexcept {
        return validity != nullptr && !bit_at(validity, validity_offset + row);
    }
    std::string_view name(std::int64_t row) const noexcept {
        const Offset start = offsets[row];
        return {data + start, static_cast<std::size_t>(offsets[row + 1] - start)};
    }
    std::size_t bytes(std::int64_t begin, std::int64_t end) const noexcept {
        return static_cast<std::size_t>(offsets[end] - offsets[begin]);
    }
};

// An Arrow string view column: 16-byte views, already moved to the first row.
struct ViewNames {
    const unsigned char* views;
    const char* const* data_buffers;
    const void* validity;
    std::int64_t validity_offset;

    bool is_null(std::int64_t row) const noexcept {
        return validity != nullptr && !bit_at(validity, validity_offset + row);
    }
    std::string_view name(std::int64_t row) const noexcept {
        const unsigned char* view = views + 16 * row;
        std::int32_t length;
        std::memcpy(&length, view, sizeof length);
        if (length <= 12) return {reinterpret_cast<const char*>(view + 4), static_cast<std::size_t>(length)};
        std::int32_t buffer_index;
        std::int32_t offset;
        std::memcpy(&buffer_index, view + 8, sizeof buffer_index);
        std::memcpy(&offset, view + 12, sizeof offset);
        return {data_buffers[buffer_index] + offset, static_cast<std::size_t>(length)};
    }
    std::size_t bytes(std::int64_t begin, std::int64_t end) const noexcept {
        return static_cast<std::size_t>(end - begin) * 16;
    }
};

// A list of names read by the caller.
struct SlotNames {
    const NameSlot* slots;

    bool is_null(std::int64_t row) const noexcept { return slots[row].state == NameSlot::State::null; }
    std::string_view name(std::int64_t row) const noexcept { return slots[row].text; }
    bool unreadable(std::int64_t row) const noexcept {
        return slots[row].state == NameSlot::State::unreadable;
    }
    std::size_t bytes(std::int64_t begin, std::int64_t end) const noexcept {
        std::size_t total = 0;
        for (std::int64_t row = begin; row < end; ++row) total += slots[row].text.size();
        return total;
    }
};

}  // namespace pslookup::columns
