#include "operations.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "fixture_tables.hpp"

namespace pslookup {
namespace {

using Parts = std::vector<std::string>;

LookupOptions with_case(bool keep_case) { return LookupOptions{true, false, keep_case}; }

// ICANN: aa, bb.aa, *.cc, !dd.cc, hh.gg; PRIVATE: ee.bb.aa, *.ff.aa
TEST(Operations, AnswersOnTheWorkedExample) {
    const RuleTables& tables = worked_example_rule_tables();
    const LookupOptions lower = with_case(false);
    EXPECT_EQ(publicsuffix("X.Y.EE.BB.AA.", lower, copy_text, tables), "ee.bb.aa");
    EXPECT_EQ(privatesuffix("X.Y.EE.BB.AA.", lower, copy_text, tables), "y.ee.bb.aa");
    EXPECT_EQ(privateparts("X.Y.EE.BB.AA.", lower, copy_parts, tables),
              (Parts{"x", "y.ee.bb.aa"}));
    EXPECT_EQ(privateparts("X.Y.EE.BB.AA", with_case(true), copy_parts, tables),
              (Parts{"X", "Y.EE.BB.AA"}));
    EXPECT_EQ(subdomain("X.Y.EE.BB.AA", 1, with_case(true), copy_text, tables),
              "X.Y.EE.BB.AA");
    EXPECT_EQ(subdomain("X.Y.EE.BB.AA", 2, lower, copy_text, tables), std::nullopt);
    EXPECT_EQ(subdomain("X.Y.EE.BB.AA", std::numeric_limits<std::uint64_t>::max(), lower,
                        copy_text, tables),
              std::nullopt);
    EXPECT_TRUE(is_public("x.cc", lower, tables));
    EXPECT_FALSE(is_private("x.cc", lower, tables));
    EXPECT_EQ(privatesuffix("x.cc", lower, copy_text, tables), std::nullopt);
    EXPECT_EQ(privatesuffix("x.dd.cc", lower, copy_text, tables), "dd.cc");
}

TEST(Operations, KeepCaseCutsByLabelsNotBytes) {
    const RuleTables& tables = worked_example_rule_tables();
    // U+023A grows from two bytes to three when lowered; U+212A shrinks to one.
    const std::string domain = "\xC8\xBA.\xE2\x84\xAA.BB.AA";
    EXPECT_EQ(privateparts(domain, with_case(false), copy_parts, tables),
              (Parts{"\xE2\xB1\xA5", "k.bb.aa"}));
    EXPECT_EQ(privateparts(domain, with_case(true), copy_parts, tables),
              (Parts{"\xC8\xBA", "\xE2\x84\xAA.BB.AA"}));
}

TEST(Operations, UnknownNamesFollowAcceptUnknown) {
    const RuleTables& tables = worked_example_rule_tables();
    const LookupOptions strict{false, false, false};
    EXPECT_EQ(publicsuffix("x.zz", strict, copy_text, tables), std::nullopt);
    EXPECT_FALSE(is_public("zz", strict, tables));
    EXPECT_FALSE(is_private("x.zz", strict, tables));
    EXPECT_EQ(publicsuffix("x.zz", with_case(false), copy_text, tables), "zz");
}

TEST(Operations, CuttingMoreLabelsThanTheTextHasFaults) {
    EXPECT_EQ(drop_leading_labels("a.b.c", 2), "c");
    EXPECT_THROW(drop_leading_labels("a.b.c", 3), InternalFault);
    const PrivateParts parts("a.b", 2);
    EXPECT_THROW(parts.for_each([](std::string_view) {}), InternalFault);
}

}  // namespace
}  // namespace pslookup
