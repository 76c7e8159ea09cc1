// The table source program: compiles a copy of the Public Suffix List into the
// module's rule tables, as the C++ source that the build compiles in.  The tables
// are made by the rule table builder (src/lib/rule_table_builder.hpp), the same
// code that builds the tables of a list given at run time.
//
// Usage:
//     rule_table_source LIST -o OUT.cpp --unicode FILE   write the tables as a C++ source file
//     rule_table_source LIST --dump --unicode FILE       print the tables as text, one record a line
//     LIST "-" reads the list from the standard input
//     --unicode FILE   the text properties that generator/text_properties.py writes:
//                      what normalisation form C is, and which characters a comment
//                      escapes (lower case is the core's, from data/unicode-17.0.0)
//
// The list is read as UTF-8 text, its lines ending in LF or CR LF; a byte order
// mark may open the file.  The format's only blanks are the space and the tab:
// lines whose first non-blank characters are "//" are comments; the comments
// "===BEGIN ICANN DOMAINS===", "===END ICANN DOMAINS===", "===BEGIN PRIVATE
// DOMAINS===" and "===END PRIVATE DOMAINS===" open and close the two sections.
// Every other non-blank line holds one rule: the text up to the first space or tab
// (anything after it on the line is ignored).  A rule is a name N of dot-separated
// labels, written N (plain rule), "*." N (wildcard rule) or "!" N (exception
// rule).
//
// The output is four constants, all referring to each other by index or offset:
//
//   LIST_NODES   RuleNode {first_edge, edge_count, flags} per node.  The tree holds
//                one node per name that carries a rule or lies on the way to one,
//                read from the right: node 0 is the root (the empty name), its
//                children the top-level labels.  Nodes are numbered breadth-first,
//                the children of each node in ascending bytewise label order (a
//                label that is a prefix of another comes first).
//                  first_edge  index in LIST_EDGES of the node's first child edge:
//                              the number of edges of all nodes before it, for a
//                              leaf as well.
//                  edge_count  number of children, at most MAX_EDGE_COUNT.
//                  flags       FLAG_SUFFIX (0x01), FLAG_WILDCARD (0x02) and
//                              FLAG_EXCEPTION (0x04) for the rules of the name N
//                              that the node stands for, in either section; the
//                              same bits shifted left by ICANN_SHIFT (3) for its
//                              rules in the ICANN section.  An ICANN plain rule so
//                              gives 0x09, a PRIVATE one 0x01.
//   LIST_EDGES   RuleEdge {label_start, label_end, child} per non-root node, in
//                node order, so edge k leads to node k + 1.
//                  label_start, label_end  the label's bytes in LIST_LABELS.
//                  child       the node that the edge leads to.
//   LIST_LABELS  every distinct label once, as UTF-8, concatenated without any
//                separator in the order in which the edges first use them.
//   LIST_CHECKSUM  SHA-256 of the list file's exact bytes, 64 lower-case hex digits.
//
// and, to speed up the search among a node's edges, two more tables:
//
//   LIST_EDGE_KEYS  per edge, the first eight bytes of its label as a big-endian
//                number, zero past the end of a shorter label ("ck" gives
//                0x636b000000000000).  Where two keys differ they order their labels
//                as the byte comparison does, so most search steps need only the key.
//   LIST_EDGE_INDEX  EdgeIndexBucket {key_highs, key_lows, parents, targets} per
//                bucket: a hash table over (parent node, label key).  Every edge is
//                in the bucket edge_index_bucket(edge_index_hash(parent, key), bucket
//                count), or, when that one already holds EDGE_INDEX_SLOTS (4) edges,
//                in the next bucket with room (after the last comes the first); a
//                bucket's edges fill its first slots in edge order.  A slot holds the
//                edge's key (its high and low 32 bits apart), a parent word
//                (edge_index_parent): the parent node in bits 0-20 and the label's
//                byte length in bits 21-24 (15 for more than eight), and a target
//                word (edge_index_target): the child node in bits 0-20, the child's
//                flags in bits 21-26 and in bit 27 whether the child has edges (is
//                no leaf).  Bit 31 of the last slot's target word is set when an
//                edge whose hash leads to the bucket lies in a later one.  Empty
//                slots hold key 0, parent 0xffffffff and target 0.  One bucket per
//                EDGE_INDEX_LOAD (2) edges, at least one; no buckets when the tree
//                has more nodes than a target can name.
//
// The C++ source is UTF-8.  For reading it when debugging, each row carries a
// comment: a node row the rules of its node as the list writes them ("co.uk",
// "*.ck", "!www.ck"; its name when it carries none), an edge row the name of the
// node it leads to, a key row its label, a pool entry its offset (and the label
// itself when the literal shows it as octal escapes).  Characters that a
// comment cannot show safely (controls, format characters, separators, the
// backslash) are written as \uXXXX there.
//
// A rule with non-ASCII labels (U-labels) is entered a second time with each of
// them replaced by its A-label, "xn--" followed by its Punycode form, so that a
// query in either form finds it; the two forms are never mixed on one path.
//
// Example: the ICANN rules uk, co.uk, *.ck and !www.ck and the PRIVATE rule
// blogspot.co.uk give
//
//   node  name            first_edge  edge_count  flags
//   0     (root)          0           2           0x00
//   1     ck              2           1           0x12   wildcard, ICANN
//   2     uk              3           1           0x09   plain, ICANN
//   3     www.ck          4           0           0x24   exception, ICANN
//   4     co.uk           4           1           0x09
//   5     blogspot.co.uk  5           0           0x01   plain, PRIVATE
//
//   edge  label     label_start  label_end  child
//   0     ck        0            2          1
//   1     uk        2            4          2
//   2     www       4            7          3
//   3     co        7            9          4
//   4     blogspot  9            17         5
//
//   LIST_LABELS = "ckukwwwcoblogspot"
//
// The output depends only on the set of rules with their kinds and sections; the
// order of the lines and the comments change nothing but LIST_CHECKSUM.
//
// Bad input is refused with the file, the line number and the reason, and no
// output is written: a rule outside both sections, an unknown, nested or
// unbalanced section marker, a section still open at the end, a section that holds
// no rule, an empty label, an asterisk anywhere but as the whole leftmost label,
// an exclamation mark anywhere but in front of the rule, a wildcard combined with
// an exception, any other whitespace in a rule (U+001C to U+001F, U+0085, U+00A0,
// U+3000 and the rest of what Python's str.split() would take for a separator, so
// that "co\x1f.uk" is refused rather than read as "co"), a character other than
// a-z, 0-9 and "-" in an ASCII label, a label that begins or ends with "-", a
// label that is not lower case or not in Unicode normalisation form C, a carriage
// return that does not end its line (a file whose lines end in CR alone reads as
// one long comment line), and a U+FEFF anywhere but at the very start of the file.
// A file without a single rule (empty, or comments only) is refused as a whole: it
// is not a list, and tables built from it would answer every question from
// nothing.
//
// Rules are not lower-cased here: the list is published in lower case, and an
// upper-case letter means a damaged copy that silently folding would hide.  What
// lower case is comes from the case tables that the module lowers queries with
// (made from data/unicode-17.0.0), not from any older Unicode version of the build
// machine: a rule with a character whose lower case is newer could never match its
// own U-label form.  A
// name whose PRIVATE rules are of a kind its ICANN rules are not is refused too,
// since the ICANN bits of a node must be either zero or equal to its low bits.
// Tables that would overflow a field (MAX_EDGE_COUNT, MAX_NODE_COUNT,
// MAX_LABEL_OFFSET) are refused the same way.
//
// The source also asserts the layout constants it was written with (the flag bits,
// ICANN_SHIFT, the edge index's bucket width, node bits, long-label mark, spill bit
// and hash multiplier) against rule_tables.hpp, so that a program built from other
// sources than the module (a prebuilt one in a cross build) cannot go unnoticed.
//
// The C++ standard library only.  The build compiles it for the machine that runs
// the build, also in a cross build (CMakeLists.txt: PSLOOKUP_HOST_CXX, or a
// prebuilt program given as PSLOOKUP_TABLE_SOURCE).

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "rule_table_builder.hpp"
#include "rule_tables.hpp"
#include "sha256.hpp"
#include "text_properties.hpp"
#include "utf8.hpp"

namespace pslookup::table_source {
namespace {

constexpr std::string_view PROGRAM = "rule_table_source";

std::string format(const char* pattern, auto... values) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// `text` made safe for a // comment: letters and other visible characters stay
// as they are; the backslash (which could join the next line to the comment),
// controls, format characters and separators other than the space become
// \uXXXX escapes, and a byte that is not UTF-8 the escape of the lone surrogate
// U+DC80 to U+DCFF that stands for it.
std::string comment_text(std::string_view text, const TextProperties& unicode) {
    std::string out;
    for (std::size_t position = 0; position < text.size();) {
        const utf8::Decoded found = utf8::decode(text, position);
        char32_t c = found.code_point;
        std::size_t length = found.length;
        if (!found.well_formed) {
            c = 0xDC00 + static_cast<unsigned char>(text[position]);
            length = 1;
        }
        if (!found.well_formed || c == '\\' || unicode.escaped_in_comment(c)) {
            out += c <= 0xFFFF ? format("\\u%04x", static_cast<unsigned>(c)) : format("\\U%08x", static_cast<unsigned>(c));
        } else {
            out += text.substr(position, length);
        }
        position += length;
    }
    return out;
}

// `label` as a C++ string literal; bytes outside printable ASCII become
// three-digit octal escapes, which never absorb a following digit.
std::string string_literal(std::string_view label) {
    std::string out = "\"";
    for (const char c : label) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\' && c != '?') {
            out += c;
        } else {
            out += format("\\%03o", static_cast<unsigned>(byte));
        }
    }
    return out + "\"";
}

bool is_ascii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

std::string_view edge_label(const BuiltRuleTables& tables, std::size_t edge) {
    const RuleEdge& entry = tables.edges()[edge];
    return tables.labels().substr(entry.label_start, entry.label_end - entry.label_start);
}

// The name of every node (its labels joined with dots, "" for the root) and
// the number of its labels.
struct NodeNames {
    std::vector<std::string> names;
    std::vector<std::size_t> depths;
};

NodeNames node_names(const BuiltRuleTables& tables) {
    NodeNames out{std::vector<std::string>(tables.nodes().size()), std::vector<std::size_t>(tables.nodes().size())};
    for (std::size_t number = 0; number < tables.nodes().size(); ++number) {
        const RuleNode& node = tables.nodes()[number];
        for (std::size_t edge = node.first_edge; edge < node.first_edge + node.edge_count; ++edge) {
            const auto child = static_cast<std::size_t>(tables.edges()[edge].child);
            out.names[child] = std::string(edge_label(tables, edge)) + (number ? "." + out.names[number] : "");
            out.depths[child] = out.depths[number] + 1;
        }
    }
    return out;
}

constexpr std::uint8_t KINDS[] = {FLAG_SUFFIX, FLAG_WILDCARD, FLAG_EXCEPTION};

// The rules that a node named `name` with `flags` stands for, as the list
// writes them ("b.a", "*.c.a", "!d.c.a"), or just its name when it carries none.
std::string node_rules(const std::string& name, std::uint8_t flags) {
    std::string rules;
    for (const std::uint8_t kind : KINDS) {
        if ((flags & kind) == 0) continue;
        if (!rules.empty()) rules += ", ";
        rules += (kind == FLAG_WILDCARD ? "*." : kind == FLAG_EXCEPTION ? "!" : "") + name;
    }
    return rules.empty() ? name : rules;
}

// (depth, first index, last index) per run of equal depths, indexes shifted by `first`.
std::vector<std::array<std::size_t, 3>> depth_groups(std::span<const std::size_t> depths) {
    std::vector<std::array<std::size_t, 3>> groups;
    std::size_t start = 0;
    for (std::size_t index = 1; index <= depths.size(); ++index) {
        if (index == depths.size() || depths[index] != depths[start]) {
            groups.push_back({depths[start], start, index - 1});
            start = index;
        }
    }
    return groups;
}

// The tables as text, one record a line.
std::string dump(const BuiltRuleTables& tables, const std::string& checksum) {
    std::string out = "checksum " + checksum + "\n";
    out += format("nodes %zu\nedges %zu\npool %zu\n", tables.nodes().size(), tables.edges().size(), tables.labels().size());
    for (std::size_t number = 0; number < tables.nodes().size(); ++number) {
        const RuleNode& node = tables.nodes()[number];
        out += format("node %zu %u %u 0x%02x\n", number, static_cast<unsigned>(node.first_edge),
                      static_cast<unsigned>(node.edge_count), static_cast<unsigned>(node.flags));
    }
    for (std::size_t number = 0; number < tables.edges().size(); ++number) {
        const RuleEdge& edge = tables.edges()[number];
        out += format("edge %zu %u %u %d ", number, static_cast<unsigned>(edge.label_start),
                      static_cast<unsigned>(edge.label_end), static_cast<int>(edge.child));
        out += std::string(edge_label(tables, number)) + "\n";
    }
    return out;
}

// The C++ source of `tables`; `list_name` is the list file's base name.
std::string source(const BuiltRuleTables& tables, const std::string& checksum, std::string_view list_name,
                   const TextProperties& unicode) {
    const auto nodes = tables.nodes();
    const auto edges = tables.edges();
    const std::string name_comment = comment_text(list_name, unicode);
    // Rules counted per node, a rule in both sections as ICANN: [ICANN, PRIVATE][kind].
    std::size_t counts[2][3] = {};
    std::size_t widest = 0;
    for (const RuleNode& node : nodes) {
        widest = std::max<std::size_t>(widest, node.edge_count);
        for (std::size_t kind = 0; kind < 3; ++kind) {
            if (node.flags & (KINDS[kind] << ICANN_SHIFT)) {
                ++counts[0][kind];
            } else if (node.flags & KINDS[kind]) {
                ++counts[1][kind];
            }
        }
    }
    std::set<std::uint32_t> label_starts;
    for (const RuleEdge& edge : edges) label_starts.insert(edge.label_start);

    std::string out;
    const auto emit = [&out](std::string_view line) {
        out += line;
        out += '\n';
    };
    emit("// Code generated by rule_table_source (src/table_source) from " + name_comment + " -- DO NOT EDIT.");
    emit("//");
    emit("// List checksum (SHA-256 of the list file):");
    emit("//   " + checksum);
    emit(format("// %zu nodes, %zu edges, %zu distinct labels in a %zu-byte pool.", nodes.size(), edges.size(),
                label_starts.size(), tables.labels().size()));
    emit("// Rules, counted per node (A-label twins included; a rule in both sections as ICANN):");
    emit(format("//   ICANN    %zu plain, %zu wildcard, %zu exception", counts[0][0], counts[0][1], counts[0][2]));
    emit(format("//   PRIVATE  %zu plain, %zu wildcard, %zu exception", counts[1][0], counts[1][1], counts[1][2]));
    emit("// Headroom:");
    emit(format("//   max label offset %zu of %llu", tables.labels().size(),
                static_cast<unsigned long long>(MAX_LABEL_OFFSET)));
    emit(format("//   widest node %zu children of %zu", widest, MAX_EDGE_COUNT));
    emit(format("//   nodes %zu of %zu", nodes.size(), MAX_NODE_COUNT));
    emit("//");
    emit("// To regenerate, build the program rule_table_source (src/table_source) and run");
    emit("//   rule_table_source LIST -o OUT.cpp --unicode PROPERTIES.txt");
    emit("// with the list copy " + name_comment + " as LIST; the build does this itself when the list changes.");
    emit("");
    emit("#include \"rule_tables.hpp\"");
    emit("");
    emit("#include <array>");
    emit("#include <cstdint>");
    emit("");
    emit("namespace pslookup {");
    emit("");
    emit("// The layout the tables below were written with.");
    const std::pair<std::string_view, std::string> constants[] = {
        {"FLAG_SUFFIX", format("0x%02x", FLAG_SUFFIX)},
        {"FLAG_WILDCARD", format("0x%02x", FLAG_WILDCARD)},
        {"FLAG_EXCEPTION", format("0x%02x", FLAG_EXCEPTION)},
        {"ICANN_SHIFT", format("%uu", ICANN_SHIFT)},
        {"EDGE_INDEX_SLOTS", format("%zuu", EDGE_INDEX_SLOTS)},
        {"EDGE_INDEX_EMPTY", format("0x%08xu", EDGE_INDEX_EMPTY)},
        {"IndexParent::NODE_BITS", format("%uu", IndexParent::NODE_BITS)},
        {"IndexParent::LONG_LABEL", format("0x%xu", IndexParent::LONG_LABEL)},
        {"IndexTarget::FLAGS_SHIFT", format("%uu", IndexTarget::FLAGS_SHIFT)},
        {"IndexTarget::INNER_SHIFT", format("%uu", IndexTarget::INNER_SHIFT)},
        {"IndexTarget::SPILLED", format("0x%08xu", IndexTarget::SPILLED)},
        {"edge_index_hash(0, 1)", format("0x%016llxu", static_cast<unsigned long long>(edge_index_hash(0, 1)))},
    };
    for (const auto& [name, value] : constants) {
        emit("static_assert(" + std::string(name) + " == " + value + ", \"" + std::string(name) +
             " differs between rule_tables.hpp and the table source program\");");
    }
    emit("");
    emit("namespace {");
    emit("");
    const NodeNames named = node_names(tables);
    std::vector<std::string> names;
    for (const std::string& name : named.names) names.push_back(comment_text(name, unicode));
    emit("// {first_edge, edge_count, flags}, numbered breadth-first from the root; the");
    emit("// comment names the rules of the node, or the node itself when it carries none.");
    emit(format("constexpr std::array<RuleNode, %zu> LIST_NODES{{", nodes.size()));
    for (const auto& [depth, first, last] : depth_groups(named.depths)) {
        emit(format("    // depth %zu: nodes %zu to %zu", depth, first, last));
        for (std::size_t number = first; number <= last; ++number) {
            const RuleNode& node = nodes[number];
            emit(format("    {%u, %u, 0x%02x},  // ", static_cast<unsigned>(node.first_edge),
                        static_cast<unsigned>(node.edge_count), static_cast<unsigned>(node.flags)) +
                 (number ? node_rules(names[number], node.flags) : "(root)"));
        }
    }
    emit("}};");
    emit("");
    emit("// {label_start, label_end, child}; edge k leads to node k + 1, whose name the");
    emit("// comment gives.");
    emit(format("constexpr std::array<RuleEdge, %zu> LIST_EDGES{{", edges.size()));
    for (const auto& [depth, first, last] : depth_groups(std::span(named.depths).subspan(1))) {
        emit(format("    // depth %zu: edges %zu to %zu", depth, first, last));
        for (std::size_t number = first; number <= last; ++number) {
            const RuleEdge& edge = edges[number];
            emit(format("    {%u, %u, %d},  // ", static_cast<unsigned>(edge.label_start),
                        static_cast<unsigned>(edge.label_end), static_cast<int>(edge.child)) +
                 names[static_cast<std::size_t>(edge.child)]);
        }
    }
    emit("}};");
    emit("");
    emit("// Every distinct label once, in the order of first use by LIST_EDGES; the");
    emit("// comment gives the label's offset, and the label itself when it is not ASCII.");
    if (edges.empty()) {
        emit("constexpr char LIST_LABELS[] = \"\";");
    } else {
        emit("constexpr char LIST_LABELS[] =");
        std::vector<std::pair<std::string, std::string>> literals;  // (literal, comment)
        std::set<std::uint32_t> seen;
        for (std::size_t number = 0; number < edges.size(); ++number) {
            if (!seen.insert(edges[number].label_start).second) continue;
            const std::string_view label = edge_label(tables, number);
            literals.emplace_back(string_literal(label),
                                  std::to_string(edges[number].label_start) +
                                      (is_ascii(label) ? "" : " " + comment_text(label, unicode)));
        }
        for (std::size_t index = 0; index < literals.size(); ++index) {
            emit("    " + literals[index].first + (index + 1 == literals.size() ? ";" : "") + "  // " +
                 literals[index].second);
        }
    }
    emit("");
    emit("// The first eight bytes of each edge's label as a big-endian number, zero past");
    emit("// the end of a shorter label; the comment gives the label.");
    emit(format("constexpr std::array<std::uint64_t, %zu> LIST_EDGE_KEYS{{", edges.size()));
    for (std::size_t number = 0; number < edges.size(); ++number) {
        emit(format("    0x%016llxu,  // ", static_cast<unsigned long long>(tables.edge_keys()[number])) +
             comment_text(edge_label(tables, number), unicode));
    }
    emit("}};");
    emit("");
    emit("// The edge index: per bucket the label keys, parent words and targets of its");
    emit("// edges; the comment gives their labels.");
    emit(format("constexpr std::array<EdgeIndexBucket, %zu> LIST_EDGE_INDEX{{", tables.edge_index().size()));
    for (const EdgeIndexBucket& bucket : tables.edge_index()) {
        std::string row = "    {";
        std::string labels;
        for (const auto* words : {bucket.key_highs, bucket.key_lows, bucket.parents, bucket.targets}) {
            row += "{";
            for (std::size_t slot = 0; slot < EDGE_INDEX_SLOTS; ++slot) {
                row += format(slot ? ", 0x%08xu" : "0x%08xu", static_cast<unsigned>(words[slot]));
            }
            row += words == bucket.targets ? "}" : "}, ";
        }
        for (std::size_t slot = 0; slot < EDGE_INDEX_SLOTS; ++slot) {
            if (bucket.parents[slot] == EDGE_INDEX_EMPTY) continue;
            const std::uint32_t child = IndexTarget{bucket.targets[slot]}.child();
            if (!labels.empty()) labels += " ";
            labels += comment_text(edge_label(tables, child - 1), unicode);
        }
        emit(row + "}," + (labels.empty() ? "" : "  // " + labels));
    }
    emit("}};");
    emit("");
    emit("constexpr char LIST_CHECKSUM[] = \"" + checksum + "\";");
    emit("");
    emit("}  // namespace");
    emit("");
    emit("const RuleTables& compiled_rule_tables() noexcept {");
    emit("    static const RuleTables tables{LIST_NODES, LIST_EDGES,");
    emit("                                   std::string_view(LIST_LABELS, sizeof LIST_LABELS - 1),");
    emit("                                   LIST_EDGE_KEYS, LIST_EDGE_INDEX};");
    emit("    return tables;");
    emit("}");
    emit("");
    emit("std::string_view list_checksum() noexcept { return {LIST_CHECKSUM, sizeof LIST_CHECKSUM - 1}; }");
    emit("");
    emit("}  // namespace pslookup");
    return out;
}

// Writes `content` to `path` through a temporary file beside it and a rename,
// so that `path` holds either its old content or all of the new one.
void write_file(const std::filesystem::path& path, const std::string& content) {
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    std::filesystem::create_directories(folder);
    const std::filesystem::path temporary = folder / ("." + path.filename().string() + ".tmp");
    {
        std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
        stream.write(content.data(), static_cast<std::streamsize>(content.size()));
        stream.close();
        if (!stream) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            throw std::filesystem::filesystem_error("cannot write", temporary, std::make_error_code(std::errc::io_error));
        }
    }
    std::error_code renamed;
    std::filesystem::rename(temporary, path, renamed);
    if (renamed) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw std::filesystem::filesystem_error("cannot rename", temporary, path, renamed);
    }
}

int fail(const std::string& message) {
    std::cerr << PROGRAM << ": error: " << message << '\n';
    return 1;
}

int usage() {
    std::cerr << "usage: " << PROGRAM << " LIST (-o OUT.cpp | --dump) --unicode PROPERTIES.txt\n";
    return 2;
}

int run(int argc, char** argv) {
    std::string list_path, output, properties_path;
    bool to_dump = false;
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if ((argument == "-o" || argument == "--unicode") && index + 1 < argc) {
            (argument == "-o" ? output : properties_path) = argv[++index];
        } else if (argument == "--dump") {
            to_dump = true;
        } else if (list_path.empty() && (argument == "-" || !argument.starts_with('-'))) {
            list_path = argument;
        } else {
            return usage();
        }
    }
    if (list_path.empty() || properties_path.empty() || to_dump == !output.empty()) return usage();

    // "-" reads the list from the standard input.
    std::ifstream file;
    if (list_path != "-") {
        file.open(list_path, std::ios::binary);
        if (!file) return fail("cannot read " + list_path + ": " + std::generic_category().message(errno));
    }
    std::istream& stream = list_path == "-" ? std::cin : file;
    const std::string data{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    if (stream.bad()) return fail("cannot read " + list_path);
    const TextProperties unicode = TextProperties::read(properties_path);

    ListTextChecks checks;
    checks.normalized = [&unicode](std::string_view label) {
        std::vector<char32_t> points;
        for (std::size_t position = 0; position < label.size();) {
            const utf8::Decoded found = utf8::decode(label, position);
            points.push_back(found.code_point);
            position += found.length;
        }
        return unicode.is_nfc(points);
    };
    // Quoted as the repr of a str quotes it, with the text properties of the interpreter that
    // lists given at run time are quoted by, so that a refusal reads the same from the build
    // and at run time.
    checks.quoted = [&unicode](std::string_view text) {
        return quote_text(text, [&unicode](char32_t c) { return unicode.escaped_in_comment(c); });
    };
    auto built = build_rule_tables(data, checks);
    if (const ListFault* fault = std::get_if<ListFault>(&built)) {
        return fail(list_path + (fault->line ? ":" + std::to_string(*fault->line) : std::string()) + ": " +
                    fault->reason);
    }
    const BuiltRuleTables& tables = *std::get<0>(built);
    const std::string checksum = sha256_hex(data);
    if (to_dump) {
        std::cout << dump(tables, checksum) << std::flush;
        return std::cout ? 0 : fail("cannot write the standard output");
    }
    try {
        write_file(output, source(tables, checksum, std::filesystem::path(list_path).filename().string(), unicode));
    } catch (const std::filesystem::filesystem_error& error) {
        return fail("cannot write " + output + ": " + error.code().message());
    }
    return 0;
}

}  // namespace
}  // namespace pslookup::table_source

int main(int argc, char** argv) {
    try {
        return pslookup::table_source::run(argc, argv);
    } catch (const std::exception& error) {
        return pslookup::table_source::fail(error.what());
    }
}
