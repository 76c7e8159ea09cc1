#include "matcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fixture_tables.hpp"
#include "internal_fault.hpp"

namespace pslookup {
namespace {

// The matcher reads only `lowered` and `label_count`, so the tests build the
// record directly from an already lower-case name.
PreparedDomain prepared(std::string_view name) {
    const auto dots = static_cast<std::size_t>(std::count(name.begin(), name.end(), '.'));
    return PreparedDomain{LoweredText(name), name, dots + 1, {}};
}

// The four views of the rules, named as the columns of the answer tables.
constexpr MatchOptions ALL_RULES{};
constexpr MatchOptions ICANN{.icann_only = true};
constexpr MatchOptions ALL_RULES_KNOWN{.accept_unknown = false};
constexpr MatchOptions ICANN_KNOWN{.accept_unknown = false, .icann_only = true};

struct MatchCase {
    std::string domain;
    std::size_t all_rules;
    std::size_t icann;
    std::size_t all_rules_known;
    std::size_t icann_known;
};

// The rows of tests/fixtures/worked_example_counts.txt, which the slow reference
// lookup of the Python tests answers too.
std::vector<MatchCase> worked_example_counts() {
    std::ifstream file(PSLOOKUP_FIXTURE_DIRECTORY "/worked_example_counts.txt");
    std::vector<MatchCase> cases;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line.front() == '#') continue;
        std::istringstream fields(line);
        MatchCase& c = cases.emplace_back();
        fields >> c.domain >> c.all_rules >> c.icann >> c.all_rules_known >> c.icann_known;
        if (!fields) ADD_FAILURE() << "unreadable line: " << line;
    }
    return cases;
}

// ICANN: aa, bb.aa, *.cc, !dd.cc, hh.gg; PRIVATE: ee.bb.aa, *.ff.aa
TEST(SuffixLabelCount, WorkedExampleInAllFourViews) {
    const RuleTables& tables = worked_example_rule_tables();
    const std::vector<MatchCase> cases = worked_example_counts();
    ASSERT_EQ(cases.size(), 16u);
    for (const MatchCase& c : cases) {
        const PreparedDomain domain = prepared(c.domain);
        SCOPED_TRACE(c.domain);
        EXPECT_EQ(suffix_label_count(domain, ALL_RULES, tables), c.all_rules);
        EXPECT_EQ(suffix_label_count(domain, ICANN, tables), c.icann);
        EXPECT_EQ(suffix_label_count(domain, ALL_RULES_KNOWN, tables), c.all_rules_known);
        EXPECT_EQ(suffix_label_count(domain, ICANN_KNOWN, tables), c.icann_known);
    }
}

// Root children are aa, cc, gg; aa has bb and ff; cc has the single child dd.
TEST(SuffixLabelCount, LabelsThatFindNoChild) {
    const std::array<std::string_view, 8> unknown{
        "a",      // a proper prefix of the first root label, and before it
        "a.aa",   // before the first child of aa
        "b.aa",   // a proper prefix of the child bb
        "ab",     // between aa and cc
        "0",      // before every root label
        "zzz",    // after every root label
        "aaa",    // a root label extended by one byte
        "de.cc",  // next to the single child dd of the wildcard node cc
    };
    for (std::string_view name : unknown) {
        SCOPED_TRACE(std::string(name));
        const PreparedDomain domain = prepared(name);
        const std::size_t expected = name.ends_with(".aa") ? 1 : (name.ends_with(".cc") ? 2 : 0);
        EXPECT_EQ(suffix_label_count(domain, ALL_RULES_KNOWN, worked_example_rule_tables()), expected);
    }
}

TEST(SuffixLabelCount, ResultNeverExceedsLabelCount) {
    // The wildcard at the leftmost label adds no label that is not there.
    const RuleTables& tables = worked_example_rule_tables();
    EXPECT_EQ(suffix_label_count(prepared("cc"), ALL_RULES_KNOWN, tables), 1u);
    EXPECT_EQ(suffix_label_count(prepared("ff.aa"), ALL_RULES_KNOWN, tables), 2u);
}

// A copy of generated tables, read back through their accessors, that a test may
// break by hand.
struct MutableTables {
    std::vector<RuleNode> nodes;
    std::vector<RuleEdge> edges;
    std::string labels;
    std::vector<std::uint64_t> keys;
    std::vector<EdgeIndexBucket> index;

    explicit MutableTables(const RuleTables& source = worked_example_rule_tables())
        : labels(source.labels()), keys(source.edge_keys().begin(), source.edge_keys().end()),
          index(source.edge_index().begin(), source.edge_index().end()) {
        for (std::uint32_t node = 0; node < source.node_total(); ++node) {
            const RuleTables::EdgeRange range = source.child_edges(node);
            nodes.push_back({range.first, static_cast<std::uint16_t>(range.count),
                             source.rule_bits(node, ALL_RULES.icann_only)});
        }
        for (std::uint32_t edge = 0; edge < source.edge_total(); ++edge) {
            const std::string_view label = source.edge_label(edge);
            const auto start = static_cast<std::uint32_t>(label.data() - source.labels().data());
            const std::optional<std::uint32_t> child = source.edge_child(edge);
            edges.push_back({start, start + static_cast<std::uint32_t>(label.size()),
                             child ? static_cast<std::int32_t>(*child) : -1});
        }
    }

    RuleTables view() const { return RuleTables{nodes, edges, labels, keys, index}; }
};

void expect_fault(const MutableTables& tables, std::string_view name) {
    const PreparedDomain domain = prepared(name);
    EXPECT_THROW(suffix_label_count(domain, ALL_RULES, tables.view()), InternalFault);
}

TEST(SuffixLabelCount, CopiedTablesAnswerAsTheOriginal) {
    const MutableTables copy;
    ASSERT_EQ(copy.nodes.size(), 9u);
    ASSERT_EQ(copy.edges.size(), 8u);
    ASSERT_EQ(copy.labels, "aaccggbbffddhhee");
    for (const MatchCase& c : worked_example_counts()) {
        SCOPED_TRACE(c.domain);
        EXPECT_EQ(suffix_label_count(prepared(c.domain), ALL_RULES, copy.view()), c.all_rules);
        EXPECT_EQ(suffix_label_count(prepared(c.domain), ICANN_KNOWN, copy.view()), c.icann_known);
    }
}

// Edges of the worked example: 0 aa, 1 cc, 2 gg, 3 bb, 4 ff, 5 dd, 6 hh, 7 ee;
// the pool is "aaccggbbffddhhee".
TEST(SuffixLabelCount, CorruptedTablesFault) {
    {
        MutableTables t;  // the root's edge range runs past the edge table
        t.nodes[0].first_edge = 6;
        expect_fault(t, "aa");
    }
    {
        MutableTables t;  // a huge first_edge must not wrap around
        t.nodes[1].first_edge = 0xFFFFFFFFu;
        expect_fault(t, "x.aa");
    }
    {
        MutableTables t;  // child index equal to the node count
        t.edges[0].child = static_cast<std::int32_t>(t.nodes.size());
        expect_fault(t, "aa");
    }
    {
        MutableTables t;  // label range running backwards
        t.edges[1].label_start = 4;
        t.edges[1].label_end = 2;
        expect_fault(t, "cc");
    }
    {
        MutableTables t;  // label range ending past the pool
        t.edges[7].label_end = 17;
        expect_fault(t, "ee.bb.aa");
    }
    {
        MutableTables t;  // label offset inside a two-byte character
        t.labels.replace(14, 2, "\xC3\xBC");  // "ee" becomes "ü"
        t.edges[7].label_start = 15;
        expect_fault(t, "ee.bb.aa");
    }
    {
        MutableTables t;  // no root at all
        const RuleTables empty{std::span<const RuleNode>{}, t.edges, t.labels, t.keys};
        EXPECT_THROW(suffix_label_count(prepared("aa"), ALL_RULES, empty), InternalFault);
    }
}

TEST(SuffixLabelCount, NegativeChildEndsTheWalk) {
    MutableTables t;
    t.edges[3].child = -1;  // bb below aa
    EXPECT_EQ(suffix_label_count(prepared("x.bb.aa"), ALL_RULES_KNOWN, t.view()), 1u);
}

TEST(SuffixLabelCount, EmptyRangeAtTheEndOfTheEdgeTableIsValid) {
    // Every leaf of the worked example starts at the edge total; walking onto one
    // and asking for a further label must not fault.
    const RuleTables& tables = worked_example_rule_tables();
    const auto last_node = static_cast<std::uint32_t>(tables.node_total() - 1);
    EXPECT_EQ(tables.child_edges(last_node).first, tables.edge_total());
    EXPECT_EQ(suffix_label_count(prepared("q.ee.bb.aa"), ALL_RULES_KNOWN, tables), 3u);
}

TEST(SuffixLabelCount, ProbedEdgesAreCheckedDespiteTheKeys) {
    MutableTables broken;
    ASSERT_EQ(broken.keys.size(), broken.edges.size());
    broken.edges[1].label_end = 99;
    EXPECT_THROW(suffix_label_count(prepared("cc"), ALL_RULES, broken.view()), InternalFault);
}

// Tables whose every label range and key pass their checks when taken in are
// searched on their keys alone; any bad range or key keeps every probe checked.
TEST(RuleTables, VerifiedOnlyWhenEveryRangeAndKeyPasses) {
    EXPECT_TRUE(compiled_rule_tables().verified());
    EXPECT_TRUE(worked_example_rule_tables().verified());
    const MutableTables copy;
    EXPECT_TRUE(copy.view().verified());
    EXPECT_FALSE((RuleTables{copy.nodes, copy.edges, copy.labels}.verified()));  // no key table

    MutableTables wrong_keys;
    wrong_keys.keys[6] ^= 1;  // hh
    wrong_keys.keys[1] = 0;   // cc, at the root
    const RuleTables unverified = wrong_keys.view();
    EXPECT_FALSE(unverified.verified());
    for (const MatchCase& c : worked_example_counts()) {  // a wrong key decides nothing
        SCOPED_TRACE(c.domain);
        EXPECT_EQ(suffix_label_count(prepared(c.domain), ALL_RULES, unverified), c.all_rules);
    }

    MutableTables broken;  // a range that ends inside a two-byte character
    broken.labels.replace(14, 2, "\xC3\xBC");
    broken.edges[7].label_end = 15;
    EXPECT_FALSE(broken.view().verified());
}

// The edge index is used once every slot agrees with the tables and it has found
// every edge of every node; an index that misses an edge, or whose slots say
// something else than the tables, is left unused, and the answers stay those of
// the tables.
TEST(RuleTables, IndexedOnlyWhenTheIndexAgreesWithTheTables) {
    EXPECT_TRUE(compiled_rule_tables().indexed());
    EXPECT_TRUE(worked_example_rule_tables().indexed());
    const MutableTables copy;
    EXPECT_TRUE(copy.view().indexed());
    EXPECT_FALSE((RuleTables{copy.nodes, copy.edges, copy.labels, copy.keys}.indexed()));  // no index

    struct Slot {
        EdgeIndexBucket& bucket;
        std::size_t slot;
        std::uint32_t& target() { return bucket.targets[slot]; }
    };
    const auto slot_of = [](MutableTables& t, std::uint32_t edge) {
        for (EdgeIndexBucket& bucket : t.index) {
            for (std::size_t slot = 0; slot < EDGE_INDEX_SLOTS; ++slot) {
                if (bucket.parents[slot] != EDGE_INDEX_EMPTY && IndexTarget{bucket.targets[slot]}.child() == edge + 1) {
                    return Slot{bucket, slot};
                }
            }
        }
        throw std::logic_error("edge not in the index");
    };
    MutableTables missing;  // gg (edge 2) removed: its slot now leaves a far node
    slot_of(missing, 2).bucket.parents[slot_of(missing, 2).slot] = 0x7FFFu;
    MutableTables swapped;  // aa and cc (edges 0 and 1) in each other's slots
    std::swap(slot_of(swapped, 0).target(), slot_of(swapped, 1).target());
    MutableTables flags;  // a slot that tells another rule than its node's
    slot_of(flags, 0).target() ^= std::uint32_t{FLAG_WILDCARD} << IndexTarget::FLAGS_SHIFT;
    MutableTables leaf;  // a slot that calls a node with children a leaf
    slot_of(leaf, 0).target() &= ~(std::uint32_t{1} << IndexTarget::INNER_SHIFT);
    for (const MutableTables* broken : {&missing, &swapped, &flags, &leaf}) {
        const RuleTables tables = broken->view();
        EXPECT_TRUE(tables.verified());
        EXPECT_FALSE(tables.indexed());
        for (const MatchCase& c : worked_example_counts()) {
            SCOPED_TRACE(c.domain);
            EXPECT_EQ(suffix_label_count(prepared(c.domain), ALL_RULES, tables), c.all_rules);
        }
    }
}

// The matcher takes labels by the dot positions that preparation records, or
// by searching the text when there are none (texts over 64 bytes, or records
// made by hand); both give the same counts.
TEST(SuffixLabelCount, DotPositionsAndTextSearchAgree) {
    const std::array<std::string_view, 9> names{
        "example.com", "a.b.c.d.e.f.g.h.example.co.uk", "www.city.kawasaki.jp", "x.y.kawasaki.jp",
        "q", "a.b.de.com", "xn--55qx5d.cn", "\xE5\x85\xAC\xE5\x8F\xB8.cn",
        "abcdefghijklmnopqrstuvwxyz.abcdefghijklmnopqrstuvwxyz.0123456.github.io"};
    for (std::string_view name : names) {
        SCOPED_TRACE(std::string(name));
        const std::optional<PreparedDomain> fast = prepare_domain(name);
        ASSERT_TRUE(fast.has_value());
        EXPECT_EQ(fast->dots.known(), name.size() <= DotPositions::LIMIT);
        for (const MatchOptions options : {ALL_RULES_KNOWN, ICANN_KNOWN}) {
            EXPECT_EQ(suffix_label_count(*fast, options), suffix_label_count(prepared(name), options));
        }
    }
}

TEST(LabelKey, OrdersLabelsAsTheirBytesWhereKeysDiffer) {
    const std::array<std::string_view, 9> sorted{"", "a", "a-b", "ab", "abcdefgh", "abcdefghi",
                                                 "abcdefgi", "b", "\xC3\xBC"};
    for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
        EXPECT_LE(label_key(sorted[i]), label_key(sorted[i + 1])) << sorted[i];
    }
    EXPECT_EQ(label_key("ck"), 0x636b000000000000u);
    EXPECT_EQ(label_key("abcdefgh"), label_key("abcdefghi"));  // equal keys decide nothing
}

TEST(LabelKey, OneLoadGivesTheSameKeyAtEveryLength) {
    const std::string room = "ABCDEFGHIJKLabcdefghijkl";  // bytes after each label that the key must drop
    for (std::size_t size = 0; size <= 12; ++size) {
        EXPECT_EQ(label_key_in_room(room.data(), size), label_key(std::string_view(room).substr(0, size))) << size;
    }
}

// The label starts that the dot mask gives, against the text's own dots.
TEST(DotPositions, LabelStartsAgreeWithTheText) {
    const std::string longest = "a." + std::string(59, 'b') + ".c";  // 63 bytes
    std::string most_labels;  // 64 bytes, 32 labels: a dot in every byte of the mask
    for (int i = 0; i < 31; ++i) most_labels += "a.";
    most_labels += "bc";
    for (const std::string_view text : {std::string_view("a"), std::string_view("a.b"), std::string_view("ab.c.de"),
                                        std::string_view("x.yy.zzz.wwww"), std::string_view(longest),
                                        std::string_view(most_labels)}) {
        std::uint64_t bits = 0;
        std::vector<std::size_t> starts{0};  // each label's start, left to right
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '.') continue;
            bits |= std::uint64_t{1} << i;
            starts.push_back(i + 1);
        }
        const DotPositions dots(bits);
        DotPositions::LabelStarts from_the_right = dots.label_starts();
        for (std::size_t label = starts.size(); label-- > 0;) {
            EXPECT_EQ(from_the_right.next(), starts[label]) << text << " label " << label;
            const std::size_t count = starts.size() - label;  // the last `count` labels start there
            EXPECT_EQ(dots.last_labels_start(count), starts[label]) << text << " last " << count;
        }
        EXPECT_EQ(from_the_right.next(), 0u) << text;                       // past the first label
        EXPECT_EQ(dots.last_labels_start(starts.size() + 1), 0u) << text;  // more than there are
    }
}

TEST(GeneratedTables, KeyTableMatchesTheLabels) {
    for (const RuleTables* tables : {&compiled_rule_tables(), &worked_example_rule_tables()}) {
        ASSERT_EQ(tables->edge_keys().size(), tables->edge_total());
        for (std::uint32_t edge = 0; edge < tables->edge_total(); ++edge) {
            ASSERT_EQ(tables->edge_keys()[edge], label_key(tables->edge_label(edge))) << edge;
        }
    }
}

TEST(SuffixLabelCount, WorksOnTheCompiledList) {
    // uk, co.uk: ICANN; de.com: PRIVATE; *.kawasaki.jp, !city.kawasaki.jp: ICANN.
    struct Case {
        std::string_view domain;
        std::size_t all_rules;
        std::size_t icann;
    };
    constexpr std::array<Case, 5> cases{{
        {"example.co.uk", 2, 2},
        {"a.b.de.com", 2, 1},
        {"city.kawasaki.jp", 2, 2},
        {"x.y.kawasaki.jp", 3, 3},
        {"xn--55qx5d.cn", 2, 2},  // A-label twin of 公司.cn
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.domain));
        EXPECT_EQ(suffix_label_count(prepared(c.domain), ALL_RULES_KNOWN), c.all_rules);
        EXPECT_EQ(suffix_label_count(prepared(c.domain), ICANN_KNOWN), c.icann);
    }
    EXPECT_EQ(suffix_label_count(prepared("公司.cn"), ALL_RULES_KNOWN), 2u);
}

}  // namespace
}  // namespace pslookup
