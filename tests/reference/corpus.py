"""Seeded domain names for checking the module against the slow reference lookup.

Names come from every rule of the list (the rule's own name, names above and below it, the
names a wildcard covers, those an exception takes out), from random labels, and from mutations
of both: mixed case, characters whose lower case has another UTF-8 length, capital sigmas in
every kind of context, other full stops (U+3002, U+FF0E, U+FF61), spaces, underscores, NUL,
trailing dots and the empty labels that make a name invalid.  Standard library only.
"""

import random

from slow_lookup import CaseData, EXCEPTION, WILDCARD

LABEL_CHARACTERS = "abcdefghijklmnopqrstuvwxyz0123456789-"

# Characters of no rule that the module must treat as ordinary label characters.
ODD_CHARACTERS = [" ", "_", "\x00", "*", "!", "\u3002", "\uff0e", "\uff61", "\t", "\x7f",
                  "\u00ad", "\u200d", "\ufeff", "\U0001f600", "\U0010fffd"]

# Characters around a capital sigma: cased letters, Case_Ignorable ones (apostrophe, colon,
# dot, circumflex, grave accent, a combining accent, the soft hyphen, a modifier letter),
# characters that are neither (hyphen, digit, space, CJK) and further sigmas.
SIGMA = "\u03a3"
SIGMA_NEIGHBOURS = ["\u0391", "\u03b2", "A", "b", "\u0130", "\u212a",
                    "'", ":", ".", "^", "`", "\u0301", "\u00ad", "\u02b0",
                    "-", "1", " ", "\u4e2d", SIGMA, SIGMA + "'"]


def length_changing_characters(case_data):
    """The characters whose lower case takes another number of UTF-8 bytes."""
    return sorted(character for character, lower in case_data.lower.items()
                  if len(lower.encode("utf-8")) != len(character.encode("utf-8")))


def cased_characters(case_data):
    """The characters with a lower case other than themselves (capital letters and kin)."""
    return sorted(case_data.lower)


class NameMaker:
    """Draws names from one seeded random generator."""

    def __init__(self, rules, seed, case_data=None):
        case_data = case_data or CaseData()
        self.random = random.Random(seed)
        self.rules = rules
        self.growing_or_shrinking = length_changing_characters(case_data)
        self.capitals = cased_characters(case_data)

    def label(self):
        rng = self.random
        choice = rng.random()
        if choice < 0.6:
            return "".join(rng.choice(LABEL_CHARACTERS) for _ in range(rng.randint(1, 8)))
        if choice < 0.8:
            return rng.choice(self.rules)[0][-1]  # a real top-level or other label
        if choice < 0.9:
            return rng.choice(self.capitals) + rng.choice(self.growing_or_shrinking)
        return rng.choice(["www", "a", "b", "xn--", "xn--a", "co", "com"])

    def from_rule(self):
        rng = self.random
        labels, kind, _ = rng.choice(self.rules)
        labels = list(labels)
        shape = rng.random()
        if shape < 0.15 and len(labels) > 1:
            labels = labels[rng.randint(1, len(labels) - 1):]  # a name on the way to the rule
        else:
            # The rule's own name, or one, two or three labels below it (for a wildcard rule,
            # the names it makes public and those below them; for an exception, those below).
            extra = rng.choice([0, 0, 1, 1, 2, 3]) if kind != EXCEPTION else rng.choice([0, 1, 2])
            labels = [self.label() for _ in range(extra)] + labels
        return labels

    def random_labels(self):
        return [self.label() for _ in range(self.random.choice([1, 1, 2, 2, 3, 4, 6, 12]))]

    def sigma_name(self):
        rng = self.random
        pieces = []
        for _ in range(rng.randint(1, 4)):
            pieces.append(rng.choice(SIGMA_NEIGHBOURS) * rng.randint(0, 2))
            pieces.append(SIGMA)
        pieces.append(rng.choice(SIGMA_NEIGHBOURS) * rng.randint(0, 2))
        name = "".join(pieces)
        if rng.random() < 0.5:
            name += "." + rng.choice(["com", "gr", "\u03b5\u03bb", "EL", "\u0395\u039b"])
        return name

    def mutate_case(self, name):
        rng = self.random
        choice = rng.random()
        if choice < 0.2:
            return name.upper()
        if choice < 0.5:
            return "".join(c.upper() if rng.random() < 0.5 else c for c in name)
        return name

    def insert(self, name, characters):
        position = self.random.randint(0, len(name))
        return name[:position] + characters + name[position:]

    def invalidate(self, name):
        rng = self.random
        choice = rng.randint(0, 5)
        if choice == 0:
            return "." + name
        if choice == 1:
            return name + ".."
        if choice == 2:
            dots = [i for i, c in enumerate(name) if c == "."]
            if dots:
                i = rng.choice(dots)
                return name[:i] + "." + name[i:]
            return name + ".."
        return rng.choice(["", ".", "..", "...", ".a", "a..", "a..b"])

    def name(self):
        rng = self.random
        kind = rng.random()
        if kind < 0.55:
            name = ".".join(self.from_rule())
        elif kind < 0.85:
            name = ".".join(self.random_labels())
        else:
            name = self.sigma_name()
        name = self.mutate_case(name)
        for _ in range(rng.choice([0, 0, 0, 1, 2])):
            extra = rng.random()
            if extra < 0.4:
                name = self.insert(name, rng.choice(ODD_CHARACTERS))
            elif extra < 0.8:
                name = self.insert(name, rng.choice(self.growing_or_shrinking))
            else:
                name = self.insert(name, rng.choice(self.capitals))
        if rng.random() < 0.1:
            name += "."
        if rng.random() < 0.04:
            name = self.invalidate(name)
        return name


def names(rules, count, seed, case_data=None):
    """`count` names made with `seed` from `rules` (as SlowLookup.rules holds them): first, for
    every rule, its own name and a name one or two labels below it, then random names."""
    maker = NameMaker(rules, seed, case_data)
    made = []
    for labels, kind, _ in rules:
        if len(made) + 2 > count:
            break
        made.append(maker.mutate_case(".".join(labels)))
        below = [maker.label() for _ in range(2 if kind == WILDCARD else 1)]
        made.append(maker.mutate_case(".".join(below + list(labels))))
    while len(made) < count:
        made.append(maker.name())
    return made
