/*
 * Turns rule lists, given as text, into lookup tables at run time and checks three things: that
 * the tables equal the generated ones, that lookups on them answer correctly, and that bad lists
 * are refused with the expected line and reason. A build gives either a pointer to the built
 * tables or a ListFault; built_or_fail unwraps the first, and the refusal tests read the second.
 * ListTextChecks lets a test supply its own normalisation check and lower the table limits.
 */
#include "rule_table_builder.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "fixture_tables.hpp"
#include "operations.hpp"

namespace pslookup {
namespace {

std::string read_file(const std::string& path) {
    // Binary mode keeps line endings as they are in the file, since the builder itself judges CR
    // and LF. A file that cannot be opened records a failure and gives empty text.
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file) << path;
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The reference points into the tables owned by `result`, so the caller must keep the result in a
// variable for as long as it uses them.
const BuiltRuleTables& built_or_fail(const std::variant<std::unique_ptr<BuiltRuleTables>, ListFault>& result) {
    if (const auto* fault = std::get_if<ListFault>(&result)) {
        ADD_FAILURE() << "refused at line " << fault->line.value_or(0) << ": " << fault->reason;
        // ASSERT macros need a void function, so a refusal is recorded as a failure and the test
        // goes on with these one-rule tables. They are static because the returned reference must
        // outlive the call.
        static const auto none = build_rule_tables("// ===BEGIN ICANN DOMAINS===\nx\n// ===END ICANN DOMAINS===\n");
        return *std::get<0>(none);
    }
    return *std::get<0>(result);
}

template <class T>
bool same_entries(std::span<const T> a, std::span<const T> b) {
    // The sizes are compared first so that memcmp stays within both spans. Empty spans skip it,
    // because their data pointer may be null, which memcmp does not allow even for zero bytes.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size_bytes()) == 0);
}

// Every table built at run time is the generated one, entry for entry (the
// records have no padding bytes that could differ: RuleNode's is zeroed by both).
void expect_same_tables(const BuiltRuleTables& built, const RuleTables& generated) {
    // This must stop the helper on a mismatch, as the loop below indexes both tables by the built
    // one's size. It returns from the helper only; the calling test goes on.
    ASSERT_EQ(built.nodes().size(), generated.nodes().size());
    for (std::size_t node = 0; node < built.nodes().size(); ++node) {
        const RuleNode& a = built.nodes()[node];
        const RuleNode& b = generated.nodes()[node];
        ASSERT_TRUE(a.first_edge == b.first_edge && a.edge_count == b.edge_count && a.flags == b.flags) << node;
    }
    EXPECT_TRUE(same_entries(built.edges(), generated.edges()));
    EXPECT_EQ(built.labels(), generated.labels());
    EXPECT_TRUE(same_entries(built.edge_keys(), generated.edge_keys()));
    EXPECT_TRUE(same_entries(built.edge_index(), generated.edge_index()));
    EXPECT_TRUE(built.tables().verified());
    EXPECT_TRUE(built.tables().indexed());
}

TEST(RuleTableBuilder, DefaultListGivesTheGeneratedTables) {
    const std::string list = read_file(PSLOOKUP_LIST_FILE);
    const auto result = build_rule_tables(list);
    const BuiltRuleTables& built = built_or_fail(result);
    expect_same_tables(built, compiled_rule_tables());
    // Two tables made from the same cut-off list would also be equal; this lower bound notices a
    // list that has lost much of its content.
    EXPECT_GT(built.rule_count(), 9000u);
}

// ICANN: aa, bb.aa, *.cc, !dd.cc, hh.gg; PRIVATE: ee.bb.aa, *.ff.aa
TEST(RuleTableBuilder, WorkedExampleGivesTheGeneratedTablesAndAnswers) {
    // The list text is a temporary that is gone after this statement, so the tables may not refer
    // to it when they answer below.
    const auto result = build_rule_tables(read_file(PSLOOKUP_FIXTURE_DIRECTORY "/worked_example.dat"));
    const BuiltRuleTables& built = built_or_fail(result);
    expect_same_tables(built, worked_example_rule_tables());
    // Five ICANN rules and two PRIVATE ones; a wildcard or an exception counts as one rule like
    // any other.
    EXPECT_EQ(built.rule_count(), 7u);
    const auto text = [](std::string_view answer) { return std::string(answer); };
    EXPECT_EQ(privatesuffix("x.ee.bb.aa", {}, text, built.tables()), std::optional<std::string>("x.ee.bb.aa"));
    EXPECT_EQ(publicsuffix("a.b.ff.aa", {}, text, built.tables()), std::optional<std::string>("b.ff.aa"));
}

// A U-label rule is entered in both forms: "bücher" and its A-label "xn--bcher-kva".
TEST(RuleTableBuilder, ULabelRulesGetTheirALabelTwin) {
    // The literal is split before "cher" because a hex escape takes in every hex digit that
    // follows, and c is one: \xBCc would be read as a single escape.
    const auto result = build_rule_tables(
        "// ===BEGIN ICANN DOMAINS===\nde\nb\xC3\xBC" "cher.de\n\xE4\xB8\xAD\xE5\x9B\xBD\n// ===END ICANN DOMAINS===\n");
    const BuiltRuleTables& built = built_or_fail(result);
    const auto text = [](std::string_view answer) { return std::string(answer); };
    // Without the A-label entry only the rule de would match, and the answer would be "de".
    EXPECT_EQ(publicsuffix("a.xn--bcher-kva.de", {}, text, built.tables()), std::optional<std::string>("xn--bcher-kva.de"));
    EXPECT_EQ(publicsuffix("a.xn--fiqs8s", {}, text, built.tables()), std::optional<std::string>("xn--fiqs8s"));
    EXPECT_EQ(publicsuffix("a.b\xC3\xBC" "cher.de", {}, text, built.tables()),
              std::optional<std::string>("b\xC3\xBC" "cher.de"));
}

struct Refused {
    std::string text;
    // Counted from 1; empty when the fault belongs to the whole file and not to one line.
    std::optional<std::size_t> line;
    std::string reason;
};

std::string icann(std::string rules) { return "// ===BEGIN ICANN DOMAINS===\n" + rules + "// ===END ICANN DOMAINS===\n"; }
std::string private_section(std::string rules) {
    return "// ===BEGIN PRIVATE DOMAINS===\n" + rules + "// ===END PRIVATE DOMAINS===\n";
}

// The refusals, word for word: the build's table source program reports the same
// lines and reasons for the same texts, and so does pslookup.PublicSuffixList.
TEST(RuleTableBuilder, RefusesBadListsWithTheirLinesAndReasons) {
    const std::vector<Refused> cases = {
        {"a\n" + icann("b\n"), 1, "rule 'a' outside the ICANN and PRIVATE sections"},
        {icann("a\nb.*.a\n"), 3, "'*' is allowed only as the whole leftmost label"},
        {icann("*\n"), 2, "wildcard rule '*' has no name to the right of the asterisk"},
        {icann("a\n*b.a\n"), 3, "'*' inside label '*b'; a wildcard is a whole leftmost label"},
        {icann("a\n!*.a\n"), 3, "'!' combined with '*': an exception rule cannot be a wildcard"},
        {icann("a\nb!c.a\n"), 3, "'!' inside label 'b!c'; an exception mark stands only in front of a rule"},
        {icann("!\n"), 2, "rule '!' has an empty name"},
        {icann("a..b\n"), 2, "empty label (leading or trailing dot, or two dots in a row)"},
        {icann("a\nB.a\n"), 3, "label 'B' is not lower case"},
        {icann("a\n\xC3\x9C.a\n"), 3, "label '\xC3\x9C' is not lower case"},
        {icann("a_b\n"), 2, "character '_' not allowed in label 'a_b'"},
        {icann("it's\n"), 2, "character \"'\" not allowed in label \"it's\""},
        {icann("a\n\xC3\xA9\xC2\x80.a\n"), 3, "control character '\\x80' in label '\xC3\xA9\\x80'"},
        {icann("a-\n"), 2, "label 'a-' begins or ends with '-'"},
        {icann("u\xCC\x88\n"), 2, "label 'u\xCC\x88' is not in Unicode normalisation form C"},
        {icann("\xFF\n"), 2, "not valid UTF-8 (invalid start byte)"},
        {icann("\xC3(\n"), 2, "not valid UTF-8 (invalid continuation byte)"},
        {icann("\xE4\xB8\n"), 2, "not valid UTF-8 (unexpected end of data)"},
        {"// ===BEGIN OTHER DOMAINS===\n", 1, "unknown section marker '===BEGIN OTHER DOMAINS==='"},
        {"// ===END ICANN DOMAINS\n", 1, "malformed section marker '===END ICANN DOMAINS'"},
        {"// ===BEGIN ICANN DOMAINS===\n// ===BEGIN PRIVATE DOMAINS===\n", 2,
         "PRIVATE section opened while the ICANN section is still open"},
        {"// ===BEGIN ICANN DOMAINS===\n// ===END PRIVATE DOMAINS===\n", 2, "end of the PRIVATE section, which is not open"},
        {icann("a\n") + icann(""), 4, "ICANN section opened a second time"},
        {"// x\n// ===BEGIN ICANN DOMAINS===\na\n", 2, "the ICANN section opened here is not closed by the end of the file"},
        {icann("a\n") + private_section("// y\n"), 4, "the PRIVATE section opened here holds no rule"},
        {"// ===BEGIN ICANN DOMAINS===\ra\r// ===END ICANN DOMAINS===\r", 1,
         "carriage return inside the line; lines must end in LF or CR LF"},
        {icann("a\nb\rc\n"), 3, "carriage return inside the line; lines must end in LF or CR LF"},
        {icann("a\n\xEF\xBB\xBF" "b\n"), 3, "U+FEFF (byte order mark) anywhere but at the very start of the file"},
        {icann("a\nb.a\n") + private_section("x.a\n*.b.a\n"), 7,
         "PRIVATE wildcard rule on a name whose ICANN rules are plain; a name's rules in both sections must be of "
         "the same kinds"},
        {icann("uk\nco\x1f.uk\n"), 3, "whitespace '\\x1f' in rule 'co\\x1f.uk'; only a space or a tab ends a rule"},
        {icann("uk\nco.uk\xE3\x80\x80\n"), 3,
         "whitespace '\\u3000' in rule 'co.uk\\u3000'; only a space or a tab ends a rule"},
        {"", std::nullopt, "no rule in the file; a list needs at least one rule inside its sections"},
        {"\xEF\xBB\xBF// c\n", std::nullopt, "no rule in the file; a list needs at least one rule inside its sections"},
    };
    ListTextChecks checks;
    // The builder leaves the test for normalisation form C to this callable. It rejects just u
    // followed by U+0308, which form C writes as the single character U+00FC, so the other cases
    // reach their own reasons.
    checks.normalized = [](std::string_view label) { return label != "u\xCC\x88"; };
    for (const Refused& c : cases) {
        const auto result = build_rule_tables(c.text, checks);
        const auto* fault = std::get_if<ListFault>(&result);
        // Must end the test when a list is accepted, since `fault` is then null and is read below.
        ASSERT_NE(fault, nullptr) << c.reason;
        EXPECT_EQ(fault->line, c.line) << c.reason;
        EXPECT_EQ(fault->reason, c.reason);
    }
}

// Each field limit, at the smallest value that the list fits and one below.
TEST(RuleTableBuilder, RefusesTablesThatWouldOverflowAField) {
    struct Limit {
        TableLimits fits;
        TableLimits short_by_one;
        std::string text;
        std::size_t line;
        std::string reason;
    };
    const std::vector<Limit> limits = {
        {{.edge_count = 3}, {.edge_count = 2}, icann("a\nb\nc\nx.c\n"), 4,
         "a node would have 3 children, more than 2 fit in edge_count"},
        {{.node_count = 4}, {.node_count = 3}, icann("a\nb.a\nc.a\n"), 4,
         "the tables would have more than 3 nodes, the largest child index"},
        {{.label_offset = 6}, {.label_offset = 5}, icann("abc\ndef.abc\nabc.def.abc\n"), 3,
         "the label pool would pass 5 bytes, the largest label offset"},
    };
    for (const Limit& limit : limits) {
        ListTextChecks checks;
        checks.limits = limit.fits;
        // A limit is inclusive: a list that reaches it exactly still builds.
        EXPECT_TRUE(std::holds_alternative<std::unique_ptr<BuiltRuleTables>>(build_rule_tables(limit.text, checks)))
            << limit.reason;
        checks.limits = limit.short_by_one;
        const auto result = build_rule_tables(limit.text, checks);
        const auto* fault = std::get_if<ListFault>(&result);
        ASSERT_NE(fault, nullptr) << limit.reason;
        EXPECT_EQ(fault->line, limit.line);
        EXPECT_EQ(fault->reason, limit.reason);
    }
}

// A list far larger than today's: 100,000 rules under 40 top-level labels.
TEST(RuleTableBuilder, BuildsAndAnswersFromAHundredThousandRules) {
    std::ostringstream list;
    list << "// ===BEGIN ICANN DOMAINS===\n";
    for (int tld = 0; tld < 40; ++tld) list << "t" << tld << "\n";
    list << "// ===END ICANN DOMAINS===\n// ===BEGIN PRIVATE DOMAINS===\n";
    // Rules 0 to 99,959 are spread evenly over the 40 top-level labels, which are rules themselves
    // and bring the total to 100,000. The last is *.p99959.t39, as 99,959 % 40 is 39.
    for (int rule = 0; rule < 100000 - 40; ++rule) list << "*.p" << rule << ".t" << rule % 40 << "\n";
    list << "// ===END PRIVATE DOMAINS===\n";
    const auto result = build_rule_tables(list.str());
    const BuiltRuleTables& built = built_or_fail(result);
    EXPECT_EQ(built.rule_count(), 100000u);
    EXPECT_TRUE(built.tables().indexed());
    const auto text = [](std::string_view answer) { return std::string(answer); };
    // The wildcard takes in b, so b.p99959.t39 is the public suffix and a completes the private
    // one. With icann_only the wildcard is passed over and t39 alone matches.
    EXPECT_EQ(privatesuffix("a.b.p99959.t39", {}, text, built.tables()), std::optional<std::string>("a.b.p99959.t39"));
    EXPECT_EQ(publicsuffix("a.b.p99959.t39", {.icann_only = true}, text, built.tables()), std::optional<std::string>("t39"));
}

}  // namespace
}  // namespace pslookup
