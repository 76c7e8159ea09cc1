// The compiled rule tables: the Public Suffix List as a tree of labels read from
// the right, held in three constant tables that refer to each other by index and
// to the label pool by byte offset.
//
//   LIST_NODES   RuleNode per name that carries a rule or lies on the way to one;
//                node 0 is the root, nodes are numbered breadth-first with the
//                children of each node in ascending label order.
//   LIST_EDGES   RuleEdge per non-root node (edge k leads to node k + 1); the edges
//                of node n are first_edge .. first_edge + edge_count - 1.
//   LIST_LABELS  every distinct label once, UTF-8, concatenated without separator.
//
// Readers go through RuleTables, whose accessors check every index and offset
// they follow: a table that breaks its invariants ends the call in an internal
// fault instead of a read out of bounds.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "internal_fault.hpp"
#include "label_key.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pslookup {

struct RuleNode {
    std::uint32_t first_edge;  // index in LIST_EDGES of the first child edge
    std::uint16_t edge_count;  // number of child edges, 0 for a leaf
    std::uint8_t flags;        // rule bits, below
};

struct RuleEdge {
    std::uint32_t label_start;  // byte offset in LIST_LABELS where the label begins
    std::uint32_t label_end;    // byte offset just past the label's last byte
    std::int32_t child;         // index in LIST_NODES of the node this edge leads to
};

// Rule bits.  The low three bits describe the rules of both sections together;
// the same bits shifted left by ICANN_SHIFT repeat them for the ICANN section.
inline constexpr std::uint8_t FLAG_SUFFIX = 0x01;     // plain rule N
inline constexpr std::uint8_t FLAG_WILDCARD = 0x02;   // wildcard rule *.N
inline constexpr std::uint8_t FLAG_EXCEPTION = 0x04;  // exception rule !N
inline constexpr unsigned ICANN_SHIFT = 3;

// The edge index, a hash table over (node, label key) that finds a node's edge
// with one probe where a search would take several.  Bucket b holds the edges
// whose hash, edge_index_bucket(edge_index_hash(parent, key), bucket count),
// is b, or an earlier bucket that was full; each bucket is one cache line.
inline constexpr std::size_t EDGE_INDEX_SLOTS = 5;
inline constexpr std::uint32_t EDGE_INDEX_EMPTY = 0xFFFF'FFFF;

struct alignas(64) EdgeIndexBucket {
    std::uint64_t keys[EDGE_INDEX_SLOTS];   // label_key() of each slot's edge
    std::uint32_t edges[EDGE_INDEX_SLOTS];  // edge numbers from the first slot on, then EDGE_INDEX_EMPTY
    std::uint32_t unused;
};
static_assert(sizeof(EdgeIndexBucket) == 64);

// The generator computes the same numbers; the constructor below looks every
// edge up through the index before it uses it, so a difference only leaves the
// index unused.
constexpr std::uint64_t edge_index_hash(std::uint32_t node, LabelKey key) noexcept {
    std::uint64_t mixed = key ^ (std::uint64_t{node} * 0x9E37'79B9'7F4A'7C15ULL);
    mixed ^= mixed >> 32;
    mixed *= 0xD6E8'FEB8'6659'FD93ULL;
    return mixed ^ (mixed >> 32);
}
constexpr std::size_t edge_index_bucket(std::uint64_t hash, std::size_t bucket_count) noexcept {
    return static_cast<std::size_t>(((hash & 0xFFFF'FFFFU) * bucket_count) >> 32);
}

// A checked, read-only view of one set of rule tables.
class RuleTables {
public:
    struct EdgeRange {
        std::uint32_t first;
        std::uint32_t count;
    };

    // `edge_keys`, when given, holds label_key() of every edge's label; the search
    // among a node's edges then compares those keys without reading the pool, and
    // the root's edges get an index by first byte.  Both the check of every edge
    // (verified()) and the index are made here, at run time: for the compiled list
    // once, at its first use.  Their cost grows with the list, never with what a
    // compiler allows a constant evaluation to spend.
    //
    // `edge_index`, when given with the keys, is used once every edge of every
    // node has been found through it (indexed()).
    RuleTables(std::span<const RuleNode> nodes, std::span<const RuleEdge> edges, std::string_view labels,
               std::span<const LabelKey> edge_keys = {},
               std::span<const EdgeIndexBucket> edge_index = {}) noexcept;

    constexpr std::size_t node_total() const noexcept { return nodes_.size(); }
    constexpr std::size_t edge_total() const noexcept { return edges_.size(); }
    constexpr std::string_view labels() const noexcept { return labels_; }
    constexpr std::span<const LabelKey> edge_keys() const noexcept { return edge_keys_; }
    constexpr std::span<const EdgeIndexBucket> edge_index() const noexcept { return edge_index_; }

    // Node 0; faults when the node table is empty.
    std::uint32_t root() const {
        if (nodes_.empty()) [[unlikely]] raise_internal_fault("rule table has no root node");
        return 0;
    }

    // The child edge range of `node`; faults unless it ends within LIST_EDGES.
    // `node` must come from root() or edge_child() (both are below node_total()).
    EdgeRange child_edges(std::uint32_t node) const;

    // The rule bits of `node` in the view of all rules, or of the ICANN section
    // alone when `icann_only` is set.
    std::uint8_t rule_bits(std::uint32_t node, bool icann_only) const noexcept {
        const std::uint8_t flags = nodes_[node].flags;
        return icann_only ? static_cast<std::uint8_t>(flags >> ICANN_SHIFT) : flags;
    }

    // The label of `edge` (below edge_total()); faults unless its range is ordered,
    // ends within LIST_LABELS and starts and ends on UTF-8 character boundaries.
    std::string_view edge_label(std::uint32_t edge) const;

    // The node that `edge` leads to, or nothing for a negative child; faults when
    // the child is not below node_total().
    std::optional<std::uint32_t> edge_child(std::uint32_t edge) const {
        const std::int32_t child = edges_[edge].child;
        if (child < 0) return std::nullopt;
        if (static_cast<std::uint32_t>(child) >= nodes_.size()) [[unlikely]] {
            raise_internal_fault("rule edge's child is outside the node table");
        }
        return static_cast<std::uint32_t>(child);
    }

    // Whether every edge's label range passed its check, and its key (where there
    // is a key table) was found equal to its label's, when the tables were taken
    // in.  The search then neither checks
    // the ranges it probes again nor reads more than the key table to probe.
    constexpr bool verified() const noexcept { return verified_; }

    // Whether the edge index found every edge when the tables were taken in; a
    // search then probes the index instead.
    constexpr bool indexed() const noexcept { return index_probe_limit_ != 0; }

    // The edge below `node` whose label equals `label` byte for byte, or nothing.
    // Indexed tables: a leaf needs no look, a node of one edge one key, a wider
    // node one bucket of the index (more only where buckets ran full).  Others: a
    // binary search over the node's edge range, whose number of comparisons
    // depends only on edge_count (one for a single child, 12 for 2048 children).
    std::optional<std::uint32_t> find_edge(std::uint32_t node, std::string_view label) const;

    // The same, with `query_key` equal to label_key(label), which the matcher
    // makes from its own buffer.
    std::optional<std::uint32_t> find_edge(std::uint32_t node, std::string_view label,
                                           LabelKey query_key) const {
        if (index_probe_limit_ != 0) [[likely]] {
            // Indexed tables had every node's edge range checked when taken in.
            const RuleNode& record = nodes_[node];
            if (record.edge_count <= NARROW_NODE) {
                // A leaf has nothing to find, and one key is compared sooner than hashed.
                for (std::uint32_t edge = record.first_edge; edge < record.first_edge + record.edge_count; ++edge) {
                    if (edge_keys_[edge] == query_key && tail_equal(edges_[edge], label)) return edge;
                }
                return std::nullopt;
            }
            return find_indexed(node, {record.first_edge, record.edge_count}, label, query_key,
                                index_probe_limit_);
        }
        return search_edges(node, label, query_key);
    }

private:
    // Faults unless the label range of `record` is ordered, ends within
    // LIST_LABELS and starts and ends on UTF-8 character boundaries.
    void check_label_range(const RuleEdge& record) const {
        if (!label_range_ok(record)) [[unlikely]] {
            raise_internal_fault("rule edge's label range is outside the label pool");
        }
    }
    // The same test as a value; reads the pool only inside it.
    constexpr bool label_range_ok(const RuleEdge& record) const noexcept {
        const std::size_t pool_size = labels_.size();
        const auto is_boundary = [&](std::uint32_t offset) {
            return offset == 0 || offset >= pool_size ||
                   (static_cast<unsigned char>(labels_[offset]) & 0xC0U) != 0x80U;
        };
        return record.label_start <= record.label_end && record.label_end <= pool_size &&
               is_boundary(record.label_start) && is_boundary(record.label_end);
    }

    // Every edge's label range checked once, when the tables are taken in, and
    // its key compared with its label.  The tables never change, so a range that
    // passed once passes at every probe; tables with a bad range or key keep the
    // check at every probe, so that only the walks that reach the bad edge fault.
    bool all_edges_ok() const noexcept;

    // find_edge() for tables without a usable index: a search over the node's
    // edges.
    std::optional<std::uint32_t> search_edges(std::uint32_t node, std::string_view label,
                                              LabelKey query_key) const;

    // Nodes with at most this many edges are searched by comparing their keys in
    // turn, wider ones through the index (callgrind over the benchmark corpus:
    // 1 needs the fewest instructions and mispredicted branches of 0 to 8).
    static constexpr std::uint32_t NARROW_NODE = 1;

    // The search over `range` of verified, keyed tables.
    std::optional<std::uint32_t> search_verified(EdgeRange range, std::string_view label,
                                                 LabelKey query_key) const noexcept;

    // The label of `record`, whose range has passed its check.
    constexpr std::string_view label_at(const RuleEdge& record) const noexcept {
        return {labels_.data() + record.label_start, record.label_end - record.label_start};
    }

    // `edge` (the search's last base) when its label equals `label`, or nothing.
    std::optional<std::uint32_t> edge_if_equal(std::uint32_t edge, std::string_view label,
                                               LabelKey query_key) const;

    // The root has by far the most children (the generated source's header gives
    // the figure as its widest node), and its search comes first in every lookup.
    // root_first_[b] is the first root edge whose key's first byte is b or more
    // (root_first_[256] the end of the root's range), so the root edges whose
    // labels begin with byte b are root_first_[b] .. root_first_[b + 1] - 1, and
    // the search runs over those alone.  Made only for verified tables (keys equal to their labels') whose
    // root range lies inside the edge table.
    void index_root() noexcept;

    // Looks every edge up through the index; sets index_probe_limit_ to the most
    // buckets any of them needed, or leaves it 0 when one was not found.
    void check_edge_index() noexcept;

    // The edge in `range` (node's checked range) whose label equals `label`,
    // through the index, probing at most `limit` buckets.  Only edges inside the
    // range are taken, so whatever the index holds, every record read is inside
    // the tables.
    std::optional<std::uint32_t> find_indexed(std::uint32_t node, EdgeRange range, std::string_view label,
                                              LabelKey query_key, std::size_t limit) const noexcept {
        std::size_t bucket = edge_index_bucket(edge_index_hash(node, query_key), edge_index_.size());
        for (std::size_t probes = 0; probes < limit; ++probes) {
            const EdgeIndexBucket& slots = edge_index_[bucket];
            // An empty slot has key 0, which only the empty label has.
            unsigned matches = matching_slots(slots, query_key);
            while (matches != 0) {
                const auto slot = static_cast<std::size_t>(std::countr_zero(matches)) / SLOT_BITS;
                matches &= matches - 1;
                const std::uint32_t edge = slots.edges[slot];
                if (edge - range.first < range.count && tail_equal(edges_[edge], label)) return edge;
            }
            // A bucket with room holds every edge whose hash led to it.
            if (slots.edges[EDGE_INDEX_SLOTS - 1] == EDGE_INDEX_EMPTY) return std::nullopt;
            bucket = bucket + 1 == edge_index_.size() ? 0 : bucket + 1;
        }
        return std::nullopt;
    }

#if defined(__SSE2__)
    // Bit SLOT_BITS * i set for each slot i of `slots` whose key is `query_key`,
    // found without a branch: SSE2 compares 32-bit halves, so a key is equal
    // where both of its halves are.
    static constexpr unsigned SLOT_BITS = 2;
    static unsigned matching_slots(const EdgeIndexBucket& slots, LabelKey query_key) noexcept {
        static_assert(offsetof(EdgeIndexBucket, keys) == 0 && EDGE_INDEX_SLOTS == 5);
        const __m128i query = _mm_set1_epi64x(static_cast<long long>(query_key));
        const auto halves = [&](std::size_t slot) {
            const __m128i keys = _mm_load_si128(reinterpret_cast<const __m128i*>(&slots.keys[slot]));
            return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(keys, query))));
        };
        // The third load's upper half is the first two edge numbers: its bits
        // 2 and 3 are dropped.
        const unsigned equal = halves(0) | (halves(2) << 4) | ((halves(4) & 0x3U) << 8);
        return equal & (equal >> 1) & 0x155U;
    }
#else
    // Bit i set for each slot i of `slots` whose key is `query_key`, found
    // without a branch.
    static constexpr unsigned SLOT_BITS = 1;
    static unsigned matching_slots(const EdgeIndexBucket& slots, LabelKey query_key) noexcept {
        unsigned matches = 0;
        for (std::size_t slot = 0; slot < EDGE_INDEX_SLOTS; ++slot) {
            matches |= static_cast<unsigned>(slots.keys[slot] == query_key) << slot;
        }
        return matches;
    }
#endif

    // Whether the label of `record` (a checked range) equals `label`, given that
    // their keys are equal: the same length, and the same bytes past the key's.
    bool tail_equal(const RuleEdge& record, std::string_view label) const noexcept {
        const std::size_t size = record.label_end - record.label_start;
        return size == label.size() &&
               (size <= LABEL_KEY_BYTES || std::memcmp(labels_.data() + record.label_start + LABEL_KEY_BYTES,
                                                       label.data() + LABEL_KEY_BYTES,
                                                       size - LABEL_KEY_BYTES) == 0);
    }

    std::span<const RuleNode> nodes_;
    std::span<const RuleEdge> edges_;
    std::string_view labels_;
    std::span<const LabelKey> edge_keys_;
    std::span<const EdgeIndexBucket> edge_index_;
    std::size_t index_probe_limit_ = 0;
    std::array<std::uint32_t, 257> root_first_{};
    bool root_indexed_ = false;
    bool verified_ = false;
};

// The tables generated from the list copy chosen at build time, and that copy's
// identification: 64 lower-case hexadecimal digits.
const RuleTables& compiled_rule_tables() noexcept;
std::string_view list_checksum() noexcept;

}  // namespace pslookup
