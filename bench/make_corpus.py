"""Writes the benchmark corpus: domain names drawn from a Public Suffix List copy.

Usage: make_corpus.py LIST -o OUT [--count N] [--seed S]

The same list, count and seed always give the same file: one name per line,
UTF-8, in a shuffled order.  The mix, by share of the names:

  62 %  common: a registrable label under one of the suffixes most names live
        under (com, org, net, de, co.uk, ...; weights below), 0-4 subdomain labels
  14 %  any rule: a registrable label under a plain rule of the list picked at
        random (either section), 0-4 subdomain labels
   3 %  U-labels: under a rule that has a non-ASCII label, written as the list
        writes it; the registrable label is sometimes non-ASCII too
   3 %  A-labels: the same kind of name with every non-ASCII label as its A-label
   4 %  wildcard: under a wildcard rule (*.ck, *.kawasaki.jp, ...), i.e. a label
        for the asterisk, then a registrable label and 0-2 subdomain labels
   2 %  exception: the name of an exception rule (city.kawasaki.jp, www.ck, ...)
        with 0-2 more labels
   9 %  unknown top-level label (localhost, lan, corp, ...), 0-3 more labels
   3 %  invalid: empty, dots only, empty labels

Subdomain labels, where the line says 0-4: 0 for 35 %, 1 for 35 %, 2 for 15 %,
3 for 10 %, 4 for 5 %.  Of the valid names, 15 % are written in mixed case
(all capitals, capitalised labels or random letters), and 3 % end in a dot.
"""

import argparse
import random
from pathlib import Path

COMMON_SUFFIXES = {
    "com": 40, "org": 7, "net": 7, "de": 5, "co.uk": 4, "ru": 3, "jp": 2, "co.jp": 1,
    "fr": 2, "it": 2, "nl": 2, "com.br": 2, "com.au": 2, "io": 2, "info": 2, "pl": 2,
    "ca": 2, "cn": 2, "com.cn": 1, "in": 2, "co.in": 1, "es": 1, "ch": 1, "se": 1,
    "edu": 1, "gov": 1, "us": 1, "eu": 1, "co": 1, "tv": 1, "me": 1, "xyz": 1,
    "github.io": 1, "blogspot.com": 1, "herokuapp.com": 1,
}
UNKNOWN_TOP_LABELS = ["localhost", "lan", "corp", "internal", "home", "localdomain",
                      "intranet", "private", "example-tld", "invalid-tld"]
INVALID_NAMES = ["", ".", "..", "...", "a..b", ".example.com", "example..com",
                 "www.example.com..", "..com", "a.b..c.com"]
COMMON_SUBDOMAINS = ["www", "mail", "api", "cdn", "static", "m", "shop", "blog", "dev",
                     "app", "img", "docs", "login", "news", "smtp", "ftp", "test", "beta"]
UNICODE_LABELS = ["bücher", "münchen", "пример", "例え", "テスト", "café", "δοκιμή",
                  "ελληνικά", "中文网", "straße"]
SUBDOMAIN_WEIGHTS = [35, 35, 15, 10, 5]
LETTERS = "abcdefghijklmnopqrstuvwxyz"
ALNUM = LETTERS + "0123456789"


def read_rules(path):
    """The rule lines of a list file, without comments and blank lines."""
    rules = []
    for line in Path(path).read_text(encoding="utf-8").splitlines():
        line = line.strip()
        if line and not line.startswith("//"):
            rules.append(line.split()[0])
    return rules


def a_label(label):
    if label.isascii():
        return label
    return "xn--" + label.encode("punycode").decode("ascii")


class Corpus:
    def __init__(self, rules, rng):
        self.rng = rng
        self.plain = [r for r in rules if r[0] not in "*!"]
        self.wildcard = [r[2:] for r in rules if r.startswith("*.")]
        self.exception = [r[1:] for r in rules if r.startswith("!")]
        self.unicode = [r for r in self.plain if not r.isascii()]
        top_labels = {r.lstrip("*!.").rsplit(".", 1)[-1] for r in rules}
        self.unknown = [label for label in UNKNOWN_TOP_LABELS if label not in top_labels]

    def word(self, low=3, high=12):
        rng = self.rng
        length = rng.randint(low, high)
        text = [rng.choice(LETTERS)] + [rng.choice(ALNUM) for _ in range(length - 1)]
        if length > 4 and rng.random() < 0.15:
            text[rng.randint(1, length - 2)] = "-"
        return "".join(text)

    def subdomains(self, most=4):
        count = self.rng.choices(range(5), SUBDOMAIN_WEIGHTS)[0]
        count = min(count, most)
        return [self.rng.choice(COMMON_SUBDOMAINS) if self.rng.random() < 0.5 else self.word(1, 10)
                for _ in range(count)]

    def under(self, suffix, most=4):
        return ".".join(self.subdomains(most) + [self.word(), suffix])

    def common(self):
        suffixes = list(COMMON_SUFFIXES)
        return self.under(self.rng.choices(suffixes, [COMMON_SUFFIXES[s] for s in suffixes])[0])

    def any_rule(self):
        return self.under(self.rng.choice(self.plain))

    def unicode_name(self, as_a_label):
        rule = self.rng.choice(self.unicode)
        registrable = self.rng.choice(UNICODE_LABELS) if self.rng.random() < 0.4 else self.word()
        labels = self.subdomains(2) + [registrable] + rule.split(".")
        if as_a_label:
            labels = [a_label(label) for label in labels]
        return ".".join(labels)

    def wildcard_name(self):
        return self.under(self.word(2, 8) + "." + self.rng.choice(self.wildcard), most=2)

    def exception_name(self):
        more = self.subdomains(2)
        return ".".join(more + [self.rng.choice(self.exception)])

    def unknown_name(self):
        return ".".join(self.subdomains(3) + [self.word(), self.rng.choice(self.unknown)])

    def invalid_name(self):
        return self.rng.choice(INVALID_NAMES)

    def mixed_case(self, name):
        rng = self.rng
        style = rng.randrange(3)
        if style == 0:
            return name.upper()
        if style == 1:
            return ".".join(label.capitalize() for label in name.split("."))
        return "".join(c.upper() if rng.random() < 0.3 else c for c in name)

    def name(self):
        kinds = [
            (62, self.common), (14, self.any_rule), (3, lambda: self.unicode_name(False)),
            (3, lambda: self.unicode_name(True)), (4, self.wildcard_name),
            (2, self.exception_name), (9, self.unknown_name), (3, None),
        ]
        make = self.rng.choices([k[1] for k in kinds], [k[0] for k in kinds])[0]
        if make is None:
            return self.invalid_name()
        name = make()
        if self.rng.random() < 0.15:
            name = self.mixed_case(name)
        if self.rng.random() < 0.03:
            name += "."
        return name


URL_STARTS = ["http://", "https://", "https://", "https://", "ws://", "ftp://", "//", ""]
URL_ENDS = ["", "/", "/", "/index.html", "/a/b?q=1&r=x.y", "/?q=a@b#frag", "#top",
            "?next=http://other.example/"]


def url_of(name, rng):
    """`name` as the host of a URL of the kind that logs hold: a scheme (or // or
    nothing), sometimes user information and a port, and a path, query or fragment."""
    url = rng.choice(URL_STARTS)
    if rng.random() < 0.1:
        url += rng.choice(["user@", "user:pass@", "a.b@"])
    url += name
    if rng.random() < 0.2:
        url += ":" + str(rng.randrange(65536))
    return url + rng.choice(URL_ENDS)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("list")
    parser.add_argument("-o", "--output", required=True)
    parser.add_argument("--count", type=int, default=20000)
    parser.add_argument("--seed", type=int, default=5)
    arguments = parser.parse_args()
    corpus = Corpus(read_rules(arguments.list), random.Random(arguments.seed))
    names = [corpus.name() for _ in range(arguments.count)]
    Path(arguments.output).parent.mkdir(parents=True, exist_ok=True)
    Path(arguments.output).write_text("".join(name + "\n" for name in names), encoding="utf-8")


if __name__ == "__main__":
    main()
