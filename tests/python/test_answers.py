"""The six answers on the default list copy, and how they agree with each other."""

import random

import pytest

NOTHING = None

# The rows rest on these rules of the list: com, uk, co.uk (ICANN); de.com (PRIVATE);
# jp, *.kawasaki.jp, !city.kawasaki.jp (ICANN).  localhost is covered by no rule.
# Columns: options, is_public, is_private, publicsuffix, privatesuffix,
# privateparts, subdomain at depth 0, 1 and 2.
WORKED = [
    ("example.com", {}, False, True, "com", "example.com", ("example.com",),
     "example.com", NOTHING, NOTHING),
    ("com", {}, True, False, "com", NOTHING, NOTHING, NOTHING, NOTHING, NOTHING),
    ("Sub.Example.CO.UK.", {}, False, True, "co.uk", "example.co.uk",
     ("sub", "example.co.uk"), "example.co.uk", "sub.example.co.uk", NOTHING),
    ("Sub.Example.CO.UK.", {"keep_case": True}, False, True, "CO.UK", "Example.CO.UK",
     ("Sub", "Example.CO.UK"), "Example.CO.UK", "Sub.Example.CO.UK", NOTHING),
    ("Sub.Example.CO.UK", {"keep_case": True}, False, True, "CO.UK", "Example.CO.UK",
     ("Sub", "Example.CO.UK"), "Example.CO.UK", "Sub.Example.CO.UK", NOTHING),
    ("x.y.z.example.co.uk", {}, False, True, "co.uk", "example.co.uk",
     ("x", "y", "z", "example.co.uk"), "example.co.uk", "z.example.co.uk",
     "y.z.example.co.uk"),
    ("a.b.de.com", {}, False, True, "de.com", "b.de.com", ("a", "b.de.com"), "b.de.com",
     "a.b.de.com", NOTHING),
    ("a.b.de.com", {"icann_only": True}, False, True, "com", "de.com", ("a", "b", "de.com"),
     "de.com", "b.de.com", "a.b.de.com"),
    ("localhost", {}, True, False, "localhost", NOTHING, NOTHING, NOTHING, NOTHING, NOTHING),
    ("localhost", {"accept_unknown": False}, False, False, NOTHING, NOTHING, NOTHING,
     NOTHING, NOTHING, NOTHING),
    ("my.localhost", {}, False, True, "localhost", "my.localhost", ("my.localhost",),
     "my.localhost", NOTHING, NOTHING),
    ("my.localhost", {"accept_unknown": False}, False, False, NOTHING, NOTHING, NOTHING,
     NOTHING, NOTHING, NOTHING),
    ("y.kawasaki.jp", {}, True, False, "y.kawasaki.jp", NOTHING, NOTHING, NOTHING, NOTHING,
     NOTHING),
    ("kawasaki.jp", {"accept_unknown": False}, True, False, "kawasaki.jp", NOTHING, NOTHING,
     NOTHING, NOTHING, NOTHING),
    ("x.y.kawasaki.jp", {}, False, True, "y.kawasaki.jp", "x.y.kawasaki.jp",
     ("x.y.kawasaki.jp",), "x.y.kawasaki.jp", NOTHING, NOTHING),
    ("a.city.kawasaki.jp", {}, False, True, "kawasaki.jp", "city.kawasaki.jp",
     ("a", "city.kawasaki.jp"), "city.kawasaki.jp", "a.city.kawasaki.jp", NOTHING),
    ("\u023aB.Example.COM", {}, False, True, "com", "example.com",
     ("\u2c65b", "example.com"), "example.com", "\u2c65b.example.com", NOTHING),
    ("\u023aB.Example.COM", {"keep_case": True}, False, True, "COM", "Example.COM",
     ("\u023aB", "Example.COM"), "Example.COM", "\u023aB.Example.COM", NOTHING),
    ("a b_c.example.com", {}, False, True, "com", "example.com", ("a b_c", "example.com"),
     "example.com", "a b_c.example.com", NOTHING),
    # The Kelvin sign lowers from three bytes to the one byte of k.
    ("\u212aA.Example.COM", {"keep_case": True}, False, True, "COM", "Example.COM",
     ("\u212aA", "Example.COM"), "Example.COM", "\u212aA.Example.COM", NOTHING),
    ("\u212aA.Example.COM", {}, False, True, "com", "example.com", ("ka", "example.com"),
     "example.com", "ka.example.com", NOTHING),
]

INVALID = ["", ".", "..", ".example.com", "a..b", "example.com..", "example..com."]


@pytest.mark.parametrize("row", WORKED, ids=lambda row: "{}-{}".format(row[0], row[1]))
def test_worked_answers(lookup, row):
    domain, options, public, private, psuffix, prsuffix, parts, sub0, sub1, sub2 = row
    predicate_options = {k: v for k, v in options.items() if k != "keep_case"}
    assert lookup.is_public(domain, **predicate_options) is public
    assert lookup.is_private(domain, **predicate_options) is private
    assert lookup.publicsuffix(domain, **options) == psuffix
    assert lookup.privatesuffix(domain, **options) == prsuffix
    assert lookup.privateparts(domain, **options) == parts
    assert [lookup.subdomain(domain, depth, **options) for depth in (0, 1, 2)] == [sub0, sub1, sub2]


@pytest.mark.parametrize("domain", INVALID)
@pytest.mark.parametrize("accept_unknown", [True, False])
@pytest.mark.parametrize("icann_only", [True, False])
def test_invalid_names_have_only_negative_answers(lookup, domain, accept_unknown, icann_only):
    options = {"accept_unknown": accept_unknown, "icann_only": icann_only}
    assert lookup.is_public(domain, **options) is False
    assert lookup.is_private(domain, **options) is False
    for keep_case in (False, True):
        assert lookup.publicsuffix(domain, keep_case=keep_case, **options) is None
        assert lookup.privatesuffix(domain, keep_case=keep_case, **options) is None
        assert lookup.privateparts(domain, keep_case=keep_case, **options) is None
        assert lookup.subdomain(domain, 0, keep_case=keep_case, **options) is None


def test_results_have_exact_types(lookup):
    parts = lookup.privateparts("sub.example.com")
    assert type(parts) is tuple and parts == ("sub", "example.com")
    assert all(type(part) is str for part in parts)
    for function in (lookup.publicsuffix, lookup.privatesuffix):
        assert type(function("sub.example.com")) is str
    assert type(lookup.subdomain("sub.example.com", 1)) is str


def test_u_label_and_a_label_each_find_their_rule(lookup):
    # 公司.cn and its A-label xn--55qx5d.cn are both rules of the list.
    assert lookup.publicsuffix("shop.\u516c\u53f8.cn") == "\u516c\u53f8.cn"
    assert lookup.publicsuffix("shop.xn--55qx5d.cn") == "xn--55qx5d.cn"
    # A mixed name (U-label over an A-label rule) finds only the shorter rule.
    assert lookup.publicsuffix("shop.\u516c\u53f8.xn--fiqs8s") == "xn--fiqs8s"


def test_other_full_stops_are_label_characters(lookup):
    assert lookup.privateparts("a\u3002example.com") == ("a\u3002example.com",)
    assert lookup.publicsuffix("example\uff0ecom") == "example\uff0ecom"


LABELS = ["com", "uk", "co", "jp", "kawasaki", "city", "de", "example", "www", "a", "b",
          "\u023a", "Stra\u00dfe", "\u0130", "\u03a3\u03a3", "xn--55qx5d", "\u516c\u53f8", "cn",
          "localhost", "blogspot", "github", "io", "zz-unknown", "s3", "amazonaws", "ck", "www"]


def random_names(count, seed):
    rng = random.Random(seed)
    for _ in range(count):
        labels = [rng.choice(LABELS) for _ in range(rng.randint(1, 6))]
        labels = [label.upper() if rng.random() < 0.2 else label for label in labels]
        name = ".".join(labels)
        if rng.random() < 0.1:
            name += "."
        if rng.random() < 0.03:
            name = name.replace(".", "..", 1)
        yield name


def test_answers_agree_with_each_other(lookup):
    for name in random_names(4000, seed=20261215):
        for accept_unknown in (True, False):
            for icann_only in (True, False):
                options = {"accept_unknown": accept_unknown, "icann_only": icann_only}
                public = lookup.is_public(name, **options)
                private = lookup.is_private(name, **options)
                assert not (public and private), name
                for keep_case in (False, True):
                    text_options = dict(options, keep_case=keep_case)
                    psuffix = lookup.publicsuffix(name, **text_options)
                    prsuffix = lookup.privatesuffix(name, **text_options)
                    parts = lookup.privateparts(name, **text_options)
                    sub0 = lookup.subdomain(name, 0, **text_options)
                    assert (prsuffix is not None) is private, name
                    assert (parts is not None) is private and (sub0 is not None) is private
                    assert sub0 == prsuffix
                    if psuffix is None:
                        assert not public and not private
                        continue
                    assert not psuffix.endswith(".")
                    if private:
                        assert prsuffix.endswith("." + psuffix)
                        assert prsuffix.count(".") == psuffix.count(".") + 1
                        assert parts[-1] == prsuffix
                        whole = ".".join(parts)
                        depth = len(parts) - 1
                        assert lookup.subdomain(name, depth, **text_options) == whole
                        assert lookup.subdomain(name, depth + 1, **text_options) is None
                        assert lookup.subdomain(name, 2**64 - 1, **text_options) is None
                        source = name[:-1] if name.endswith(".") else name
                        if keep_case:
                            assert whole == source
                        else:
                            assert whole.count(".") == source.count(".")
                    elif public:
                        assert psuffix.count(".") == name.rstrip(".").count(".")
