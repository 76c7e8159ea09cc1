"""A slow, literal model of the six lookups, for checking the extension module against.

Everything here is written the plain way and shares nothing with the module: the rules are parsed
from the list text (each U-label rule doubled with its A-label twin by the standard library's
Punycode codec), the walk goes over a dictionary of rule names, and names are lower-cased
character by character from the Unicode case data in case_data.txt, with the Final_Sigma rule
applied to the whole name.  Standard library only; runs on Python 3.9 and later.
"""

import functools
import os

HERE = os.path.dirname(os.path.abspath(__file__))
CASE_DATA = os.path.join(HERE, "case_data.txt")

CAPITAL_SIGMA = "\u03a3"
SMALL_SIGMA = "\u03c3"
FINAL_SIGMA = "\u03c2"

PLAIN, WILDCARD, EXCEPTION = "plain", "wildcard", "exception"
ICANN, PRIVATE = "ICANN", "PRIVATE"


class CaseData:
    """Full lower-case mappings and the Cased and Case_Ignorable properties."""

    def __init__(self, path=CASE_DATA):
        self.lower = {}
        self.cased = []
        self.ignorable = []
        self.version = None
        with open(path, encoding="utf-8") as lines:
            for line in lines:
                if line.startswith("#") or not line.strip():
                    continue
                keyword, *fields = line.split()
                if keyword == "version":
                    self.version = fields[0]
                elif keyword == "lower":
                    self.lower[chr(int(fields[0], 16))] = "".join(chr(int(f, 16)) for f in fields[1:])
                elif keyword in ("cased", "ignorable"):
                    getattr(self, keyword).append((int(fields[0], 16), int(fields[1], 16)))
                else:
                    raise ValueError("%s: unknown record %r" % (path, line))
        self._cased = _members(self.cased)
        self._ignorable = _members(self.ignorable)

    def is_cased(self, character):
        return ord(character) in self._cased

    def is_case_ignorable(self, character):
        return ord(character) in self._ignorable

    def is_final_sigma(self, text, index):
        """Whether the capital sigma at text[index] is in the Final_Sigma context of the text."""
        before = index - 1
        while before >= 0 and self.is_case_ignorable(text[before]):
            before -= 1
        if before < 0 or not self.is_cased(text[before]):
            return False
        after = index + 1
        while after < len(text) and self.is_case_ignorable(text[after]):
            after += 1
        return after == len(text) or not self.is_cased(text[after])

    def to_lower(self, text):
        """The full default lower case of `text`, character by character."""
        pieces = []
        for index, character in enumerate(text):
            if character == CAPITAL_SIGMA:
                pieces.append(FINAL_SIGMA if self.is_final_sigma(text, index) else SMALL_SIGMA)
            else:
                pieces.append(self.lower.get(character, character))
        return "".join(pieces)


def _members(ranges):
    """The set of code points in inclusive (first, last) ranges."""
    members = set()
    for first, last in ranges:
        members.update(range(first, last + 1))
    return frozenset(members)


def parse_rules(list_text):
    """Yields (labels, kind, section) for every rule line of the list text, with the A-label twin
    of each rule that has a U-label.  `labels` is a tuple, leftmost label first."""
    section = None
    for line in list_text.splitlines():
        line = line.strip()
        if line.startswith("//"):
            if "===BEGIN ICANN DOMAINS===" in line:
                section = ICANN
            elif "===BEGIN PRIVATE DOMAINS===" in line:
                section = PRIVATE
            elif "===END " in line:
                section = None
            continue
        if not line:
            continue
        if section is None:
            raise ValueError("rule outside both sections: %r" % line)
        rule = line.split()[0]
        if rule.startswith("!"):
            kind, name = EXCEPTION, rule[1:]
        elif rule.startswith("*."):
            kind, name = WILDCARD, rule[2:]
        else:
            kind, name = PLAIN, rule
        labels = tuple(name.split("."))
        yield labels, kind, section
        if any(not label.isascii() for label in labels):
            yield tuple(a_label(label) for label in labels), kind, section


def a_label(label):
    if label.isascii():
        return label
    return "xn--" + label.encode("punycode").decode("ascii")


class Prepared:
    """A valid domain: the caller's text without its trailing dot, its lower case, and both
    split into labels."""

    def __init__(self, trimmed, lowered):
        self.trimmed = trimmed
        self.lowered = lowered
        self.trimmed_labels = trimmed.split(".")
        self.lowered_labels = lowered.split(".")
        assert len(self.trimmed_labels) == len(self.lowered_labels)
        self.label_count = len(self.lowered_labels)


class SlowLookup:
    """The six lookups over the rules of one list text."""

    def __init__(self, list_text, case_data=None):
        self.case = case_data or CaseData()
        self.rules = list(parse_rules(list_text))
        # For every rule name (labels read from the right, as a tuple) the kinds of the rules of
        # both sections, and of the ICANN section alone; and every name on the way to one.
        self.kinds = {False: {}, True: {}}
        self.names = set()
        for labels, kind, section in self.rules:
            name = tuple(reversed(labels))
            self.kinds[False].setdefault(name, set()).add(kind)
            if section == ICANN:
                self.kinds[True].setdefault(name, set()).add(kind)
            for length in range(1, len(name) + 1):
                self.names.add(name[:length])

    # Preparation: one trailing dot off, empty names and empty labels rejected, lower case.
    def prepare(self, domain):
        trimmed = domain[:-1] if domain.endswith(".") else domain
        if trimmed == "":
            return None
        lowered = self.case.to_lower(trimmed)
        if "" in lowered.split("."):
            return None
        return Prepared(trimmed, lowered)

    # The walk: labels from the right; the deepest rule on the path decides.
    def suffix_label_count(self, prepared, accept_unknown, icann_only):
        labels = prepared.lowered_labels
        result, found = 0, False
        name = ()
        for taken, label in enumerate(reversed(labels)):
            name = name + (label,)
            if name not in self.names:
                break
            kinds = self.kinds[icann_only].get(name, ())
            if EXCEPTION in kinds:
                result, found = taken, True
            elif WILDCARD in kinds:
                result, found = (taken + 2 if taken + 1 < len(labels) else taken + 1), True
            elif PLAIN in kinds:
                result, found = taken + 1, True
        if found:
            return result
        return 1 if accept_unknown else 0

    @functools.lru_cache(maxsize=256)
    def match(self, domain, accept_unknown=True, icann_only=False):
        """(prepared, n), or None for an invalid domain.  Cached, since a test asks the six
        questions about one name under several options one after the other."""
        prepared = self.prepare(domain)
        if prepared is None:
            return None
        return prepared, self.suffix_label_count(prepared, accept_unknown, icann_only)

    # The six questions.
    def is_public(self, domain, *, accept_unknown=True, icann_only=False):
        found = self.match(domain, accept_unknown, icann_only)
        return found is not None and found[1] == found[0].label_count

    def is_private(self, domain, *, accept_unknown=True, icann_only=False):
        found = self.match(domain, accept_unknown, icann_only)
        return found is not None and 0 < found[1] < found[0].label_count

    def publicsuffix(self, domain, *, accept_unknown=True, icann_only=False, keep_case=False):
        found = self.match(domain, accept_unknown, icann_only)
        if found is None or found[1] == 0:
            return None
        return _last_labels(found[0], found[1], keep_case)

    def privatesuffix(self, domain, *, accept_unknown=True, icann_only=False, keep_case=False):
        found = self.match(domain, accept_unknown, icann_only)
        if found is None or not 0 < found[1] < found[0].label_count:
            return None
        return _last_labels(found[0], found[1] + 1, keep_case)

    def privateparts(self, domain, *, accept_unknown=True, icann_only=False, keep_case=False):
        found = self.match(domain, accept_unknown, icann_only)
        if found is None or not 0 < found[1] < found[0].label_count:
            return None
        prepared, n = found
        labels = prepared.trimmed_labels if keep_case else prepared.lowered_labels
        k = prepared.label_count - n - 1
        return tuple(labels[:k]) + (".".join(labels[k:]),)

    def subdomain(self, domain, depth, *, accept_unknown=True, icann_only=False, keep_case=False):
        found = self.match(domain, accept_unknown, icann_only)
        if found is None or not 0 < found[1] < found[0].label_count:
            return None
        prepared, n = found
        if depth > prepared.label_count - n - 1:
            return None
        return _last_labels(prepared, n + 1 + depth, keep_case)


def _last_labels(prepared, count, keep_case):
    labels = prepared.trimmed_labels if keep_case else prepared.lowered_labels
    return ".".join(labels[len(labels) - count:])

