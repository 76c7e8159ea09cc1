#!/usr/bin/env python3
"""Compile a copy of the Public Suffix List into the module's rule tables.

Usage:
    rule_tables.py LIST -o OUT.cpp    write the tables as a C++ source file
    rule_tables.py LIST --dump        print the tables as text, one record a line
    --ucd DIR                         the Unicode case data that decides what is lower
                                      case (default: data/unicode-17.0.0)

The list is read as UTF-8 text, its lines ending in LF or CR LF; a byte order
mark may open the file.  The format's only blanks are the space and the tab:
lines whose first non-blank characters are "//" are comments; the comments
"===BEGIN ICANN DOMAINS===", "===END ICANN DOMAINS===", "===BEGIN PRIVATE
DOMAINS===" and "===END PRIVATE DOMAINS===" open and close the two sections.
Every other non-blank line holds one rule: the text up to the first space or tab
(anything after it on the line is ignored).  A rule is a name N of dot-separated
labels, written N (plain rule), "*." N (wildcard rule) or "!" N (exception
rule).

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

and, to speed up the search among a node's edges, two more tables:

  LIST_EDGE_KEYS  per edge, the first eight bytes of its label as a big-endian
               number, zero past the end of a shorter label ("ck" gives
               0x636b000000000000).  Where two keys differ they order their labels
               as the byte comparison does, so most search steps need only the key.
  LIST_EDGE_INDEX  EdgeIndexBucket {key_highs, key_lows, parents, targets} per
               bucket: a hash table over (parent node, label key).  Every edge is
               in the bucket edge_index_bucket(edge_index_hash(parent, key), bucket
               count), or, when that one already holds EDGE_INDEX_SLOTS (4) edges,
               in the next bucket with room (after the last comes the first); a
               bucket's edges fill its first slots in edge order.  A slot holds the
               edge's key (its high and low 32 bits apart), a parent word
               (edge_index_parent): the parent node in bits 0-20 and the label's
               byte length in bits 21-24 (15 for more than eight), and a target
               word (edge_index_target): the child node in bits 0-20, the child's
               flags in bits 21-26 and in bit 27 whether the child has edges (is
               no leaf).  Bit 31 of the last slot's target word is set when an
               edge whose hash leads to the bucket lies in a later one.  Empty
               slots hold key 0, parent 0xffffffff and target 0.  One bucket per
               EDGE_INDEX_LOAD (2) edges, at least one; no buckets when the tree
               has more nodes than a target can name.

The C++ source is UTF-8.  For reading it when debugging, each row carries a
comment: a node row the rules of its node as the list writes them ("co.uk",
"*.ck", "!www.ck"; its name when it carries none), an edge row the name of the
node it leads to, a key row its label, a pool entry its offset (and the label
itself when the literal shows it as octal escapes).  Characters that a
comment cannot show safely (controls, format characters, separators, the
backslash) are written as \\uXXXX there.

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
unbalanced section marker, a section still open at the end, a section that holds
no rule, an empty label, an asterisk anywhere but as the whole leftmost label,
an exclamation mark anywhere but in front of the rule, a wildcard combined with
an exception, any other whitespace in a rule (U+001C to U+001F, U+0085, U+00A0,
U+3000 and the rest of what Python's str.split() would take for a separator, so
that "co\\x1f.uk" is refused rather than read as "co"), a character other than
a-z, 0-9 and "-" in an ASCII label, a label that begins or ends with "-", a
label that is not lower case or not in Unicode normalisation form C, a carriage
return that does not end its line (a file whose lines end in CR alone reads as
one long comment line), and a U+FEFF anywhere but at the very start of the file.
A file without a single rule (empty, or comments only) is refused as a whole: it
is not a list, and tables built from it would answer every question from
nothing.

Rules are not lower-cased here: the list is published in lower case, and an
upper-case letter means a damaged copy that silently folding would hide.  What
lower case is comes from the Unicode data that the module lowers queries with
(--ucd), not from this interpreter's own, older Unicode version: a rule with a
character whose lower case is newer could never match its own U-label form.  A
name whose PRIVATE rules are of a kind its ICANN rules are not is refused too,
since the ICANN bits of a node must be either zero or equal to its low bits.
Tables that would overflow a field (MAX_EDGE_COUNT, MAX_NODE_COUNT,
MAX_LABEL_OFFSET) are refused the same way.

Standard library only; runs under Python 3.9 and later, PyPy included.
"""

import argparse
import functools
import hashlib
import os
import re
import sys
import unicodedata

import case_tables
from generator_io import InputError, report, write_files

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

# A rule written the way the list writes it: the prefix of each kind before its name.
KIND_PREFIXES = {FLAG_SUFFIX: "", FLAG_WILDCARD: "*.", FLAG_EXCEPTION: "!"}

ASCII_LABEL_CHARACTERS = frozenset("abcdefghijklmnopqrstuvwxyz0123456789-")

# The blanks of the list format: around a line, and ending a rule.
LINE_BLANKS = " \t"
RULE_END = re.compile("[ \t]")

BYTE_ORDER_MARK = "\ufeff"


@functools.lru_cache(maxsize=None)
def case_data(ucd_dir=case_tables.DEFAULT_UCD):
    """The Unicode case data read from `ucd_dir` (read once per folder)."""
    return case_tables.read_case_data(ucd_dir)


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


def _check_label(label, path, line, lower_case):
    """Raises InputError unless `label` may stand in the tables as it is; `lower_case` is
    the CaseData that says what lower case is."""
    if not label:
        raise InputError(path, line, "empty label (leading or trailing dot, or two dots in a row)")
    if label == "*":
        raise InputError(path, line, "'*' is allowed only as the whole leftmost label")
    if "*" in label:
        raise InputError(path, line, "'*' inside label {!r}; a wildcard is a whole leftmost label".format(label))
    if "!" in label:
        raise InputError(path, line, "'!' inside label {!r}; an exception mark stands only in front of a rule".format(
            label))
    if any(lower_case.lower_of(ord(character)) != (ord(character),) for character in label):
        raise InputError(path, line, "label {!r} is not lower case".format(label))
    for character in label:
        if character.isascii():
            if character not in ASCII_LABEL_CHARACTERS:
                raise InputError(path, line, "character {!r} not allowed in label {!r}".format(character, label))
        elif unicodedata.category(character) in ("Cc", "Cs"):
            raise InputError(path, line, "control character {!r} in label {!r}".format(character, label))
    if label.startswith("-") or label.endswith("-"):
        raise InputError(path, line, "label {!r} begins or ends with '-'".format(label))
    if not unicodedata.is_normalized("NFC", label):
        raise InputError(path, line, "label {!r} is not in Unicode normalisation form C".format(label))


def parse_rule(token, section, path, line, lower_case):
    """The Rule written as `token` on line `line`; raises InputError if it is invalid.
    `lower_case` is the CaseData that says what lower case is."""
    blank = next((character for character in token if character.isspace()), None)
    if blank is not None:
        raise InputError(path, line, "whitespace {!r} in rule {!r}; only a space or a tab ends a rule".format(
            blank, token))
    if token.startswith("!"):
        kind = FLAG_EXCEPTION
        name = token[1:]
        if "*" in name:
            raise InputError(path, line, "'!' combined with '*': an exception rule cannot be a wildcard")
    elif token.startswith("*."):
        kind = FLAG_WILDCARD
        name = token[2:]
    elif token == "*":
        raise InputError(path, line, "wildcard rule '*' has no name to the right of the asterisk")
    else:
        kind = FLAG_SUFFIX
        name = token
    if not name:
        raise InputError(path, line, "rule {!r} has an empty name".format(token))
    labels = tuple(name.split("."))
    for label in labels:
        _check_label(label, path, line, lower_case)
    return Rule(line, section, kind, labels)


def _section_marker(comment, path, line):
    """("BEGIN" or "END", section) if the comment text is a section marker, else None;
    raises InputError for a malformed or unknown marker."""
    body = comment.strip(LINE_BLANKS)
    for keyword in ("BEGIN", "END"):
        prefix = "===" + keyword
        if not body.startswith(prefix):
            continue
        if not body.endswith("===") or len(body) < len(prefix) + 3:
            raise InputError(path, line, "malformed section marker {!r}".format(body))
        name = body[len(prefix):-3].strip(LINE_BLANKS)
        section = SECTION_MARKERS.get(name)
        if section is None:
            raise InputError(path, line, "unknown section marker {!r}".format(body))
        return keyword, section
    return None


def parse_list(data, path, lower_case):
    """The rules of the list text `data` (bytes), in line order; raises InputError.
    `lower_case` is the CaseData that says what lower case is."""
    rules = []
    section = None
    section_line = None
    section_rules = 0
    sections_seen = set()
    if data.startswith(BYTE_ORDER_MARK.encode("utf-8")):
        data = data[3:]
    for number, raw_line in enumerate(data.split(b"\n"), start=1):
        try:
            text = raw_line.decode("utf-8")
        except UnicodeDecodeError as error:
            raise InputError(path, number, "not valid UTF-8 ({})".format(error.reason))
        if "\r" in text[:-1]:
            raise InputError(path, number, "carriage return inside the line; lines must end in LF or CR LF")
        if BYTE_ORDER_MARK in text:
            raise InputError(path, number, "U+FEFF (byte order mark) anywhere but at the very start of the file")
        stripped = text[:-1].strip(LINE_BLANKS) if text.endswith("\r") else text.strip(LINE_BLANKS)
        if not stripped:
            continue
        if stripped.startswith("//"):
            marker = _section_marker(stripped[2:], path, number)
            if marker is None:
                continue
            keyword, marker_section = marker
            if keyword == "BEGIN":
                if section is not None:
                    raise InputError(path, number, "{} section opened while the {} section is still open".format(
                        marker_section, section))
                if marker_section in sections_seen:
                    raise InputError(path, number, "{} section opened a second time".format(marker_section))
                section = marker_section
                section_line = number
                section_rules = 0
                sections_seen.add(marker_section)
            else:
                if section != marker_section:
                    raise InputError(path, number, "end of the {} section, which is not open".format(marker_section))
                if not section_rules:
                    raise InputError(path, section_line, "the {} section opened here holds no rule".format(section))
                section = None
            continue
        token = RULE_END.split(stripped, 1)[0]
        if section is None:
            raise InputError(path, number, "rule {!r} outside the ICANN and PRIVATE sections".format(token))
        rules.append(parse_rule(token, section, path, number, lower_case))
        section_rules += 1
    if section is not None:
        raise InputError(path, section_line, "the {} section opened here is not closed by the end of the file".format(
            section))
    if not rules:
        raise InputError(path, None, "no rule in the file; a list needs at least one rule inside its sections")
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
    """Raises InputError unless the ICANN bits of `node` are zero or equal to its low bits."""
    low_bits = node.flags & 0x07
    icann_bits = (node.flags >> ICANN_SHIFT) & 0x07
    if icann_bits == 0 or icann_bits == low_bits:
        return
    private_kinds = [(line, kind) for (section, kind), line in node.rule_lines.items()
                     if section == PRIVATE and not icann_bits & kind]
    line, kind = min(private_kinds)
    icann_kinds = ", ".join(KIND_NAMES[k] for k in KINDS if icann_bits & k)
    raise InputError(path, line, "PRIVATE {} rule on a name whose ICANN rules are {}; a name's rules "
                    "in both sections must be of the same kinds".format(KIND_NAMES[kind], icann_kinds))


def number_tree(root, path, checksum):
    """The RuleTableSet of the tree under `root`; raises InputError when a field would overflow."""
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
            raise InputError(path, extra, "a node would have {} children, more than {} fit in edge_count".format(
                len(children), MAX_EDGE_COUNT))
        if len(order) + len(children) > MAX_NODE_COUNT:
            extra = children[MAX_NODE_COUNT - len(order)][1].line
            raise InputError(path, extra, "the tables would have more than {} nodes, the largest child index".format(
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
                    raise InputError(path, child.line,
                                    "the label pool would pass {} bytes, the largest label offset".format(
                                        MAX_LABEL_OFFSET))
                offset = (len(labels), len(labels) + len(label))
                offsets[label] = offset
                labels += label
            edges.append((offset[0], offset[1], len(edges) + 1))
    return RuleTableSet(nodes, edges, bytes(labels), depths, len(offsets), checksum)


def generate(data, path, lower_case=None):
    """The RuleTableSet for the list text `data` (bytes) read from `path`; raises InputError.
    `lower_case` is the CaseData that says what lower case is, by default that of
    data/unicode-17.0.0."""
    rules = parse_list(data, path, case_data() if lower_case is None else lower_case)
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
    """`text` made safe for a // comment: letters and other visible characters stay as
    they are; the backslash (which could join the next line to the comment), controls,
    format characters and separators other than the space become \\uXXXX escapes."""
    parts = []
    for character in text:
        if character == "\\" or (character != " " and unicodedata.category(character)[0] in "CZ"):
            code_point = ord(character)
            parts.append("\\u{:04x}".format(code_point) if code_point <= 0xFFFF else "\\U{:08x}".format(code_point))
        else:
            parts.append(character)
    return "".join(parts)


def node_names(tables):
    """The name of every node of `tables`, its labels joined with dots ("" for the root)."""
    names = [""] * len(tables.nodes)
    for number, (first_edge, edge_count, _) in enumerate(tables.nodes):
        for edge in range(first_edge, first_edge + edge_count):
            label = tables.edge_label(edge).decode("utf-8")
            names[tables.edges[edge][2]] = label + "." + names[number] if number else label
    return names


def node_rules(name, flags):
    """The rules that a node named `name` with `flags` stands for, as the list writes
    them ("b.a", "*.c.a", "!d.c.a"), or just its name when it carries none."""
    rules = [KIND_PREFIXES[kind] + name for kind in KINDS if flags & kind]
    return ", ".join(rules) if rules else name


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


# The edge index: buckets of EDGE_INDEX_SLOTS edges, one cache line each, found
# by a hash over (parent node, label key); rule_tables.hpp computes the same hash
# and packs the same parent and target words, and the generated source asserts
# that its constants are these (_LAYOUT_ASSERTS).
EDGE_INDEX_SLOTS = 4
EDGE_INDEX_EMPTY = 0xFFFFFFFF
EDGE_INDEX_LOAD = 2  # edges per bucket on average, of EDGE_INDEX_SLOTS
EDGE_INDEX_CHILD_BITS = 21
EDGE_INDEX_LONG_LABEL = 0xF
EDGE_INDEX_SPILLED = 1 << 31
_WORD = (1 << 64) - 1


EDGE_INDEX_HASH_MULTIPLIER = 0x9E3779B97F4A7C15


def edge_index_hash(node, key):
    """The 64-bit hash of (node, label key) that places an edge in the index."""
    return ((key ^ node) * EDGE_INDEX_HASH_MULTIPLIER) & _WORD


def edge_index_bucket(hash_value, bucket_count):
    """The bucket of a hash: its high half scaled to the bucket count."""
    return ((hash_value >> 32) * bucket_count) >> 32


def edge_index(tables):
    """The edge index of `tables`: its buckets, each a list of up to EDGE_INDEX_SLOTS
    edge numbers (each edge in the bucket of its hash, or in the next one that has
    room), and the set of buckets that spilled (an edge whose hash leads there lies
    in a later bucket).  No buckets when the tree has more nodes than a target word
    can name."""
    if len(tables.nodes) > 1 << EDGE_INDEX_CHILD_BITS:
        return [], set()
    bucket_count = max(1, -(-len(tables.edges) // EDGE_INDEX_LOAD))
    buckets = [[] for _ in range(bucket_count)]
    spilled = set()
    for node, (first_edge, edge_count, _) in enumerate(tables.nodes):
        for edge in range(first_edge, first_edge + edge_count):
            bucket = edge_index_bucket(edge_index_hash(node, edge_key(tables.edge_label(edge))), bucket_count)
            while len(buckets[bucket]) == EDGE_INDEX_SLOTS:
                spilled.add(bucket)
                bucket = (bucket + 1) % bucket_count
            buckets[bucket].append(edge)
    return buckets, spilled


def edge_index_parent(tables, node, edge):
    """The parent word of `edge` (leaving `node`) in its index slot: node, label length."""
    size = len(tables.edge_label(edge))
    return node | (EDGE_INDEX_LONG_LABEL if size > 8 else size) << EDGE_INDEX_CHILD_BITS


def edge_index_target(tables, edge):
    """The target word of `edge` in its index slot: child, child's flags, whether it has edges."""
    child = tables.edges[edge][2]
    _, child_edges, flags = tables.nodes[child]
    return child | flags << EDGE_INDEX_CHILD_BITS | (child_edges != 0) << (EDGE_INDEX_CHILD_BITS + 6)


def _emit_preamble(tables, list_name):
    """The file's opening comment (what made it, from which list, its headroom) and includes."""
    counts = rule_counts(tables)
    widest = max(edge_count for _, edge_count, _ in tables.nodes)
    out = ["// Code generated by generator/rule_tables.py from {} -- DO NOT EDIT.".format(_comment_text(list_name)),
           "//",
           "// List checksum (SHA-256 of the list file):",
           "//   {}".format(tables.checksum),
           "// {} nodes, {} edges, {} distinct labels in a {}-byte pool.".format(
               len(tables.nodes), len(tables.edges), tables.distinct_labels, len(tables.labels)),
           "// Rules, counted per node (A-label twins included; a rule in both sections as ICANN):"]
    for section in (ICANN, PRIVATE):
        out.append("//   {:<8} {} plain, {} wildcard, {} exception".format(
            section, counts[(section, FLAG_SUFFIX)], counts[(section, FLAG_WILDCARD)],
            counts[(section, FLAG_EXCEPTION)]))
    out += ["// Headroom:",
            "//   max label offset {} of {}".format(len(tables.labels), MAX_LABEL_OFFSET),
            "//   widest node {} children of {}".format(widest, MAX_EDGE_COUNT),
            "//   nodes {} of {}".format(len(tables.nodes), MAX_NODE_COUNT),
            "//",
            "// To regenerate, run from the source tree",
            "//   python3 generator/rule_tables.py LIST -o OUT.cpp",
            "// with the list copy {} as LIST; the build does this itself when the list changes.".format(
                _comment_text(list_name)),
            "",
            '#include "rule_tables.hpp"',
            "",
            "#include <array>",
            "#include <cstdint>",
            ""]
    return out


# The layout constants that the tables below are packed with, each as the C++
# expression that rule_tables.hpp gives it: the compiler refuses a source whose
# reader would unpack them otherwise.
_LAYOUT_ASSERTS = (
    ("FLAG_SUFFIX", "0x{:02x}".format(FLAG_SUFFIX)),
    ("FLAG_WILDCARD", "0x{:02x}".format(FLAG_WILDCARD)),
    ("FLAG_EXCEPTION", "0x{:02x}".format(FLAG_EXCEPTION)),
    ("ICANN_SHIFT", "{}u".format(ICANN_SHIFT)),
    ("EDGE_INDEX_SLOTS", "{}u".format(EDGE_INDEX_SLOTS)),
    ("EDGE_INDEX_EMPTY", "0x{:08x}u".format(EDGE_INDEX_EMPTY)),
    ("IndexParent::NODE_BITS", "{}u".format(EDGE_INDEX_CHILD_BITS)),
    ("IndexParent::LONG_LABEL", "0x{:x}u".format(EDGE_INDEX_LONG_LABEL)),
    ("IndexTarget::CHILD_BITS", "{}u".format(EDGE_INDEX_CHILD_BITS)),
    ("IndexTarget::INNER_SHIFT", "{}u".format(EDGE_INDEX_CHILD_BITS + 6)),
    ("IndexTarget::SPILLED", "0x{:08x}u".format(EDGE_INDEX_SPILLED)),
    # The multiplier, as the hash of node 0 and label key 1.
    ("edge_index_hash(0, 1)", "0x{:016x}u".format(EDGE_INDEX_HASH_MULTIPLIER)),
)


def _emit_layout_asserts():
    """A static_assert for each layout constant that the generator and the reader share."""
    out = ["// The values the tables below were generated with."]
    for name, value in _LAYOUT_ASSERTS:
        out.append('static_assert({0} == {1}, "{0} differs between rule_tables.hpp and the generator");'.format(
            name, value))
    out.append("")
    return out


def _emit_nodes(tables, names):
    """LIST_NODES: {first_edge, edge_count, flags} per node, grouped by depth."""
    out = ["// {first_edge, edge_count, flags}, numbered breadth-first from the root; the",
           "// comment names the rules of the node, or the node itself when it carries none.",
           "constexpr std::array<RuleNode, {}> LIST_NODES{{{{".format(len(tables.nodes))]
    for depth, first, last in _depth_groups(tables.node_depths, 0):
        out.append("    // depth {}: nodes {} to {}".format(depth, first, last))
        for number in range(first, last + 1):
            first_edge, edge_count, flags = tables.nodes[number]
            out.append("    {{{}, {}, 0x{:02x}}},  // {}".format(
                first_edge, edge_count, flags, node_rules(names[number], flags) if number else "(root)"))
    out += ["}};", ""]
    return out


def _emit_edges(tables, names):
    """LIST_EDGES: {label_start, label_end, child} per edge, grouped by depth."""
    out = ["// {label_start, label_end, child}; edge k leads to node k + 1, whose name the",
           "// comment gives.",
           "constexpr std::array<RuleEdge, {}> LIST_EDGES{{{{".format(len(tables.edges))]
    for depth, first, last in _depth_groups(tables.node_depths[1:], 0):
        out.append("    // depth {}: edges {} to {}".format(depth, first, last))
        for label_start, label_end, child in tables.edges[first:last + 1]:
            out.append("    {{{}, {}, {}}},  // {}".format(label_start, label_end, child, names[child]))
    out += ["}};", ""]
    return out


def _emit_labels(tables):
    """LIST_LABELS: the label pool as adjacent string literals, one per distinct label."""
    out = ["// Every distinct label once, in the order of first use by LIST_EDGES; the",
           "// comment gives the label's offset, and the label itself when it is not ASCII."]
    if not tables.edges:
        return out + ['constexpr char LIST_LABELS[] = "";', ""]
    out.append("constexpr char LIST_LABELS[] =")
    seen = set()
    literals = []
    for label_start, label_end, _ in tables.edges:
        if label_start not in seen:
            seen.add(label_start)
            label = tables.labels[label_start:label_end]
            literals.append("    {}  // {}{}".format(
                _c_string_literal(label), label_start,
                "" if label.isascii() else " " + _comment_text(label.decode("utf-8"))))
    last_literal, _, last_comment = literals[-1].rpartition("  //")
    literals[-1] = "{};  //{}".format(last_literal, last_comment)
    return out + literals + [""]


def _emit_edge_keys(tables):
    """LIST_EDGE_KEYS: each edge's label key."""
    out = ["// The first eight bytes of each edge's label as a big-endian number, zero past",
           "// the end of a shorter label; the comment gives the label.",
           "constexpr std::array<std::uint64_t, {}> LIST_EDGE_KEYS{{{{".format(len(tables.edges))]
    for label_start, label_end, _ in tables.edges:
        label = tables.labels[label_start:label_end]
        out.append("    0x{:016x}u,  // {}".format(edge_key(label), _comment_text(label.decode("utf-8"))))
    out += ["}};", ""]
    return out


def _emit_edge_index(tables):
    """LIST_EDGE_INDEX: per bucket the keys, parent words and target words of its slots."""
    index, spilled = edge_index(tables)
    parents = {edge: node for node, (first_edge, edge_count, _) in enumerate(tables.nodes)
               for edge in range(first_edge, first_edge + edge_count)}
    out = ["// The edge index: per bucket the label keys, parent words and targets of its",
           "// edges; the comment gives their labels.",
           "constexpr std::array<EdgeIndexBucket, {}> LIST_EDGE_INDEX{{{{".format(len(index))]
    for number, bucket in enumerate(index):
        slots = bucket + [None] * (EDGE_INDEX_SLOTS - len(bucket))
        keys = [0 if edge is None else edge_key(tables.edge_label(edge)) for edge in slots]
        highs = ", ".join("0x{:08x}u".format(key >> 32) for key in keys)
        lows = ", ".join("0x{:08x}u".format(key & 0xFFFFFFFF) for key in keys)
        nodes = ", ".join("0x{:08x}u".format(EDGE_INDEX_EMPTY if edge is None else
                                             edge_index_parent(tables, parents[edge], edge))
                          for edge in slots)
        words = [0 if edge is None else edge_index_target(tables, edge) for edge in slots]
        if number in spilled:
            words[-1] |= EDGE_INDEX_SPILLED
        targets = ", ".join("0x{:08x}u".format(word) for word in words)
        labels = " ".join(_comment_text(tables.edge_label(edge).decode("utf-8")) for edge in bucket)
        out.append("    {{{{{}}}, {{{}}}, {{{}}}, {{{}}}}},{}".format(highs, lows, nodes, targets,
                                                             "  // " + labels if labels else ""))
    out += ["}};", ""]
    return out


def _emit_accessors(tables):
    """The checksum, and the functions through which the rest of the code reaches the tables."""
    return ['constexpr char LIST_CHECKSUM[] = "{}";'.format(tables.checksum),
            "",
            "}  // namespace",
            "",
            "const RuleTables& compiled_rule_tables() noexcept {",
            "    static const RuleTables tables{LIST_NODES, LIST_EDGES,",
            "                                   std::string_view(LIST_LABELS, sizeof LIST_LABELS - 1),",
            "                                   LIST_EDGE_KEYS, LIST_EDGE_INDEX};",
            "    return tables;",
            "}",
            "",
            "std::string_view list_checksum() noexcept { return {LIST_CHECKSUM, sizeof LIST_CHECKSUM - 1}; }",
            "",
            "}  // namespace pslookup"]


def format_source(tables, list_name):
    """The generated C++ source of `tables` as bytes; `list_name` is the list file's base name."""
    names = [_comment_text(name) for name in node_names(tables)]
    out = _emit_preamble(tables, list_name)
    out += ["namespace pslookup {", ""]
    out += _emit_layout_asserts()
    out += ["namespace {", ""]
    out += _emit_nodes(tables, names)
    out += _emit_edges(tables, names)
    out += _emit_labels(tables)
    out += _emit_edge_keys(tables)
    out += _emit_edge_index(tables)
    out += _emit_accessors(tables)
    return ("\n".join(out) + "\n").encode("utf-8")


def main(argv=None):
    """Runs the command line; returns the exit status (0, or 1 for a list that cannot be compiled)."""
    parser = argparse.ArgumentParser(description="Compile a Public Suffix List copy into rule tables.")
    parser.add_argument("list", metavar="LIST", help="the list file to compile")
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("-o", dest="output", metavar="OUT.cpp", help="write the C++ source here")
    mode.add_argument("--dump", action="store_true", help="print the tables as text to standard output")
    parser.add_argument("--ucd", metavar="DIR", default=case_tables.DEFAULT_UCD,
                        help="the Unicode case data that says what lower case is (default: %(default)s)")
    arguments = parser.parse_args(argv)

    program = "rule_tables.py"
    try:
        with open(arguments.list, "rb") as stream:
            data = stream.read()
    except OSError as error:
        report(program, "cannot read {}: {}".format(arguments.list, error.strerror or error))
        return 1
    try:
        tables = generate(data, arguments.list, case_data(arguments.ucd))
    except (InputError, OSError) as error:
        report(program, error)
        return 1
    if arguments.dump:
        sys.stdout.flush()
        sys.stdout.buffer.write(format_dump(tables))
        sys.stdout.buffer.flush()
        return 0
    try:
        write_files({arguments.output: format_source(tables, os.path.basename(arguments.list))})
    except OSError as error:
        report(program, "cannot write {}: {}".format(arguments.output, error.strerror or error))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
