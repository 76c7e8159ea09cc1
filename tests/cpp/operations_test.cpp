/*
 * Checks the lookup functions on small rule tables against answers worked out by hand. A call
 * passes the name, the options, a maker that builds the result from the found texts, and the
 * tables; the true-or-false questions need no maker. The last test goes below these functions to
 * the cutting of labels, where a count too large must throw instead of giving a wrong text.
 */
#include "operations.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "copying_makers.hpp"
#include "fixture_tables.hpp"

namespace pslookup {
namespace {

using Parts = std::vector<std::string>;

constexpr LookupOptions LOWERED{};
constexpr LookupOptions KEEP_CASE{.keep_case = true};

// ICANN: aa, bb.aa, *.cc, !dd.cc, hh.gg; PRIVATE: ee.bb.aa, *.ff.aa
TEST(Operations, AnswersOnTheWorkedExample) {
    const RuleTables& tables = worked_example_rule_tables();
    EXPECT_EQ(publicsuffix("X.Y.EE.BB.AA.", LOWERED, copy_text, tables), "ee.bb.aa");
    EXPECT_EQ(privatesuffix("X.Y.EE.BB.AA.", LOWERED, copy_text, tables), "y.ee.bb.aa");
    EXPECT_EQ(privateparts("X.Y.EE.BB.AA.", LOWERED, copy_parts, tables),
              (Parts{"x", "y.ee.bb.aa"}));
    EXPECT_EQ(privateparts("X.Y.EE.BB.AA", KEEP_CASE, copy_parts, tables),
              (Parts{"X", "Y.EE.BB.AA"}));
    // The depth counts labels in front of the private suffix y.ee.bb.aa. Only x stands there, so
    // depth 1 gives the whole name and depth 2 gives nothing.
    EXPECT_EQ(subdomain("X.Y.EE.BB.AA", 1, KEEP_CASE, copy_text, tables),
              "X.Y.EE.BB.AA");
    EXPECT_EQ(subdomain("X.Y.EE.BB.AA", 2, LOWERED, copy_text, tables), std::nullopt);
    // Adding even one label to this depth would wrap round to a small number, so the answer must
    // still be nothing.
    EXPECT_EQ(subdomain("X.Y.EE.BB.AA", std::numeric_limits<std::uint64_t>::max(), LOWERED,
                        copy_text, tables),
              std::nullopt);
    EXPECT_TRUE(is_public("x.cc", LOWERED, tables));
    EXPECT_FALSE(is_private("x.cc", LOWERED, tables));
    EXPECT_EQ(privatesuffix("x.cc", LOWERED, copy_text, tables), std::nullopt);
    // The exception !dd.cc beats *.cc and leaves cc as the public suffix, so dd.cc is one label
    // longer and private.
    EXPECT_EQ(privatesuffix("x.dd.cc", LOWERED, copy_text, tables), "dd.cc");
}

TEST(Operations, KeepCaseCutsByLabelsNotBytes) {
    const RuleTables& tables = worked_example_rule_tables();
    // U+023A grows from two bytes to three when lowered; U+212A shrinks to one.
    const std::string domain = "\xC8\xBA.\xE2\x84\xAA.BB.AA";
    // The private suffix starts at byte 4 of the lowered text but at byte 3 of the caller's; byte
    // 4 there would fall inside U+212A.
    EXPECT_EQ(privateparts(domain, LOWERED, copy_parts, tables),
              (Parts{"\xE2\xB1\xA5", "k.bb.aa"}));
    EXPECT_EQ(privateparts(domain, KEEP_CASE, copy_parts, tables),
              (Parts{"\xC8\xBA", "\xE2\x84\xAA.BB.AA"}));
}

TEST(Operations, UnknownNamesFollowAcceptUnknown) {
    const RuleTables& tables = worked_example_rule_tables();
    // No rule covers zz. With accept_unknown off that means no suffix and two false answers; by
    // default the last label counts as the public suffix.
    constexpr LookupOptions strict{.accept_unknown = false};
    EXPECT_EQ(publicsuffix("x.zz", strict, copy_text, tables), std::nullopt);
    EXPECT_FALSE(is_public("zz", strict, tables));
    EXPECT_FALSE(is_private("x.zz", strict, tables));
    EXPECT_EQ(publicsuffix("x.zz", LOWERED, copy_text, tables), "zz");
}

// ICANN: aa, bb.aa, *.cc, !dd.cc, hh.gg; PRIVATE: ee.bb.aa, *.ff.aa
TEST(Operations, NamePartsGiveEveryPartAndTheDecidingSection) {
    const RuleTables& tables = worked_example_rule_tables();
    constexpr LookupOptions icann{.icann_only = true};
    constexpr LookupOptions strict{.accept_unknown = false};
    using S = RuleSection;
    struct Case {
        const char* domain;
        LookupOptions options;
        CopiedNameParts expected;
    };
    const auto none = std::nullopt;
    // Under *.ff.aa the private suffix a.b.ff.aa is the whole name, so the subdomain is empty
    // text, whereas x.cc has no private suffix and so no subdomain at all. The rule hh.gg does not
    // make gg a rule, so w.x.gg is unknown. The invalid a..b gives nothing.
    const Case cases[] = {
        {"x.y.ee.bb.aa", LOWERED, {"ee.bb.aa", "y.ee.bb.aa", "x", S::private_section}},
        {"x.y.ee.bb.aa", icann, {"bb.aa", "ee.bb.aa", "x.y", S::icann}},
        {"X.Y.EE.BB.AA.", KEEP_CASE, {"EE.BB.AA", "Y.EE.BB.AA", "X", S::private_section}},
        {"\xC8\xBA.\xE2\x84\xAA.X.BB.AA", LOWERED, {"bb.aa", "x.bb.aa", "\xE2\xB1\xA5.k", S::icann}},
        {"\xC8\xBA.\xE2\x84\xAA.X.BB.AA", KEEP_CASE,
         {"BB.AA", "X.BB.AA", "\xC8\xBA.\xE2\x84\xAA", S::icann}},
        {"a.b.ff.aa", LOWERED, {"b.ff.aa", "a.b.ff.aa", "", S::private_section}},
        {"a.b.ff.aa", icann, {"aa", "ff.aa", "a.b", S::icann}},
        {"x.dd.cc", LOWERED, {"cc", "dd.cc", "x", S::icann}},
        {"x.cc", LOWERED, {"x.cc", none, none, S::icann}},
        {"w.x.gg", LOWERED, {"gg", "x.gg", "w", S::unknown}},
        {"w.x.gg", strict, {none, none, none, S::none}},
        {"a..b", LOWERED, {none, none, none, S::none}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nameparts(c.domain, c.options, copy_name_parts, tables), c.expected) << c.domain;
        // The same texts as the single questions give.
        const auto parts = privateparts(c.domain, c.options, copy_parts, tables);
        EXPECT_EQ(c.expected.private_suffix.has_value(), parts.has_value()) << c.domain;
        EXPECT_EQ(publicsuffix(c.domain, c.options, copy_text, tables), c.expected.public_suffix);
    }
}

TEST(Operations, CuttingMoreLabelsThanTheTextHasFaults) {
    EXPECT_EQ(drop_leading_labels("a.b.c", 2), "c");
    EXPECT_THROW(drop_leading_labels("a.b.c", 3), InternalFault);
    // Parts cut by searching the text, and by its dot positions.
    for (const PrivateParts& parts : {PrivateParts("a.b", 2), PrivateParts("a.b", 2, DotPositions(0b10))}) {
        // The text has one dot, at byte 1, which is bit 1 of 0b10, so a count of 2 asks for a cut
        // that is not there. The fault must come from for_each: the parts are already constructed
        // here.
        EXPECT_THROW(parts.for_each([](std::string_view) {}), InternalFault);
    }
}

}  // namespace
}  // namespace pslookup
