#include "rule_tables.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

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

// The key of the pool label at [start, start + size): one eight-byte load where
// the pool has eight bytes from `start` on, which all but its last few labels do.
inline LabelKey pool_key(std::string_view pool, std::uint32_t start, std::uint32_t size) noexcept {
    if (pool.size() - start < LABEL_KEY_BYTES) return label_key(pool.substr(start, size));
    return label_key_in_room(pool.data() + start, size);
}

}  // namespace

RuleTables::RuleTables(std::span<const RuleNode> nodes, std::span<const RuleEdge> edges,
                       std::string_view labels, std::span<const LabelKey> edge_keys,
                       std::span<const EdgeIndexBucket> edge_index) noexcept
    : nodes_(nodes), edges_(edges), labels_(labels), edge_keys_(edge_keys), edge_index_(edge_index) {
    verified_ = all_edges_ok();
    index_root();
    check_edge_index();
}

void RuleTables::check_edge_index() noexcept {
    if (!verified_ || edge_index_.empty() || nodes_.empty() || nodes_.size() > IndexParent::NODE_LIMIT) return;
    for (const RuleNode& record : nodes_) {
        if (std::uint64_t{record.first_edge} + record.edge_count > edges_.size()) return;
    }
    // Every slot: filled from the first, and what a filled one says of its edge
    // is what the tables say.  A walk through the index then reads nothing else
    // but the checked label ranges of long labels.
    for (const EdgeIndexBucket& bucket : edge_index_) {
        bool empty_before = false;
        for (std::size_t slot = 0; slot < EDGE_INDEX_SLOTS; ++slot) {
            const std::uint32_t parent = bucket.parents[slot];
            const IndexTarget target{bucket.targets[slot]};
            if (parent == EDGE_INDEX_EMPTY) {
                if (bucket.key(slot) != 0 || target) return;
                empty_before = true;
                continue;
            }
            const std::uint32_t node = parent & (IndexParent::NODE_LIMIT - 1);
            if (empty_before || node >= nodes_.size() || target.child() == 0 || target.child() >= nodes_.size()) {
                return;
            }
            const std::uint32_t edge = target.child() - 1;
            const RuleNode& from = nodes_[node];
            const RuleNode& child = nodes_[target.child()];
            const RuleEdge& record = edges_[edge];
            const std::size_t size = record.label_end - record.label_start;
            // Only the last slot may carry the spill mark.
            const std::uint32_t spill = slot == EDGE_INDEX_SLOTS - 1 ? IndexTarget::SPILLED : 0;
            if (edge - from.first_edge >= from.edge_count || record.child != static_cast<std::int32_t>(edge + 1) ||
                bucket.key(slot) != edge_keys_[edge] || parent != IndexParent::pack(node, size) ||
                (target.word & ~spill) != IndexTarget::pack(target.child(), child.flags, child.edge_count != 0).word) {
                return;
            }
        }
    }
    // Every edge: found from its hash's bucket on.
    const std::size_t buckets = edge_index_.size();
    std::size_t most = 1;
    for (std::uint32_t node = 0; node < nodes_.size(); ++node) {
        const RuleNode& record = nodes_[node];
        for (std::uint32_t edge = record.first_edge; edge < record.first_edge + record.edge_count; ++edge) {
            const std::string_view label = label_at(edges_[edge]);
            if (probe_index(node, label, edge_keys_[edge], buckets).child() != edge + 1) return;
            // How many buckets from its hash's on it sits (found above, so within all).
            const auto holds_edge = [&](const EdgeIndexBucket& slots) {
                return std::any_of(std::begin(slots.targets), std::end(slots.targets),
                                   [&](std::uint32_t word) { return IndexTarget{word}.child() == edge + 1; });
            };
            std::size_t bucket = edge_index_bucket(edge_index_hash(node, edge_keys_[edge]), buckets);
            std::size_t probes = 1;
            while (!holds_edge(edge_index_[bucket])) {
                bucket = bucket + 1 == buckets ? 0 : bucket + 1;
                ++probes;
            }
            most = std::max(most, probes);
        }
    }
    index_probe_limit_ = most;
}

IndexTarget RuleTables::probe_on(std::size_t bucket, std::uint32_t parent, std::string_view label,
                                  LabelKey query_key, std::size_t limit) const noexcept {
    for (std::size_t probes = 0; probes < limit; ++probes) {
        const EdgeIndexBucket& slots = edge_index_[bucket];
        for (unsigned matches = matching_slots(slots, parent, query_key); matches != 0; matches &= matches - 1) {
            const IndexTarget target{slots.targets[std::countr_zero(matches)]};
            // Equal keys and lengths: a long label's bytes past the key decide.
            if (label.size() <= LABEL_KEY_BYTES || tail_equal(edges_[target.child() - 1], label)) return target;
        }
        if ((slots.targets[EDGE_INDEX_SLOTS - 1] & IndexTarget::SPILLED) == 0) return {};
        bucket = bucket + 1 == edge_index_.size() ? 0 : bucket + 1;
    }
    return {};
}

bool RuleTables::all_edges_ok() const noexcept {
    const bool keyed = edge_keys_.size() == edges_.size();
    for (std::size_t edge = 0; edge < edges_.size(); ++edge) {
        const RuleEdge& record = edges_[edge];
        if (!label_range_ok(record)) return false;
        if (keyed && edge_keys_[edge] != label_key(label_at(record))) return false;
    }
    return keyed;
}

void RuleTables::index_root() noexcept {
    if (nodes_.empty() || !verified_) return;
    const RuleNode& root = nodes_[0];
    const std::uint64_t end = std::uint64_t{root.first_edge} + root.edge_count;
    if (end > edges_.size()) return;
    std::uint32_t edge = root.first_edge;
    for (std::uint32_t byte = 0; byte <= 256; ++byte) {
        while (edge < end && (edge_keys_[edge] >> 56) < byte) ++edge;
        root_first_[byte] = edge;
    }
    root_indexed_ = true;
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
    return label_at(record);
}

std::optional<std::uint32_t> RuleTables::find_edge(std::uint32_t node,
                                                   std::string_view label) const {
    return find_edge(node, label, label_key(label));
}

std::optional<std::uint32_t> RuleTables::search_edges(std::uint32_t node, std::string_view label,
                                                      LabelKey query_key) const {
    EdgeRange range = child_edges(node);
    if (node == 0 && root_indexed_) {
        // Keys that differ in their first byte order their labels by it, so an
        // equal label can only be among the root edges with the query's first byte.
        const auto first_byte = static_cast<std::size_t>(query_key >> 56);
        range = {root_first_[first_byte], root_first_[first_byte + 1] - root_first_[first_byte]};
    }
    if (range.count == 0) return std::nullopt;
    std::uint32_t base = range.first;
    std::uint32_t size = range.count;
    if (verified_) return search_verified(range, label, query_key);
    // Otherwise the label range of every probed edge is checked before the edge
    // is compared, and keys are read from the pool: a key table that did not
    // match its labels decides nothing.
    while (size > 1) {
        const std::uint32_t half = size / 2;
        const std::uint32_t mid = base + half;
        const RuleEdge& record = edges_[mid];
        check_label_range(record);
        const std::string_view probed = label_at(record);
        const LabelKey key =
            pool_key(labels_, record.label_start, static_cast<std::uint32_t>(probed.size()));
        bool at_or_before = key < query_key;
        if (key == query_key) [[unlikely]] at_or_before = compare_labels(probed, label) <= 0;
        if (at_or_before) base = mid;
        size -= half;
    }
    return edge_if_equal(base, label, query_key);
}

std::optional<std::uint32_t> RuleTables::search_verified(EdgeRange range, std::string_view label,
                                                         LabelKey query_key) const noexcept {
    // Every probe reads one key inside the node's checked range: its one load is
    // all that a search step waits for, and the step needs no branch.  The search
    // ends at the last edge whose key is at or before the query's.  Keys are
    // exact for the tables (checked when they were taken in) and ascend with the
    // labels, so an equal label, if any, has the query's key and is in the run of
    // equal keys that ends there; labels that share a key share their first eight
    // bytes, which is rare among siblings.
    std::uint32_t base = range.first;
    std::uint32_t size = range.count;
    while (size > 1) {
        const std::uint32_t half = size / 2;
        const std::uint32_t mid = base + half;
        base = edge_keys_[mid] <= query_key ? mid : base;
        size -= half;
    }
    // Edge k leads to node k + 1 in tables that keep their invariants: start
    // loading that node now, while the edge's own record is still on its way.
    // Only a hint; the walk reads the child from the record as always.
    if (base + 1 < nodes_.size()) __builtin_prefetch(&nodes_[base + 1]);
    for (std::uint32_t edge = base; edge_keys_[edge] == query_key; --edge) {
        const RuleEdge& record = edges_[edge];
        if (tail_equal(record, label)) return edge;
        if (edge == range.first) break;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> RuleTables::edge_if_equal(std::uint32_t edge, std::string_view label,
                                                       LabelKey query_key) const {
    const std::string_view found = edge_label(edge);
    // Labels with different keys differ; most searches that find nothing end here.
    // The pool decides, never the key table alone.
    if (pool_key(labels_, edges_[edge].label_start, static_cast<std::uint32_t>(found.size())) !=
        query_key) {
        return std::nullopt;
    }
    if (compare_labels(found, label) == 0) return edge;
    return std::nullopt;
}

}  // namespace pslookup
