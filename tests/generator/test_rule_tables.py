"""Tests of the rule table source program (src/table_source): the tables it writes for
a list, and the lists it refuses."""

import hashlib
import random
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools"))

import table_source  # noqa: E402

# The layout constants of src/lib/rule_tables.hpp that the tests read tables with.
FLAG_SUFFIX = 0x01
FLAG_WILDCARD = 0x02
FLAG_EXCEPTION = 0x04
ICANN_SHIFT = 3
EDGE_INDEX_SLOTS = 4
EDGE_INDEX_LOAD = 2
INDEX_CHILD_BITS = 21
INDEX_SPILLED = 1 << 31


class Tables:
    """The tables of one list as the program dumps them: `nodes` holds (first_edge,
    edge_count, flags), `edges` (label_start, label_end, child), `labels` the pool
    bytes, and `checksum` the list's SHA-256."""

    def __init__(self, dump):
        lines = dump.split(b"\n")
        self.checksum = lines[0].split()[1].decode("ascii")
        self.nodes = []
        self.edges = []
        for line in lines[4:]:
            fields = line.split(b" ", 5)
            if fields[0] == b"node":
                self.nodes.append((int(fields[2]), int(fields[3]), int(fields[4], 16)))
            elif fields[0] == b"edge":
                self.edges.append((int(fields[2]), int(fields[3]), int(fields[4])))
        self.labels = b""
        for (label_start, label_end, _), line in zip(self.edges, [line for line in lines if line.startswith(b"edge ")]):
            label = line.split(b" ", 5)[5]
            if label_start == len(self.labels):
                self.labels += label
        self.distinct_labels = len({edge[0] for edge in self.edges})

    def edge_label(self, edge):
        """The label bytes of edge number `edge`."""
        label_start, label_end, _ = self.edges[edge]
        return self.labels[label_start:label_end]


_WORK = Path(tempfile.mkdtemp(prefix="table-source-tests-"))


def _list_file(data, name="test.dat"):
    path = _WORK / name
    path.write_bytes(data)
    return path


def generate_bytes(data, name="test.dat"):
    """The Tables of list bytes `data`; fails the test when the program refuses them."""
    completed = table_source.run(_list_file(data, name), "--dump")
    assert completed.returncode == 0, completed.stderr
    return Tables(completed.stdout)


def source_of(text, name="test.dat"):
    """The C++ source that the program writes for list text `text` read from a file `name`."""
    output = _WORK / "tables.cpp"
    completed = table_source.run(_list_file(text.encode("utf-8"), name), "-o", output)
    assert completed.returncode == 0, completed.stderr
    return output.read_text(encoding="utf-8")


ICANN_BEGIN = "// ===BEGIN ICANN DOMAINS==="
ICANN_END = "// ===END ICANN DOMAINS==="
PRIVATE_BEGIN = "// ===BEGIN PRIVATE DOMAINS==="
PRIVATE_END = "// ===END PRIVATE DOMAINS==="


def list_text(icann, private=()):
    """A list file's text with the given rule lines in its ICANN section and, when there
    are any, its PRIVATE section."""
    lines = [ICANN_BEGIN, *icann, ICANN_END]
    if private:
        lines += [PRIVATE_BEGIN, *private, PRIVATE_END]
    return "\n".join(lines) + "\n"


def generate(text):
    """The tables for list text `text`."""
    return generate_bytes(text.encode("utf-8"))


def tables_without_checksum(text):
    """The dump of `text`'s tables without its checksum line, which alone depends on the bytes."""
    return table_source.run(_list_file(text.encode("utf-8")), "--dump").stdout.split(b"\n", 1)[1]


def rules_from_tables(tables):
    """Walks the tables back into {(rule, section)}, asserting the table invariants on the way.

    A rule is written as in the list ("a.b", "*.a.b", "!a.b"); a node with both the low
    and the ICANN bit of a kind gives that rule in the ICANN section, with only the low
    bit in the PRIVATE section.
    """
    names = {0: ()}
    rules = set()
    pool = bytearray()
    offsets = {}
    edge_total = 0
    for number, (first_edge, edge_count, flags) in enumerate(tables.nodes):
        assert first_edge == edge_total, number
        edge_total += edge_count
        low_bits = flags & 0x07
        icann_bits = (flags >> ICANN_SHIFT) & 0x07
        assert flags & 0xC0 == 0 and icann_bits in (0, low_bits), number
        assert (flags == 0) if number == 0 else (edge_count > 0 or flags != 0), number
        labels = [tables.edge_label(edge) for edge in range(first_edge, first_edge + edge_count)]
        assert labels == sorted(set(labels)), number
        for edge in range(first_edge, first_edge + edge_count):
            label_start, label_end, child = tables.edges[edge]
            assert child == edge + 1
            label = tables.labels[label_start:label_end]
            if label not in offsets:
                assert label_start == len(pool)
                offsets[label] = (label_start, label_end)
                pool += label
            assert (label_start, label_end) == offsets[label]
            names[child] = (label.decode("utf-8"),) + names[number]
        name = ".".join(names[number])
        for kind, prefix in ((FLAG_SUFFIX, ""), (FLAG_WILDCARD, "*."),
                             (FLAG_EXCEPTION, "!")):
            if low_bits & kind:
                rules.add((prefix + name, "ICANN" if icann_bits & kind else "PRIVATE"))
    assert edge_total == len(tables.edges)
    assert bytes(pool) == tables.labels
    return rules


def flags_by_name(tables):
    """{name: flags} for every node but the root."""
    names = {0: ""}
    flags = {}
    for number, (first_edge, edge_count, node_flags) in enumerate(tables.nodes):
        if number:
            flags[names[number]] = node_flags
        for edge in range(first_edge, first_edge + edge_count):
            label = tables.edge_label(edge).decode("utf-8")
            names[edge + 1] = label + ("." + names[number] if number else "")
    return flags


# The ICANN rules a, b.a, b, *.c.a and !d.c.a; the PRIVATE rules e.b.a and ü.b.
EXAMPLE = list_text(["a", "b.a", "b", "*.c.a", "!d.c.a"], ["e.b.a", "ü.b"])

EXAMPLE_DUMP = """\
nodes 9
edges 8
pool 14
node 0 0 2 0x00
node 1 2 2 0x09
node 2 4 2 0x09
node 3 6 1 0x09
node 4 7 1 0x12
node 5 8 0 0x01
node 6 8 0 0x01
node 7 8 0 0x01
node 8 8 0 0x24
edge 0 0 1 1 a
edge 1 1 2 2 b
edge 2 1 2 3 b
edge 3 2 3 4 c
edge 4 3 10 5 xn--tda
edge 5 10 12 6 ü
edge 6 12 13 7 e
edge 7 13 14 8 d
"""


def test_worked_example_table_for_table():
    data = EXAMPLE.encode("utf-8")
    dump = table_source.run(_list_file(data, "example.dat"), "--dump").stdout
    tables = Tables(dump)
    checksum = hashlib.sha256(data).hexdigest()
    assert dump.decode("utf-8") == "checksum {}\n{}".format(checksum, EXAMPLE_DUMP)
    assert tables.labels == "abcxn--tdaüed".encode("utf-8")
    assert tables.distinct_labels == 7


def _shuffled(lines, seed):
    lines = list(lines)
    random.Random(seed).shuffle(lines)
    return lines


# Each variant holds the rules of EXAMPLE, with their kinds and sections, and nothing else.
SAME_RULES = {
    "shuffled lines": list_text(_shuffled(["a", "b.a", "b", "*.c.a", "!d.c.a"], 1),
                                _shuffled(["e.b.a", "ü.b"], 2)),
    "moved comments and blank lines": "// header\n\n" + list_text(
        ["// the a rules", "a", "", "b.a", "   // indented comment", "b", "*.c.a", "", "!d.c.a"],
        ["e.b.a", "// ü", "ü.b", ""]) + "\n// trailer\n",
    "repeated rules": list_text(["a", "b.a", "b", "a", "*.c.a", "!d.c.a", "*.c.a", "b.a"],
                                ["e.b.a", "ü.b", "e.b.a"]),
    "U-label and A-label form": list_text(["a", "b.a", "b", "*.c.a", "!d.c.a"], ["xn--tda.b", "e.b.a", "ü.b"]),
    "A-label form first": list_text(["a", "b.a", "b", "*.c.a", "!d.c.a"], ["e.b.a", "xn--tda.b", "ü.b"]),
    "text after the rule and CRLF": list_text(["a\t// note", "b.a  extra words", " b", "*.c.a ", "!d.c.a"],
                                              ["e.b.a", "ü.b"]).replace("\n", "\r\n"),
}


@pytest.mark.parametrize("variant", sorted(SAME_RULES))
def test_same_rules_give_same_tables(variant):
    assert SAME_RULES[variant] != EXAMPLE
    assert tables_without_checksum(SAME_RULES[variant]) == tables_without_checksum(EXAMPLE)
    assert generate(SAME_RULES[variant]).checksum != generate(EXAMPLE).checksum


# (ICANN rules, PRIVATE rules, name, expected flags of its node)
FLAG_CASES = [
    # a rule in both sections keeps its ICANN bits
    (["a", "b.a"], ["b.a"], "b.a", 0x09),
    (["*.a"], ["*.a"], "a", 0x12),
    # a plain and a wildcard rule on one name set both bits
    (["a", "*.a"], [], "a", 0x1B),
    (["x"], ["a.x", "*.a.x"], "a.x", 0x03),
    # a name only on the way to longer rules, or only the base of a wildcard, has no plain bit
    (["x", "c.b.x"], [], "b.x", 0x00),
    (["x", "*.b.x"], [], "b.x", 0x12),
    # every U-label rule has its all-A-label twin with the same bits
    (["x"], ["ü.ö.x"], "xn--tda.xn--nda.x", 0x01),
    (["x", "!ü.x"], [], "xn--tda.x", 0x24),
]


@pytest.mark.parametrize("icann, private, name, flags", FLAG_CASES)
def test_rule_bits(icann, private, name, flags):
    assert flags_by_name(generate(list_text(icann, private)))[name] == flags


def test_children_in_bytewise_order_and_labels_stored_once():
    # A prefix label sorts before its extensions; "-" < digits < letters < non-ASCII bytes.
    tables = generate(list_text(["ü", "com", "co0", "co-op", "co", "xn--tda", "co.com", "co.co"]))
    root_first, root_count, _ = tables.nodes[0]
    root_labels = [tables.edge_label(edge) for edge in range(root_first, root_first + root_count)]
    assert root_labels == [b"co", b"co-op", b"co0", b"com", b"xn--tda", "ü".encode("utf-8")]
    # co is stored once for its three edges, com apart from co.
    assert tables.labels == "coco-opco0comxn--tdaü".encode("utf-8")
    assert tables.distinct_labels == 6 and len(tables.edges) == 8


ROUND_TRIP_RULES = list_text(["a", "b.a", "b", "*.c.a", "!d.c.a", "x"], ["e.b.a", "ü.b", "ü.ö.x", "*.p.x"])


def test_round_trip_of_small_list():
    assert rules_from_tables(generate(ROUND_TRIP_RULES)) == {
        ("a", "ICANN"), ("b.a", "ICANN"), ("b", "ICANN"), ("*.c.a", "ICANN"), ("!d.c.a", "ICANN"),
        ("x", "ICANN"), ("e.b.a", "PRIVATE"), ("ü.b", "PRIVATE"), ("xn--tda.b", "PRIVATE"),
        ("ü.ö.x", "PRIVATE"), ("xn--tda.xn--nda.x", "PRIVATE"), ("*.p.x", "PRIVATE"),
    }


def _rules_read_literally(text):
    """{(rule, section)} of a list read the plain way: every rule and, for a rule with
    U-labels, its all-A-label form; a rule found in both sections counts as ICANN."""
    markers = {ICANN_BEGIN: "ICANN", PRIVATE_BEGIN: "PRIVATE", ICANN_END: None, PRIVATE_END: None}
    section = None
    sections = {}
    for line in text.split("\n"):
        line = line.strip()
        if line in markers:
            section = markers[line]
        elif line and not line.startswith("//"):
            rule = line.split()[0]
            prefix = re.match(r"!|\*\.|", rule).group()
            labels = rule[len(prefix):].split(".")
            forms = {rule, prefix + ".".join(
                label if label.isascii() else "xn--" + label.encode("punycode").decode("ascii")
                for label in labels)}
            for form in forms:
                if sections.get(form) != "ICANN":
                    sections[form] = section
    return set(sections.items())


@pytest.fixture(scope="module")
def default_list():
    """(text, tables) of the list copy in data/."""
    data = (ROOT / "data" / "public_suffix_list.dat").read_bytes()
    return data.decode("utf-8"), generate_bytes(data, "public_suffix_list.dat")


def test_round_trip_of_default_list(default_list):
    text, tables = default_list
    assert rules_from_tables(tables) == _rules_read_literally(text)


def test_default_list_has_the_tree_of_its_plain_reading(default_list):
    # Every name on the way to a rule of the list, read the plain way, is a node with
    # the bits of its rules, and there is no other node; each distinct label of
    # those names is in the pool once.  Node, edge, label and pool figures follow
    # from these, so a list refresh changes nothing here.
    text, tables = default_list
    kinds = {"": FLAG_SUFFIX, "*.": FLAG_WILDCARD, "!": FLAG_EXCEPTION}
    expected = {}
    for rule, section in _rules_read_literally(text):
        prefix = re.match(r"!|\*\.|", rule).group()
        labels = rule[len(prefix):].split(".")
        for start in range(len(labels)):
            expected.setdefault(".".join(labels[start:]), 0)
        kind = kinds[prefix]
        expected[".".join(labels)] |= kind | (kind << ICANN_SHIFT if section == "ICANN" else 0)
    assert flags_by_name(tables) == expected
    labels = {label for name in expected for label in name.split(".")}
    assert tables.distinct_labels == len(labels)
    assert len(tables.labels) == sum(len(label.encode("utf-8")) for label in labels)
    assert tables.checksum == hashlib.sha256(text.encode("utf-8")).hexdigest()


def edge_index(source):
    """The buckets of the LIST_EDGE_INDEX of a generated `source`, each the list of its
    edges' numbers, and the set of buckets marked as spilled."""
    rows = source[source.index("LIST_EDGE_INDEX{{"):source.index("LIST_CHECKSUM")].split("\n")[1:]
    buckets = []
    spilled = set()
    for row in rows:
        if not row.startswith("    {{"):
            continue
        highs, lows, parents, targets = [[int(word, 16) for word in re.findall(r"0x([0-9a-f]{8})u", group)]
                                         for group in re.findall(r"\{(0x[^{}]*)\}", row)]
        buckets.append([(target & ((1 << INDEX_CHILD_BITS) - 1)) - 1
                        for parent, target in zip(parents, targets) if parent != 0xFFFFFFFF])
        if targets[-1] & INDEX_SPILLED:
            spilled.add(len(buckets) - 1)
    return buckets, spilled


def test_edge_index_finds_every_edge_from_its_hash(default_list):
    # Read the way the module reads it: from the bucket of the edge's hash on,
    # through buckets marked as spilled, each edge is found before the first
    # bucket without the mark; a bucket is marked only where an edge spilled.
    for text in (default_list[0], EXAMPLE):
        tables = generate(text)
        index, spilled = edge_index(source_of(text))
        assert len(index) >= len(tables.edges) / EDGE_INDEX_LOAD
        assert sorted(edge for bucket in index for edge in bucket) == list(range(len(tables.edges)))
        assert all(len(bucket) <= EDGE_INDEX_SLOTS for bucket in index)
        passed = set()
        for node, (first_edge, edge_count, _) in enumerate(tables.nodes):
            for edge in range(first_edge, first_edge + edge_count):
                key = int.from_bytes(tables.edge_label(edge)[:8].ljust(8, b"\0"), "big")
                product = ((key ^ node) * 0x9E3779B97F4A7C15) % 2 ** 64
                bucket = ((product >> 32) * len(index)) >> 32
                while edge not in index[bucket]:
                    assert len(index[bucket]) == EDGE_INDEX_SLOTS, (node, edge)
                    assert bucket in spilled, (node, edge)
                    passed.add(bucket)
                    bucket = (bucket + 1) % len(index)
        assert spilled == passed


# (case, list text, line at fault, part of the reason)
BAD_LISTS = [
    ("rule before the sections", "a\n" + list_text(["b"]), 1, "outside the ICANN and PRIVATE sections"),
    ("rule after the sections", list_text(["b"]) + "c\n", 4, "outside the ICANN and PRIVATE sections"),
    ("asterisk not leftmost", list_text(["a", "b.*.a"]), 3, "'*' is allowed only as the whole leftmost label"),
    ("asterisk alone", list_text(["*"]), 2, "has no name"),
    ("asterisk inside a label", list_text(["a", "*b.a"]), 3, "'*' inside label"),
    ("exception with wildcard", list_text(["a", "!*.a"]), 3, "'!' combined with '*'"),
    ("exclamation mark inside a label", list_text(["a", "b!c.a"]), 3, "'!' inside label"),
    ("exclamation mark alone", list_text(["!"]), 2, "empty name"),
    ("leading dot", list_text([".a"]), 2, "empty label"),
    ("trailing dot", list_text(["a."]), 2, "empty label"),
    ("two dots", list_text(["a..b"]), 2, "empty label"),
    ("upper-case ASCII", list_text(["a", "B.a"]), 3, "not lower case"),
    ("upper-case U-label", list_text(["a", "Ü.a"]), 3, "not lower case"),
    # U+A7DC, new in Unicode 16, lowers to U+019B; older interpreters take it as lower case.
    ("upper case of a newer Unicode", list_text(["a", "\ua7dc.a"]), 3, "not lower case"),
    ("character outside a-z 0-9 -", list_text(["a_b"]), 2, "character '_' not allowed"),
    ("label ending in a hyphen", list_text(["a-"]), 2, "begins or ends with '-'"),
    ("label not NFC", list_text(["u\u0308"]), 2, "normalisation form C"),
    ("invalid UTF-8", list_text(["a", "\udcff"]), 3, "not valid UTF-8"),
    ("unknown marker", "// ===BEGIN OTHER DOMAINS===\n", 1, "unknown section marker"),
    ("malformed marker", "// ===END ICANN DOMAINS\n", 1, "malformed section marker"),
    ("nested sections", ICANN_BEGIN + "\n" + PRIVATE_BEGIN + "\n", 2, "still open"),
    ("end of a section not open", ICANN_BEGIN + "\n" + PRIVATE_END + "\n", 2, "which is not open"),
    ("section opened twice", list_text(["a"]) + ICANN_BEGIN + "\n" + ICANN_END + "\n", 4, "opened a second time"),
    ("section open at the end", "// x\n" + ICANN_BEGIN + "\na\n", 2, "not closed by the end of the file"),
    ("section without rules", list_text(["a"]) + "// x\n" + PRIVATE_BEGIN + "\n// y\n\n" + PRIVATE_END + "\n", 5,
     "the PRIVATE section opened here holds no rule"),
    ("lines ending in CR alone", list_text(["a", "b"]).replace("\n", "\r"), 1, "carriage return inside the line"),
    ("CR inside a line", list_text(["a", "b\rc"]), 3, "carriage return inside the line"),
    ("U+FEFF before a rule", list_text(["a", "\ufeffb"]), 3, "U+FEFF"),
    ("U+FEFF in a comment", "\ufeff// x\n// \ufeff\n" + list_text(["a"]), 2, "U+FEFF"),
    ("kinds that differ between sections", list_text(["a", "b.a"], ["x.a", "*.b.a"]), 7,
     "PRIVATE wildcard rule on a name whose ICANN rules are plain"),
    ("marker ending in a Unicode space", list_text(["a"]).replace("DOMAINS===", "DOMAINS===\u3000", 1), 1,
     "malformed section marker"),
]

# Only a space or a tab ends a rule.  Python's str.split() and strip() take these for
# whitespace too, and cut "co\x1f.uk" down to the rule "co"; in a rule, before it or
# after it, each is refused like any character that has no place in a label.
FOREIGN_BLANKS = ["\v", "\f", "\x1c", "\x1f", "\x85", "\xa0", "\u3000", "\u2028"]
BAD_LISTS += [("U+{:04X} {}".format(ord(blank), place), list_text(["uk", rule.format(blank)]), 3, "whitespace")
              for blank in FOREIGN_BLANKS
              for place, rule in (("inside a rule", "co{}.uk"), ("before a rule", "{}co.uk"),
                                  ("after a rule", "co.uk{}"), ("alone on a line", "{}"))]


# A file without a single rule is not a list: (case, list text).
NO_RULES = [
    ("empty file", ""),
    ("byte order mark alone", "\ufeff"),
    ("comments only", "// The list\n// com\n\n  // net\n"),
]


def refusal(tmp_path, text):
    """The error message for list text `text`, checking that nothing was written."""
    path = tmp_path / "bad.dat"
    path.write_bytes(text.encode("utf-8", "surrogateescape"))
    output = tmp_path / "out" / "tables.cpp"
    completed = table_source.run(path, "-o", output)
    assert completed.returncode == 1 and completed.stdout == b""
    assert not output.parent.exists() or list(output.parent.iterdir()) == []
    return completed.stderr.decode("utf-8"), path


@pytest.mark.parametrize("text, line, reason", [case[1:] for case in BAD_LISTS],
                         ids=[case[0] for case in BAD_LISTS])
def test_bad_list_is_refused(tmp_path, text, line, reason):
    message, path = refusal(tmp_path, text)
    assert message.startswith("rule_table_source: error: {}:{}: ".format(path, line)) and reason in message


@pytest.mark.parametrize("text", [case[1] for case in NO_RULES], ids=[case[0] for case in NO_RULES])
def test_list_without_rules_is_refused(tmp_path, text):
    message, path = refusal(tmp_path, text)
    assert message == "rule_table_source: error: {}: no rule in the file; a list needs at least one rule " \
                      "inside its sections\n".format(path)


def _c_literal_bytes(literals):
    """The bytes of adjacent C string literals made only of printable ASCII and 3-digit octal escapes."""
    content = "".join(re.findall(r'"((?:[^"\\]|\\[0-7]{3})*)"', literals))
    return re.sub(r"\\([0-7]{3})", lambda match: chr(int(match.group(1), 8)), content).encode("latin-1")


def test_generated_source():
    # The label ü0 puts a digit right after an octal escape.
    text = list_text(["a", "b.a", "b", "*.c.a", "!d.c.a"], ["e.b.a", "ü.b", "ü0.b"])
    tables = generate(text)
    source = source_of(text, "example.dat")
    assert source.startswith("// Code generated by rule_table_source (src/table_source) from example.dat")
    for line in [
        "//   {}".format(tables.checksum),
        "// 11 nodes, 10 edges, 9 distinct labels in a 26-byte pool.",
        "//   ICANN    3 plain, 1 wildcard, 1 exception",
        "//   PRIVATE  5 plain, 0 wildcard, 0 exception",
        "//   max label offset 26 of 4294967295",
        "//   widest node 4 children of 65535",
        "//   nodes 11 of 2147483647",
        "static_assert(FLAG_WILDCARD == 0x02, \"FLAG_WILDCARD differs between rule_tables.hpp and the table source "
        "program\");",
        "static_assert(edge_index_hash(0, 1) == 0x9e3779b97f4a7c15u, \"edge_index_hash(0, 1) differs between "
        "rule_tables.hpp and the table source program\");",
        "constexpr std::array<RuleNode, 11> LIST_NODES{{",
        # each row names the rules of its node, or the node without rules
        "    {0, 2, 0x00},  // (root)",
        "    {8, 1, 0x09},  // b.a",
        "    {9, 1, 0x12},  // *.c.a",
        "    {10, 0, 0x01},  // ü0.b",
        "    {10, 0, 0x24},  // !d.c.a",
        "constexpr std::array<RuleEdge, 10> LIST_EDGES{{",
        "    {12, 19, 6},  // xn--tda.b",
        "    {2, 3, 4},  // c.a",
        '    "\\303\\274"  // 19 ü',
        "    0xc3bc300000000000u,  // ü0",
        'constexpr char LIST_CHECKSUM[] = "{}";'.format(tables.checksum),
    ]:
        assert line + "\n" in source
    pool = source[source.index("LIST_LABELS[] ="):source.index("LIST_CHECKSUM")]
    assert "\\303\\2740" in pool
    assert _c_literal_bytes(pool) == tables.labels


def test_generated_comments_escape_what_a_comment_cannot_show():
    source = source_of(list_text(["x", "*.a\u200db.x", "a.x", "*.a.x"]), "odd\\name\u202e.dat")
    assert source.startswith("// Code generated by rule_table_source (src/table_source) from odd\\u005cname\\u202e.dat")
    assert "    {4, 0, 0x1b},  // a.x, *.a.x\n" in source
    assert "    {4, 0, 0x12},  // *.a\\u200db.x\n" in source
    assert "\u200d" not in source and "\u202e" not in source


COMPILER = shutil.which("g++") or shutil.which("clang++")


@pytest.mark.skipif(COMPILER is None, reason="no C++ compiler")
def test_generated_source_compiles_without_warnings(tmp_path):
    source = tmp_path / "tables.cpp"
    source.write_text(source_of(EXAMPLE), encoding="utf-8")
    result = subprocess.run(
        [COMPILER, "-std=c++20", "-Wall", "-Wextra", "-Wpedantic", "-Wshadow", "-Wconversion",
         "-Wsign-conversion", "-Werror", "-I", str(ROOT / "src" / "lib"), "-c", str(source),
         "-o", str(tmp_path / "tables.o")],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
    assert result.returncode == 0, result.stdout
    assert result.stdout == ""


@pytest.mark.skipif(COMPILER is None, reason="no C++ compiler")
def test_generated_source_asserts_its_layout_against_the_header(tmp_path):
    # A header whose hash multiplier is not the one the tables were written with
    # stops the compilation of the tables.
    header = tmp_path / "include" / "rule_tables.hpp"
    header.parent.mkdir()
    text = (ROOT / "src" / "lib" / "rule_tables.hpp").read_text(encoding="utf-8")
    assert "0x9E37'79B9'7F4A'7C15ULL" in text
    header.write_text(text.replace("0x9E37'79B9'7F4A'7C15ULL", "0x9E37'79B9'7F4A'7C17ULL"), encoding="utf-8")
    source = tmp_path / "tables.cpp"
    source.write_text(source_of(EXAMPLE), encoding="utf-8")
    result = subprocess.run(
        [COMPILER, "-std=c++20", "-I", str(header.parent), "-I", str(ROOT / "src" / "lib"), "-c", str(source),
         "-o", str(tmp_path / "tables.o")],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
    assert result.returncode != 0
    assert "edge_index_hash(0, 1) differs between rule_tables.hpp and the table source program" in result.stdout


# Each compiler's option that caps what one constant evaluation may spend.
CONSTANT_EVALUATION_CAPS = {"g++": "-fconstexpr-ops-limit={}", "clang++": "-fconstexpr-steps={}"}
CAPPED_COMPILERS = [(name, path) for name, path in (
    ("g++", shutil.which("g++")),
    ("clang++", shutil.which("clang++") or shutil.which("clang++-16"))) if path]


@pytest.mark.skipif(not CAPPED_COMPILERS, reason="no C++ compiler")
@pytest.mark.parametrize("compiler", [path for _, path in CAPPED_COMPILERS],
                         ids=[name for name, _ in CAPPED_COMPILERS])
def test_generated_source_needs_no_constant_evaluation_that_grows_with_the_list(tmp_path, compiler):
    # The tables are checked when they are first used, not by the compiler: a list
    # of any size compiles under a cap on constant evaluation far below what one
    # step per edge would need.
    name = dict((path, name) for name, path in CAPPED_COMPILERS)[compiler]
    labels = ["l{}x{}".format(number, "q" * (number % 11)) for number in range(2000)]
    text = list_text(["com", "org"] + [label + ".com" for label in labels]
                     + ["*." + label + ".org" for label in labels[:500]])
    assert len(generate(text).edges) > 2000
    source = tmp_path / "tables.cpp"
    source.write_text(source_of(text, "large.dat"), encoding="utf-8")
    result = subprocess.run(
        [compiler, "-std=c++20", "-Werror", CONSTANT_EVALUATION_CAPS[name].format(1000),
         "-I", str(ROOT / "src" / "lib"), "-c", str(source), "-o", str(tmp_path / "tables.o")],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
    assert result.returncode == 0, result.stdout[-2000:]


def test_corrupt_tables_step_breaks_exactly_one_node_row():
    sys.path.insert(0, str(ROOT / "tests" / "fixtures"))
    import corrupt_tables

    tables = generate(EXAMPLE)
    source = source_of(EXAMPLE, "example.dat")
    broken = corrupt_tables.claim_missing_edges(source, 3, 7)
    changed = [(old, new) for old, new in zip(source.split("\n"), broken.split("\n")) if old != new]
    first_edge, _, flags = tables.nodes[3]
    assert len(changed) == 1 and len(broken.split("\n")) == len(source.split("\n"))
    assert changed[0][1].startswith("    {{{}, 7, 0x{:02x}}},".format(first_edge, flags))
    with pytest.raises(ValueError):
        corrupt_tables.claim_missing_edges(source, len(tables.nodes), 7)
    # The fixture itself: the node of fault claims five edges past the edge table's end.
    assert "    {2, 5, 0x09},  // fault  (broken:" in corrupt_tables.corrupt_source()


def test_command_line(tmp_path):
    # A refused list leaves an earlier output file as it was, and no other file.
    bad = tmp_path / "bad.dat"
    bad.write_bytes(list_text(["a", "A.b"]).encode("utf-8"))
    output = tmp_path / "tables.cpp"
    output.write_bytes(b"earlier output\n")
    refused = table_source.run(bad, "-o", output)
    assert refused.returncode == 1 and refused.stdout == b""
    assert "{}:3: label 'A' is not lower case".format(bad) in refused.stderr.decode("utf-8")
    assert output.read_bytes() == b"earlier output\n"
    # A good one replaces it, through no file left beside it.
    good = tmp_path / "good.dat"
    good.write_bytes(EXAMPLE.encode("utf-8"))
    assert table_source.run(good, "-o", output).returncode == 0
    assert output.read_text(encoding="utf-8").startswith("// Code generated by rule_table_source")
    assert sorted(path.name for path in tmp_path.iterdir()) == ["bad.dat", "good.dat", "tables.cpp"]
    unreadable = table_source.run(tmp_path / "missing.dat", "--dump")
    assert unreadable.returncode == 1
    assert "rule_table_source: error: cannot read {}".format(tmp_path / "missing.dat") in unreadable.stderr.decode()
