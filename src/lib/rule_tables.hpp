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

// The edge index, a hash table over (node, label key) that takes a walk one
// label further with one probe of one cache line: each slot holds what the step
// needs, so that neither the edge nor the node tables are read on the way (but
// for the tail of a label longer than a key).  Bucket b holds the edges whose
// hash, edge_index_bucket(edge_index_hash(parent, key), bucket count), is b, or
// an earlier bucket that was full; slots are filled from the first.
inline constexpr std::size_t EDGE_INDEX_SLOTS = 4;
inline constexpr std::uint32_t EDGE_INDEX_EMPTY = 0xFFFF'FFFF;

struct alignas(64) EdgeIndexBucket {
    // label_key() of each slot's label in two halves, so that one comparison of
    // 32-bit lanes covers a half of every slot; 0 in an empty slot.
    std::uint32_t key_highs[EDGE_INDEX_SLOTS];
    std::uint32_t key_lows[EDGE_INDEX_SLOTS];
    std::uint32_t parents[EDGE_INDEX_SLOTS];  // IndexParent of each slot's edge; EDGE_INDEX_EMPTY in an empty slot
    std::uint32_t targets[EDGE_INDEX_SLOTS];  // the edge's child, packed (IndexTarget); 0 when empty

    constexpr LabelKey key(std::size_t slot) const noexcept {
        return LabelKey{key_highs[slot]} << 32 | key_lows[slot];
    }
};
static_assert(sizeof(EdgeIndexBucket) == 64);

// A slot's parent word: the node the edge leaves and its label's length, or
// LONG_LABEL when the label is longer than a key, so that one comparison of the
// key and this word finds a label of up to a key's length.  No parent word has
// the bits of EDGE_INDEX_EMPTY.
struct IndexParent {
    static constexpr unsigned NODE_BITS = 21;
    static constexpr std::uint32_t NODE_LIMIT = std::uint32_t{1} << NODE_BITS;  // nodes an index can name
    static constexpr std::uint32_t LONG_LABEL = 0xF;

    static constexpr std::uint32_t pack(std::uint32_t node, std::size_t label_size) noexcept {
        const std::uint32_t length = label_size > LABEL_KEY_BYTES ? LONG_LABEL : static_cast<std::uint32_t>(label_size);
        return node | (length << NODE_BITS);
    }
};

// A slot's target word: the child node the edge leads to (edge k leads to node
// k + 1, so the edge is child - 1), the child's rule bits and whether the child
// has edges of its own (is no leaf).  The generator packs the same bits; 0 is no
// target (no child is the root), and like a leaf it ends a walk.  The last slot's word also carries SPILLED, set when an edge whose hash
// leads to this bucket lies in a later one: a probe that finds nothing in a
// bucket without it is over.
struct IndexTarget {
    static constexpr unsigned CHILD_BITS = IndexParent::NODE_BITS;
    static constexpr std::uint32_t CHILD_LIMIT = IndexParent::NODE_LIMIT;
    static constexpr unsigned FLAGS_SHIFT = CHILD_BITS;
    static constexpr unsigned INNER_SHIFT = FLAGS_SHIFT + 6;
    static constexpr std::uint32_t SPILLED = std::uint32_t{1} << 31;

    std::uint32_t word = 0;

    static constexpr IndexTarget pack(std::uint32_t child, std::uint8_t flags, bool inner) noexcept {
        return {child | (std::uint32_t{flags} << FLAGS_SHIFT) | (std::uint32_t{inner} << INNER_SHIFT)};
    }
    constexpr explicit operator bool() const noexcept { return word != 0; }
    constexpr std::uint32_t child() const noexcept { return word & (CHILD_LIMIT - 1); }
    constexpr std::uint8_t flags() const noexcept { return static_cast<std::uint8_t>((word >> FLAGS_SHIFT) & 0x3FU); }
    // 1 where the child has edges, else 0 (no target too).
    constexpr unsigned inner() const noexcept { return (word >> INNER_SHIFT) & 1U; }
};

// The generator computes the same numbers; the constructor below checks every
// slot against the tables and looks every edge up through the index before it
// uses it, so a difference only leaves the index unused.
constexpr std::uint64_t edge_index_hash(std::uint32_t node, LabelKey key) noexcept {
    // One multiplication on the walk's path from one label to the next; its high
    // half, where every bit of the key and node counts, picks the bucket.
    return (key ^ node) * 0x9E37'79B9'7F4A'7C15ULL;
}
constexpr std::size_t edge_index_bucket(std::uint64_t hash, std::size_t bucket_count) noexcept {
    return static_cast<std::size_t>(((hash >> 32) * bucket_count) >> 32);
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
    constexpr std::span<const RuleNode> nodes() const noexcept { return nodes_; }
    constexpr std::span<const RuleEdge> edges() const noexcept { return edges_; }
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

    // Whether the edge index passed its check when the tables were taken in: every
    // slot agrees with the tables and every edge is found through it.  A walk then
    // takes each label by step() instead of find_edge().
    constexpr bool indexed() const noexcept { return index_probe_limit_ != 0; }

    // The edge below `node` whose label equals `label` byte for byte, or nothing:
    // a binary search over the node's edge range, whose number of comparisons
    // depends only on edge_count (one for a single child, 12 for 2048 children),
    // or the index where there is one.
    std::optional<std::uint32_t> find_edge(std::uint32_t node, std::string_view label) const;

    // The same, with `query_key` equal to label_key(label), which the matcher
    // makes from its own buffer.
    std::optional<std::uint32_t> find_edge(std::uint32_t node, std::string_view label,
                                           LabelKey query_key) const {
        if (indexed()) {
            const IndexTarget target = step(node, label, query_key);
            if (!target) return std::nullopt;
            return target.child() - 1;
        }
        return search_edges(node, label, query_key);
    }

    // For indexed() tables: the target of the edge below `node` (root() or a
    // target's child) whose label equals `label` (`query_key` its key), or no
    // target.  One bucket of the index, more only where buckets ran full; the
    // edge table only for a label longer than a key.
    IndexTarget step(std::uint32_t node, std::string_view label, LabelKey query_key) const noexcept {
        return probe_index(node, label, query_key, index_probe_limit_);
    }

private:
    // step(), probing at most `limit` buckets.  The first bucket in line, where
    // nearly every step ends, without a loop (a loop would be versioned on the
    // label's length, one more branch as hard to predict as the label); long
    // labels and further buckets out of line.
    IndexTarget probe_index(std::uint32_t node, std::string_view label, LabelKey query_key,
                            std::size_t limit) const noexcept {
        const std::uint32_t parent = IndexParent::pack(node, label.size());
        const std::size_t bucket = edge_index_bucket(edge_index_hash(node, query_key), edge_index_.size());
        const EdgeIndexBucket& slots = edge_index_[bucket];
        const unsigned matches = matching_slots(slots, parent, query_key);
        if (matches != 0) {
            // Key and length decide a label of up to a key's length.
            if (label.size() <= LABEL_KEY_BYTES) [[likely]] {
                return IndexTarget{slots.targets[std::countr_zero(matches)]};
            }
        } else if ((slots.targets[EDGE_INDEX_SLOTS - 1] & IndexTarget::SPILLED) == 0) {
            return {};
        }
        return probe_on(bucket, parent, label, query_key, limit);
    }

    // probe_index() from `bucket` on, for a long label or a bucket that spilled.
    IndexTarget probe_on(std::size_t bucket, std::uint32_t parent, std::string_view label, LabelKey query_key,
                         std::size_t limit) const noexcept;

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

    // Checks every slot of the index against the tables, then looks every edge up
    // through it; sets index_probe_limit_ to the most buckets any of them needed,
    // or leaves it 0 when a slot disagrees or an edge is not found.
    void check_edge_index() noexcept;

    // Bit i set for each slot i of `slots` whose key is `query_key` and whose
    // parent word is `parent`, found without a branch (by SSE2: three
    // comparisons of four 32-bit lanes).
    static unsigned matching_slots(const EdgeIndexBucket& slots, std::uint32_t parent, LabelKey query_key) noexcept {
#if defined(__SSE2__)
        static_assert(EDGE_INDEX_SLOTS == 4);
        const auto lanes_equal = [](const std::uint32_t* lanes, std::uint32_t value) {
            return _mm_cmpeq_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(lanes)),
                                   _mm_set1_epi32(static_cast<int>(value)));
        };
        const __m128i equal = _mm_and_si128(
            _mm_and_si128(lanes_equal(slots.key_highs, static_cast<std::uint32_t>(query_key >> 32)),
                          lanes_equal(slots.key_lows, static_cast<std::uint32_t>(query_key))),
            lanes_equal(slots.parents, parent));
        return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(equal)));
#else
        unsigned matches = 0;
        for (std::size_t slot = 0; slot < EDGE_INDEX_SLOTS; ++slot) {
            matches |= static_cast<unsigned>(slots.key(slot) == query_key && slots.parents[slot] == parent) << slot;
        }
        return matches;
#endif
    }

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
