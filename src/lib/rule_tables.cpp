#include "rule_tables.hpp"

#include <algorithm>
#include <cstring>

#include "internal_fault.hpp"

namespace pslookup {
namespace {

// An offset into UTF-8 text is a character boundary at either end of the text or
// where the byte there is not a continuation byte (0x80 to 0xBF).
bool is_char_boundary(std::string_view text, std::uint32_t offset) noexcept {
    if (offset == 0 || offset == text.size()) return true;
    return (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

// Three-way comparison of byte strings as unsigned bytes, then by length.
int compare_labels(std::string_view a, std::string_view b) noexcept {
    const std::size_t common = std::min(a.size(), b.size());
    if (common != 0) {
        if (const int order = std::memcmp(a.data(), b.data(), common); order != 0) return order;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

}  // namespace

std::uint32_t RuleTables::root() const {
    if (nodes_.empty()) raise_internal_fault("rule table has no root node");
    return 0;
}

RuleTables::EdgeRange RuleTables::child_edges(std::uint32_t node) const {
    const RuleNode& record = nodes_[node];
    // 64-bit sum: a corrupted first_edge near 2^32 must not wrap.
    if (std::uint64_t{record.first_edge} + record.edge_count > edges_.size()) {
        raise_internal_fault("rule node's edge range runs past the edge table");
    }
    return {record.first_edge, record.edge_count};
}

std::string_view RuleTables::edge_label(std::uint32_t edge) const {
    const RuleEdge& record = edges_[edge];
    if (record.label_start > record.label_end || record.label_end > labels_.size() ||
        !is_char_boundary(labels_, record.label_start) ||
        !is_char_boundary(labels_, record.label_end)) {
        raise_internal_fault("rule edge's label range is outside the label pool");
    }
    return labels_.substr(record.label_start, record.label_end - record.label_start);
}

std::optional<std::uint32_t> RuleTables::edge_child(std::uint32_t edge) const {
    const std::int32_t child = edges_[edge].child;
    if (child < 0) return std::nullopt;
    if (static_cast<std::uint32_t>(child) >= nodes_.size()) {
        raise_internal_fault("rule edge's child is outside the node table");
    }
    return static_cast<std::uint32_t>(child);
}

std::optional<std::uint32_t> RuleTables::find_edge(std::uint32_t node,
                                                   std::string_view label) const {
    const EdgeRange range = child_edges(node);
    if (range.count == 0) return std::nullopt;
    std::uint32_t base = range.first;
    std::uint32_t size = range.count;
    while (size > 1) {
        const std::uint32_t half = size / 2;
        const std::uint32_t mid = base + half;
        if (compare_labels(edge_label(mid), label) <= 0) base = mid;
        size -= half;
    }
    if (compare_labels(edge_label(base), label) == 0) return base;
    return std::nullopt;
}

}  // namespace pslookup
