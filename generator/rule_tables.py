#!/usr/bin/env python3
"""Compile a copy of the Public Suffix List into the module's rule tables.

Usage:
    rule_tables.py LIST -o OUT.cpp    write the tables as a C++ source file
    rule_tables.py LIST --dump        print the tables as text, one record a line

The list is read as UTF-8 text.  Lines whose first non-blank characters are
"//" are comments; the comments "===BEGIN ICANN DOMAINS===", "===END ICANN
DOMAINS===", "===BEGIN PRIVATE DOMAINS===" and "===END PRIVATE DOMAINS==="
open and close the two sections.  Every other non-blank line holds one rule: its
first whitespace-delimited token (anything after it on the line is ignored).  A
rule is a name N of dot-separated labels, written N (plain rule), "*." N
(wildcard rule) or "!" N (exception rule).

The output is four constants, all referring to each other by index or offset:

  LIST_NODES   RuleNode {first_edge, edge_count, flags} per node.  The tree holds
               one node per name that carries a rule or lies on the way to one,
               read from the right: node 0 is the root (the empty name), its
               children the top-level labels.  Nodes are numbered breadth-first,
               the children of each node in ascending bytewise label order (a
               label that is a prefix of another comes first).
                 first_edge  index in LIST_EDGES of the node's first child edge:
                             the number of edges of all nodes before it, for a
                             leaf as well.
                 edge_count  number of children, at most MAX_EDGE_COUNT.
                 flags       FLAG_SUFFIX (0x01), FLAG_WILDCARD (0x02) and
                             FLAG_EXCEPTION (0x04) for the rules of the name N
                             that the node stands for, in either section; the
                             same bits shifted left by ICANN_SHIFT (3) for its
                             rules in the ICANN section.  An ICANN plain rule so
                             gives 0x09, a PRIVATE one 0x01.
  LIST_EDGES   RuleEdge {label_start, label_end, child} per non-root node, in
               node order, so edge k leads to node k + 1.
                 label_start, label_end  the label's bytes in LIST_LABELS.
                 child       the node that the edge leads to.
  LIST_LABELS  every distinct label once, as UTF-8, concatenated without any
               separator in the order in which the edges first use them.
  LIST_CHECKSUM  SHA-256 of the list file's exact bytes, 64 lower-case hex digits.

and, to speed up the search among a node's edges, one more table:

  LIST_EDGE_KEYS  per edge, the first eight bytes of its label as a big-endian
               number, zero past the end of a shorter label ("ck" gives
               0x636b000000000000).  Where two keys differ they order their labels
               as the byte comparison does, so most search steps need only the key.

A rule with non-ASCII labels (U-labels) is entered a second time with each of
them replaced by its A-label, "xn--" followed by its Punycode form, so that a
query in either form finds it; the two forms are never mixed on one path.

Example: the ICANN rules uk, co.uk, *.ck and !www.ck and the PRIVATE rule
blogspot.co.uk give

  node  name            first_edge  edge_count  flags
  0     (root)          0           2           0x00
  1     ck              2           1           0x12   wildcard, ICANN
  2     uk              3           1           0x09   plain, ICANN
  3     www.ck          4           0           0x24   exception, ICANN
  4     co.uk           4           1           0x09
  5     blogspot.co.uk  5           0           0x01   plain, PRIVATE

  edge  label     label_start  label_end  child
  0     ck        0            2          1
  1     uk        2            4          2
  2     www       4            7          3
  3     co        7            9          4
  4     blogspot  9            17         5

  LIST_LABELS = "ckukwwwcoblogspot"

The output depends only on the set of rules with their kinds and sections; the
order of the lines and the comments change nothing but LIST_CHECKSUM.

Bad input is refused with the file, the line number and the reason, and no
output is written: a rule outside both sections, an unknown, nested or
unbalanced section marker, a section still open at the end, an empty label, an
asterisk anywhere but as the whole leftmost label, an exclamation mark anywhere
but in front of the rule, a wildcard combined with an exception, a character
other than a-z, 0-9 and "-" in an ASCII label, a label that begins or ends with
"-", and a label that is not lower case or not in Unicode normalisation form C.
Rules are not lower-cased here: the list is published in lower case, and an
upper-case letter means a damaged copy that silently folding would hide.  A
name whose PRIVATE rules are of a kind its ICANN rules are not is refused too,
since the ICANN bits of a node must be either zero or equal to its low bits.
Tables that would overflow a field (MAX_EDGE_COUNT, MAX_NODE_COUNT,
MAX_LABEL_OFFSET) are refused the same way.

Standard library only; runs under Python 3.9 and later, PyPy included.
"""

import argparse
import hashlib
import os
import sys
import unicodedata

# Rule bits; rule_tables.hpp declares the same values, and the generated source
# asserts that the two agree.
FLAG_SUFFIX = 0x01
FLAG_WILDCARD = 0x02
FLAG_EXCEPTION = 0x04
ICANN_SHIFT = 3

# Field widths of RuleNode and RuleEdge: edge_count is unsigned 16-bit, child a
# signed 32-bit node index, label_start and label_end unsigned 32-bit offsets.
MAX_EDGE_COUNT = 0xFFFF
MAX_NODE_COUNT = 0x7FFFFFFF
MAX_LABEL_OFFSET = 0xFFFFFFFF

ICANN = "ICANN"
PRIVATE = "PRIVATE"
SECTION_MARKERS = {"ICANN DOMAINS": ICANN, "PRIVATE DOMAINS": PRIVATE}

KIND_NAMES = {FLAG_SUFFIX: "plain", FLAG_WILDCARD: "wildcard", FLAG_EXCEPTION: "exception"}
KINDS = (FLAG_SUFFIX, FLAG_WILDCARD, FLAG_EXCEPTION)

ASCII_LABEL_CHARACTERS = frozenset("abcdefghijklmnopqrstuvwxyz0123456789-")


class ListError(Exception):
    """A list that cannot be compiled: `path`, the 1-based `line` at fault and `reason`."""

    def __init__(self, path, line, reason):
        super().__init__(path, line, reason)
        self.path = path
        self.line = line
        self.reason = reason

    def __str__(self):
        return "{}:{}: {}".format(self.path, self.line, self.reason)


class Rule:
    """One rule line: its line number, section, kind bit and labels (left to right)."""

    __slots__ = ("line", "section", "kind", "labels")

    def __init__(self, line, section, kind, labels):
        self.line = line
        self.section = section
        self.kind = kind
        self.labels = labels

    def bits(self):
        """The flags this rule adds to its node: the kind bit, twice for ICANN."""
        if self.section == ICANN:
            return self.kind | (self.kind << ICANN_SHIFT)
        return self.kind


class RuleTableSet:
    """The generated tables as plain Python values, ready to be written out.

    `nodes` holds (first_edge, edge_count, flags), `edges` (label_start,
    label_end, child), `labels` the pool bytes; `node_depths[i]` is the number of
    labels of node i's name.
    """

    def __init__(self, nodes, edges, labels, node_depths, distinct_labels, checksum):
        self.nodes = nodes
        self.edges = edges
        self.labels = labels
        self.node_depths = node_depths
        self.distinct_labels = distinct_labels
        self.checksum = checksum

    def edge_label(self, edge):
        """The label bytes of edge number `edge`."""
        label_start, label_end, _ = self.edges[edge]
        return self.labels[label_start:label_end]


class _TreeNode:
    """A name in the rule tree: children keyed by label bytes, and its rule bits.

    `line` is the line of the rule that created the node; `rule_lines` maps
    (section, kind) to the first line that gave the node that rule.
    """

    __slots__ = ("children", "flags", "line", "rule_lines")

    def __init__(self, line):
        self.children = {}
        self.flags = 0
        self.line = line
        self.rule_lines = {}


def a_label(label):
    """The A-label of U-label `label`: "xn--" and its Punycode, nothing else mapped."""
    return "xn--" + label.encode("punycode").decode("ascii")


def _check_label(label, path, line):
    """Raises ListError unless `label` may stand in the tables as it is."""
    if not label:
        raise ListError(path, line, "empty label (leading or trailing dot, or two dots in a row)")
    if label == "*":
        raise ListError(path, line, "'*' is allowed only as the whole leftmost label")
    if "*" in label:
        raise ListError(path, line, "'*' inside label {!r}; a wildcard is a whole leftmost label".format(label))
    if "!" in label:
        raise ListError(path, line, "'!' inside label {!r}; an exception mark stands only in front of a rule".format(
            label))
    if label != label.lower():
        raise ListError(path, line, "label {!r} is not lower case".format(label))
    for character in label:
        if character.isascii():
            if character not in ASCII_LABEL_CHARACTERS:
                raise ListError(path, line, "character {!r} not allowed in label {!r}".format(character, label))
        elif unicodedata.category(character) in ("Cc", "Cs"):
            raise ListError(path, line, "control character {!r} in label {!r}".format(character, label))
    if label.startswith("-") or label.endswith("-"):
        raise ListError(path, line, "label {!r} begins or ends with '-'".format(label))
    if not unicodedata.is_normalized("NFC", label):
        raise ListError(path, line, "label {!r} is not in Unicode normalisation form C".format(label))


def parse_rule(token, section, path, line):
    """The Rule written as `token` on line `line`; raises ListError if it is invalid."""
    if token.startswith("!"):
        kind = FLAG_EXCEPTION
        name = token[1:]
        if "*" in name:
            raise ListError(path, line, "'!' combined with '*': an exception rule cannot be a wildcard")
    elif token.startswith("*."):
        kind = FLAG_WILDCARD
        name = token[2:]
    elif token == "*":
        raise ListError(path, line, "wildcard rule '*' has no name to the right of the asterisk")
    else:
        kind = FLAG_SUFFIX
        name = token
    if not name:
        raise ListError(path, line, "rule {!r} has an empty name".format(token))
    labels = tuple(name.split("."))
    for label in labels:
        _check_label(label, path, line)
    return Rule(line, section, kind, labels)


def _section_marker(comment, path, line):
    """("BEGIN" or "END", section) if the comment text is a section marker, else None;
    raises ListError for a malformed or unknown marker."""
    body = comment.strip()
    for keyword in ("BEGIN", "END"):
        prefix = "===" + keyword
        if not body.startswith(prefix):
            continue
        if not body.endswith("===") or len(body) < len(prefix) + 3:
            raise ListError(path, line, "malformed section marker {!r}".format(body))
        name = body[len(prefix):-3].strip()
        section = SECTION_MARKERS.get(name)
        if section is None:
            raise ListError(path, line, "unknown section marker {!r}".format(body))
        return keyword, section
    return None


def parse_list(data, path):
    """The rules of the list text `data` (bytes), in line order; raises ListError."""
    rules = []
    section = None
    section_line = None
    sections_seen = set()
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    for number, raw_line in enumerate(data.split(b"\n"), start=1):
        try:
            text = raw_line.decode("utf-8")
        except UnicodeDecodeError as error:
            raise ListError(path, number, "not valid UTF-8 ({})".format(error.reason))
        stripped = text.strip()
        if not stripped:
            continue
        if stripped.startswith("//"):
            marker = _section_marker(stripped[2:], path, number)
            if marker is None:
                continue
            keyword, marker_section = marker
            if keyword == "BEGIN":
                if section is not None:
                    raise ListError(path, number, "{} section opened while the {} section is still open".format(
                        marker_section, section))
                if marker_section in sections_seen:
                    raise ListError(path, number, "{} section opened a second time".format(marker_section))
                section = marker_section
                section_line = number
                sections_seen.add(marker_section)
            else:
                if section != marker_section:
                    raise ListError(path, number, "end of the {} section, which is not open".format(marker_section))
                section = None
            continue
        token = stripped.split()[0]
        if section is None:
            raise ListError(path, number, "rule {!r} outside the ICANN and PRIVATE sections".format(token))
        rules.append(parse_rule(token, section, path, number))
    if section is not None:
        raise ListError(path, section_line, "the {} section opened here is not closed by the end of the file".format(
            section))
    return rules


def _add_path(root, labels, rule):
    """Walks `labels` from the right, creating nodes, and adds the rule's bits at the end."""
    node = root
    for label in reversed(labels):
        key = label.encode("utf-8")
        child = node.children.get(key)
        if child is None:
            child = _TreeNode(rule.line)
            node.children[key] = child
        node = child
    node.flags |= rule.bits()
    node.rule_lines.setdefault((rule.section, rule.kind), rule.line)


def build_tree(rules):
    """The rule tree of `rules`: each rule on its path, and U-label rules again in A-label form."""
    root = _TreeNode(None)
    for rule in rules:
        _add_path(root, rule.labels, rule)
        if not all(label.isascii() for label in rule.labels):
            _add_path(root, tuple(label if label.isascii() else a_label(label) for label in rule.labels), rule)
    return root


def _check_sections(node, path):
    """Raises ListError unless the ICANN bits of `node` are zero or equal to its low bits."""
    low_bits = node.flags & 0x07
    icann_bits = (node.flags >> ICANN_SHIFT) & 0x07
    if icann_bits == 0 or icann_bits == low_bits:
        return
    private_kinds = [(line, kind) for (section, kind), line in node.rule_lines.items()
                     if section == PRIVATE and not icann_bits & kind]
    line, kind = min(private_kinds)
    icann_kinds = ", ".join(KIND_NAMES[k] for k in KINDS if icann_bits & k)
    raise ListError(path, line, "PRIVATE {} rule on a name whose ICANN rules are {}; a name's rules "
                    "in both sections must be of the same kinds".format(KIND_NAMES[kind], icann_kinds))


def number_tree(root, path, checksum):
    """The RuleTableSet of the tree under `root`; raises ListError when a field would overflow."""
    # Breadth-first numbering, children in ascending bytewise label order.
    order = [root]
    depths = [0]
    sorted_children = []
    position = 0
    while position < len(order):
        node = order[position]
        children = sorted(node.children.items())
        sorted_children.append(children)
        if len(children) > MAX_EDGE_COUNT:
            extra = sorted(child.line for _, child in children)[MAX_EDGE_COUNT]
            raise ListError(path, extra, "a node would have {} children, more than {} fit in edge_count".format(
                len(children), MAX_EDGE_COUNT))
        if len(order) + len(children) > MAX_NODE_COUNT:
            extra = children[MAX_NODE_COUNT - len(order)][1].line
            raise ListError(path, extra, "the tables would have more than {} nodes, the largest child index".format(
                MAX_NODE_COUNT))
        _check_sections(node, path)
        order.extend(child for _, child in children)
        depths.extend([depths[position] + 1] * len(children))
        position += 1

    nodes = []
    edges = []
    labels = bytearray()
    offsets = {}
    for number, node in enumerate(order):
        nodes.append((len(edges), len(sorted_children[number]), node.flags))
        for label, child in sorted_children[number]:
            offset = offsets.get(label)
            if offset is None:
                if len(labels) + len(label) > MAX_LABEL_OFFSET:
                    raise ListError(path, child.line,
                                    "the label pool would pass {} bytes, the largest label offset".format(
                                        MAX_LABEL_OFFSET))
                offset = (len(labels), len(labels) + len(label))
                offsets[label] = offset
                labels += label
            edges.append((offset[0], offset[1], len(edges) + 1))
    return RuleTableSet(nodes, edges, bytes(labels), depths, len(offsets), checksum)


def generate(data, path):
    """The RuleTableSet for the list text `data` (bytes) read from `path`; raises ListError."""
    rules = parse_list(data, path)
    return number_tree(build_tree(rules), path, hashlib.sha256(data).hexdigest())


def format_dump(tables):
    """The text dump of `tables` as UTF-8 bytes, one record a line."""
    lines = [
        "checksum {}".format(tables.checksum),
        "nodes {}".format(len(tables.nodes)),
        "edges {}".format(len(tables.edges)),
        "pool {}".format(len(tables.labels)),
    ]
    for number, (first_edge, edge_count, flags) in enumerate(tables.nodes):
        lines.append("node {} {} {} 0x{:02x}".format(number, first_edge, edge_count, flags))
    for number, (label_start, label_end, child) in enumerate(tables.edges):
        label = tables.labels[label_start:label_end].decode("utf-8")
        lines.append("edge {} {} {} {} {}".format(number, label_start, label_end, child, label))
    return ("\n".join(lines) + "\n").encode("utf-8")


def rule_counts(tables):
    """{(section, kind): number of nodes carrying that rule}; a rule in both sections counts as ICANN."""
    counts = {(section, kind): 0 for section in (ICANN, PRIVATE) for kind in KINDS}
    for _, _, flags in tables.nodes:
        for kind in KINDS:
            if flags & (kind << ICANN_SHIFT):
                counts[(ICANN, kind)] += 1
            elif flags & kind:
                counts[(PRIVATE, kind)] += 1
    return counts


def _c_string_literal(label):
    """`label` (bytes) as a C++ string literal; bytes outside printable ASCII become
    three-digit octal escapes, which never absorb a following digit."""
    parts = ['"']
    for byte in label:
        if 0x20 <= byte < 0x7F and byte not in b'"\\?':
            parts.append(chr(byte))
        else:
            parts.append("\\{:03o}".format(byte))
    parts.append('"')
    return "".join(parts)


def _comment_text(text):
    """`text` made safe for a // comment: printable ASCII, backslashes doubled."""
    return text.encode("unicode_escape").decode("ascii")


def _depth_groups(depths, first):
    """(depth, first index, last index) per run of equal depths, indexes shifted by `first`."""
    groups = []
    start = 0
    for index in range(1, len(depths) + 1):
        if index == len(depths) or depths[index] != depths[start]:
            groups.append((depths[start], start + first, index - 1 + first))
            start = index
    return groups


def edge_key(label):
    """The first eight bytes of `label` (bytes) as a big-endian number, zero-padded."""
    return int.from_bytes(label[:8].ljust(8, b"\0"), "big")


def format_source(tables, list_name):
    """The generated C++ source of `tables` as bytes; `list_name` is the list file's base name."""
    counts = rule_counts(tables)
    widest = max(edge_count for _, edge_count, _ in tables.nodes)
    out = []
    emit = out.append
    emit("// Code generated by generator/rule_tables.py from {} -- DO NOT EDIT.".format(_comment_text(list_name)))
    emit("//")
    emit("// List checksum (SHA-256 of the list file):")
    emit("//   {}".format(tables.checksum))
    emit("// {} nodes, {} edges, {} distinct labels in a {}-byte pool.".format(
        len(tables.nodes), len(tables.edges), tables.distinct_labels, len(tables.labels)))
    emit("// Rules, counted per node (A-label twins included; a rule in both sections as ICANN):")
    for section in (ICANN, PRIVATE):
        emit("//   {:<8} {} plain, {} wildcard, {} exception".format(
            section, counts[(section, FLAG_SUFFIX)], counts[(section, FLAG_WILDCARD)],
            counts[(section, FLAG_EXCEPTION)]))
    emit("// Headroom:")
    emit("//   max label offset {} of {}".format(len(tables.labels), MAX_LABEL_OFFSET))
    emit("//   widest node {} children of {}".format(widest, MAX_EDGE_COUNT))
    emit("//   nodes {} of {}".format(len(tables.nodes), MAX_NODE_COUNT))
    emit("//")
    emit("// To regenerate, run from the source tree")
    emit("//   python3 generator/rule_tables.py LIST -o OUT.cpp")
    emit("// with the list copy {} as LIST; the build does this itself when the list changes.".format(
        _comment_text(list_name)))
    emit("")
    emit('#include "rule_tables.hpp"')
    emit("")
    emit("#include <array>")
    emit("#include <cstdint>")
    emit("")
    emit("namespace pslookup {")
    emit("")
    emit("// The values the tables below were generated with.")
    for name, value in (("FLAG_SUFFIX", "0x{:02x}".format(FLAG_SUFFIX)),
                        ("FLAG_WILDCARD", "0x{:02x}".format(FLAG_WILDCARD)),
                        ("FLAG_EXCEPTION", "0x{:02x}".format(FLAG_EXCEPTION)),
                        ("ICANN_SHIFT", "{}u".format(ICANN_SHIFT))):
        emit('static_assert({0} == {1}, "{0} differs between rule_tables.hpp and the generator");'.format(name, value))
    emit("")
    emit("namespace {")
    emit("")
    emit("// {first_edge, edge_count, flags}, numbered breadth-first from the root.")
    emit("constexpr std::array<RuleNode, {}> LIST_NODES{{{{".format(len(tables.nodes)))
    for depth, first, last in _depth_groups(tables.node_depths, 0):
        emit("    // depth {}: nodes {} to {}".format(depth, first, last))
        for first_edge, edge_count, flags in tables.nodes[first:last + 1]:
            emit("    {{{}, {}, 0x{:02x}}},".format(first_edge, edge_count, flags))
    emit("}};")
    emit("")
    emit("// {label_start, label_end, child}; edge k leads to node k + 1.")
    emit("constexpr std::array<RuleEdge, {}> LIST_EDGES{{{{".format(len(tables.edges)))
    for depth, first, last in _depth_groups(tables.node_depths[1:], 0):
        emit("    // depth {}: edges {} to {}".format(depth, first, last))
        for label_start, label_end, child in tables.edges[first:last + 1]:
            emit("    {{{}, {}, {}}},".format(label_start, label_end, child))
    emit("}};")
    emit("")
    emit("// Every distinct label once, in the order of first use by LIST_EDGES; the")
    emit("// comment gives the label's offset.")
    if tables.edges:
        emit("constexpr char LIST_LABELS[] =")
        seen = set()
        literals = []
        for label_start, label_end, _ in tables.edges:
            if label_start not in seen:
                seen.add(label_start)
                literals.append("    {}  // {}".format(
                    _c_string_literal(tables.labels[label_start:label_end]), label_start))
        last_literal, _, last_comment = literals[-1].rpartition("  //")
        literals[-1] = "{};  //{}".format(last_literal, last_comment)
        out.extend(literals)
    else:
        emit('constexpr char LIST_LABELS[] = "";')
    emit("")
    emit("// The first eight bytes of each edge's label as a big-endian number, zero past")
    emit("// the end of a shorter label.")
    emit("constexpr std::array<std::uint64_t, {}> LIST_EDGE_KEYS{{{{".format(len(tables.edges)))
    for label_start, label_end, _ in tables.edges:
        emit("    0x{:016x}u,".format(edge_key(tables.labels[label_start:label_end])))
    emit("}};")
    emit("")
    emit('constexpr char LIST_CHECKSUM[] = "{}";'.format(tables.checksum))
    emit("")
    emit("}  // namespace")
    emit("")
    emit("const RuleTables& compiled_rule_tables() noexcept {")
    emit("    static constexpr RuleTables tables{LIST_NODES, LIST_EDGES,")
    emit("                                       std::string_view(LIST_LABELS, sizeof LIST_LABELS - 1),")
    emit("                                       LIST_EDGE_KEYS};")
    emit("    return tables;")
    emit("}")
    emit("")
    emit("std::string_view list_checksum() noexcept { return {LIST_CHECKSUM, sizeof LIST_CHECKSUM - 1}; }")
    emit("")
    emit("}  // namespace pslookup")
    return ("\n".join(out) + "\n").encode("ascii")


def write_file(path, content):
    """Writes `content` to `path` through a temporary file in the same directory, so
    that `path` is either left as it was or replaced whole."""
    directory = os.path.dirname(os.path.abspath(path))
    os.makedirs(directory, exist_ok=True)
    temporary = os.path.join(directory, ".{}.{}.tmp".format(os.path.basename(path), os.getpid()))
    descriptor = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
    try:
        with os.fdopen(descriptor, "wb") as stream:
            stream.write(content)
        os.replace(temporary, path)
    except BaseException:
        if os.path.exists(temporary):
            os.remove(temporary)
        raise


def main(argv=None):
    """Runs the command line; returns the exit status (0, or 1 for a list that cannot be compiled)."""
    parser = argparse.ArgumentParser(description="Compile a Public Suffix List copy into rule tables.")
    parser.add_argument("list", metavar="LIST", help="the list file to compile")
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("-o", dest="output", metavar="OUT.cpp", help="write the C++ source here")
    mode.add_argument("--dump", action="store_true", help="print the tables as text to standard output")
    arguments = parser.parse_args(argv)

    program = os.path.basename(sys.argv[0]) if sys.argv and sys.argv[0] else "rule_tables.py"
    try:
        with open(arguments.list, "rb") as stream:
            data = stream.read()
    except OSError as error:
        print("{}: error: cannot read {}: {}".format(program, arguments.list, error.strerror), file=sys.stderr)
        return 1
    try:
        tables = generate(data, arguments.list)
    except ListError as error:
        print("{}: error: {}".format(program, error), file=sys.stderr)
        return 1
    if arguments.dump:
        sys.stdout.flush()
        sys.stdout.buffer.write(format_dump(tables))
        sys.stdout.buffer.flush()
        return 0
    try:
        write_file(arguments.output, format_source(tables, os.path.basename(arguments.list)))
    except OSError as error:
        print("{}: error: cannot write {}: {}".format(program, arguments.output, error.strerror), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
