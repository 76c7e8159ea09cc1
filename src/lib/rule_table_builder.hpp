// The rule table builder: the text of a Public Suffix List copy in, rule tables
// of the compiled-in format out (rule_tables.hpp), owned and checked by the same
// RuleTables constructor as the compiled list, or the first fault of the text
// with its line and reason.  The one builder of the tables: the build runs it
// through the table source program (src/table_source), which writes the tables
// it builds as the C++ source of the compiled-in list, and the extension module
// runs it on lists given at run time.  The list format, the table layout and
// every refusal are described at the top of src/table_source/main.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "rule_tables.hpp"

namespace pslookup {

// Field limits of RuleNode and RuleEdge: edge_count is unsigned 16-bit, child a
// signed 32-bit node index, label_start and label_end unsigned 32-bit offsets.
inline constexpr std::size_t MAX_EDGE_COUNT = 0xFFFF;
inline constexpr std::size_t MAX_NODE_COUNT = 0x7FFF'FFFF;
inline constexpr std::uint64_t MAX_LABEL_OFFSET = 0xFFFF'FFFF;

// The limits a build checks the tables against; lower ones let a test reach
// each refusal with a small list.
struct TableLimits {
    std::size_t edge_count = MAX_EDGE_COUNT;
    std::size_t node_count = MAX_NODE_COUNT;
    std::uint64_t label_offset = MAX_LABEL_OFFSET;
};

// What the builder cannot decide from the module's own data, given by the caller
// (the extension module passes the interpreter's; the table source program its
// own Unicode data's).
struct ListTextChecks {
    // Whether the UTF-8 `label` (well-formed, not all ASCII) is in Unicode
    // normalisation form C.  Unset: every label is taken to be.
    std::function<bool(std::string_view label)> normalized;
    // `text` (well-formed UTF-8) quoted in a message (the extension module: the repr of
    // a str).  Unset: quote_text() below.
    std::function<std::string(std::string_view text)> quoted;
    TableLimits limits;
};

// `text` quoted as Python's repr quotes a str: between single quotes (double
// ones where it holds a single quote and no double one), with backslash escapes
// for the backslash, the quote, tab, line feed, carriage return, other controls
// (C1 ones included), U+00AD and the Unicode spaces; every other character as it
// is, which is what repr does for all that is assigned in the interpreter's
// Unicode version.  `escaped`, where given, says instead which characters from
// U+0080 up are escaped (\xNN, \uNNNN or \UNNNNNNNN).
std::string quote_text(std::string_view text, const std::function<bool(char32_t)>& escaped = {});

// Why a list text was refused: the 1-based line at fault (none for the file as a
// whole) and the reason.
struct ListFault {
    std::optional<std::size_t> line;
    std::string reason;
};

// Tables built from a list text; they own their storage and never move, so that
// the RuleTables view over it stays valid for the object's life.
class BuiltRuleTables {
public:
    BuiltRuleTables(const BuiltRuleTables&) = delete;
    BuiltRuleTables& operator=(const BuiltRuleTables&) = delete;

    const RuleTables& tables() const noexcept { return *view_; }
    // Rule lines of the list text (a rule written twice counts twice).
    std::size_t rule_count() const noexcept { return rule_count_; }

    std::span<const RuleNode> nodes() const noexcept { return nodes_; }
    std::span<const RuleEdge> edges() const noexcept { return edges_; }
    std::string_view labels() const noexcept { return labels_; }
    std::span<const LabelKey> edge_keys() const noexcept { return edge_keys_; }
    std::span<const EdgeIndexBucket> edge_index() const noexcept { return edge_index_; }

private:
    BuiltRuleTables() = default;
    friend std::variant<std::unique_ptr<BuiltRuleTables>, ListFault> build_rule_tables(std::string_view,
                                                                                       const ListTextChecks&);

    std::vector<RuleNode> nodes_;
    std::vector<RuleEdge> edges_;
    std::string labels_;
    std::vector<LabelKey> edge_keys_;
    std::vector<EdgeIndexBucket> edge_index_;
    std::optional<RuleTables> view_;
    std::size_t rule_count_ = 0;
};

// The tables of the list text `list` (the file's bytes), or the first fault found
// in it.  Nothing half-built survives a fault.  Allocation failure throws
// std::bad_alloc.
std::variant<std::unique_ptr<BuiltRuleTables>, ListFault> build_rule_tables(std::string_view list,
                                                                           const ListTextChecks& checks = {});

}  // namespace pslookup
