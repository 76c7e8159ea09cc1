#include "rule_tables.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "internal_fault.hpp"

namespace pslookup {
namespace {

// Three-way comparison of byte strings as unsigned bytes, then by length.
int compare_labels(std::string_view a, std::string_view b) noexcept {
    const std::size_t common = std::min(a.size(), b.size());
    if (common != 0) {
        if (const int order = std::memcmp(a.data(), b.data(), common); order != 0) return order;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

using LabelKey = std::uint64_t;
constexpr std::size_t KEY_BYTES = sizeof(LabelKey);

// KEY_MASK[n] keeps the first n bytes of a big-endian key.
constexpr std::array<LabelKey, KEY_BYTES + 1> KEY_MASK = [] {
    std::array<LabelKey, KEY_BYTES + 1> masks{};
    for (std::size_t kept = 1; kept <= KEY_BYTES; ++kept) {
        masks[kept] = ~LabelKey{0} << (8 * (KEY_BYTES - kept));
    }
    return masks;
}();

inline LabelKey big_endian_key(LabelKey loaded) noexcept {
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(loaded);
    return loaded;
}

// The key of the pool label at [start, start + size): one eight-byte load where
// the pool has eight bytes from `start` on, which all but its last few labels do.
inline LabelKey pool_key(std::string_view pool, std::uint32_t start, std::uint32_t size) noexcept {
    if (pool.size() - start < KEY_BYTES) return label_key(pool.substr(start, size));
    LabelKey loaded;
    std::memcpy(&loaded, pool.data() + start, KEY_BYTES);
    return big_endian_key(loaded) & KEY_MASK[std::min<std::size_t>(size, KEY_BYTES)];
}

}  // namespace

LabelKey label_key(std::string_view label) noexcept {
    LabelKey key = 0;
    const std::size_t kept = std::min(label.size(), KEY_BYTES);
    for (std::size_t i = 0; i < kept; ++i) {
        key |= LabelKey{static_cast<unsigned char>(label[i])} << (8 * (KEY_BYTES - 1 - i));
    }
    return key;
}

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
    check_label_range(record);
    return {labels_.data() + record.label_start, record.label_end - record.label_start};
}

void RuleTables::check_label_range(const RuleEdge& record) const {
    const std::size_t pool_size = labels_.size();
    const auto is_boundary = [&](std::uint32_t offset) {
        return offset == 0 || offset == pool_size ||
               (static_cast<unsigned char>(labels_[offset]) & 0xC0) != 0x80;
    };
    if (record.label_start > record.label_end || record.label_end > pool_size ||
        !is_boundary(record.label_start) || !is_boundary(record.label_end)) [[unlikely]] {
        raise_internal_fault("rule edge's label range is outside the label pool");
    }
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
    // With a key table the key of a probed edge does not wait for its record and
    // the pool, so a search step costs one load on its critical path; the label
    // range of every probed edge is still checked before its key decides.
    if (edge_keys_.size() == edges_.size()) {
        return search_edges(range, label, [this](std::uint32_t edge, const RuleEdge&) {
            return edge_keys_[edge];
        });
    }
    return search_edges(range, label, [this](std::uint32_t, const RuleEdge& record) {
        return pool_key(labels_, record.label_start, record.label_end - record.label_start);
    });
}

template <class KeyOf>
std::optional<std::uint32_t> RuleTables::search_edges(EdgeRange range, std::string_view label,
                                                      KeyOf key_of) const {
    const LabelKey query_key = label_key(label);
    // Whether the label of `edge` sorts at or before the query label.  The label
    // range is checked before it is compared, as edge_label() does; most probes
    // then decide on the keys alone.
    const auto at_or_before = [&](std::uint32_t edge) {
        const RuleEdge& record = edges_[edge];
        check_label_range(record);
        const LabelKey key = key_of(edge, record);
        bool before = key < query_key;
        if (key == query_key) [[unlikely]] {
            const std::uint32_t length = record.label_end - record.label_start;
            before = compare_labels({labels_.data() + record.label_start, length}, label) <= 0;
        }
        return before;
    };
    std::uint32_t base = range.first;
    std::uint32_t size = range.count;
    while (size > 1) {
        const std::uint32_t half = size / 2;
        const std::uint32_t mid = base + half;
        if (at_or_before(mid)) base = mid;
        size -= half;
    }
    const std::string_view found = edge_label(base);
    // Labels with different keys differ; most searches that find nothing end here.
    // The pool decides here, never the key table alone.
    const auto found_size = static_cast<std::uint32_t>(found.size());
    if (pool_key(labels_, edges_[base].label_start, found_size) != query_key) return std::nullopt;
    if (compare_labels(found, label) == 0) return base;
    return std::nullopt;
}

}  // namespace pslookup
