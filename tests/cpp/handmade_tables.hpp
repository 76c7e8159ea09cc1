// A small hand-made rule table for tests of the matcher and the operations.
//
// ICANN section:   aa, bb.aa, *.cc, !dd.cc, hh.gg
// PRIVATE section: ee.bb.aa, *.ff.aa
#pragma once

#include <array>
#include <string_view>

#include "rule_tables.hpp"

namespace pslookup::testing {

//  node  name       first_edge edge_count flags
//  0     root       0          3          0x00
//  1     aa         3          2          0x09
//  2     cc         5          1          0x12
//  3     gg         6          1          0x00
//  4     bb.aa      7          1          0x09
//  5     ff.aa      8          0          0x02
//  6     dd.cc      8          0          0x24
//  7     hh.gg      8          0          0x09
//  8     ee.bb.aa   8          0          0x01
inline constexpr std::array<RuleNode, 9> kHandmadeNodes{{
    {0, 3, 0x00},
    {3, 2, 0x09},
    {5, 1, 0x12},
    {6, 1, 0x00},
    {7, 1, 0x09},
    {8, 0, 0x02},
    {8, 0, 0x24},
    {8, 0, 0x09},
    {8, 0, 0x01},
}};

inline constexpr std::string_view kHandmadeLabels = "aaccggbbffddhhee";

inline constexpr std::array<RuleEdge, 8> kHandmadeEdges{{
    {0, 2, 1},    // aa
    {2, 4, 2},    // cc
    {4, 6, 3},    // gg
    {6, 8, 4},    // bb
    {8, 10, 5},   // ff
    {10, 12, 6},  // dd
    {12, 14, 7},  // hh
    {14, 16, 8},  // ee
}};

inline constexpr RuleTables kHandmadeTables{kHandmadeNodes, kHandmadeEdges, kHandmadeLabels};

}  // namespace pslookup::testing
