// Unicode case data of domain preparation: the full lower-case mapping of
// default case conversion and the Cased and Case_Ignorable properties, read from
// the two-stage tables that generator/case_tables.py emits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pslookup::unicode_case {

#include "unicode_case.inc"

namespace detail {

// Whether every index stored in the tables stays inside the array it indexes;
// checked once at compile time so that the lookups below need no runtime check
// beyond the code point limit.
constexpr bool tables_are_consistent() noexcept {
    constexpr std::size_t block_size = std::size_t{1} << CASE_BLOCK_SHIFT;
    constexpr std::size_t record_total = sizeof CASE_RECORDS / sizeof CASE_RECORDS[0];
    constexpr std::size_t stored_blocks = sizeof CASE_RECORD_INDEX / sizeof CASE_RECORD_INDEX[0] / block_size;
    if (CASE_BLOCK_MASK != block_size - 1 || CASE_CODE_POINT_LIMIT % block_size != 0) return false;
    if (sizeof CASE_BLOCK_INDEX / sizeof CASE_BLOCK_INDEX[0] != CASE_CODE_POINT_LIMIT / block_size) return false;
    if (CASE_RECORDS[0].lower_delta != 0 || CASE_RECORDS[0].flags != 0) return false;
    for (const auto block : CASE_BLOCK_INDEX) {
        if (block >= stored_blocks) return false;
    }
    for (const auto record : CASE_RECORD_INDEX) {
        if (record >= record_total) return false;
    }
    return true;
}

static_assert(tables_are_consistent(), "unicode_case.inc holds an index out of range");

}  // namespace detail

// The record of `code_point`.  Values at or past CASE_CODE_POINT_LIMIT, including
// those beyond U+10FFFF, get record 0: maps to itself, neither Cased nor
// Case_Ignorable.  Two dependent loads from about 29 KiB of tables.
inline const CaseRecord& case_record(char32_t code_point) noexcept {
    if (code_point >= CASE_CODE_POINT_LIMIT) return CASE_RECORDS[0];
    const std::size_t block = CASE_BLOCK_INDEX[code_point >> CASE_BLOCK_SHIFT];
    return CASE_RECORDS[CASE_RECORD_INDEX[(block << CASE_BLOCK_SHIFT) | (code_point & CASE_BLOCK_MASK)]];
}

// The first (for all but U+0130, the only) character of the lower case of
// `code_point` (a code point below 0x110000) under `record`, before the
// Final_Sigma rule: U+03A3 gives U+03C3 here.
inline char32_t lower_first(char32_t code_point, const CaseRecord& record) noexcept {
    return static_cast<char32_t>(static_cast<std::int32_t>(code_point) + record.lower_delta);
}

}  // namespace pslookup::unicode_case
