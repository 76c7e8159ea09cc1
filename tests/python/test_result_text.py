"""Answer strings keep their characters, and are of exact type str, at every string width
(1, 2 or 4 bytes a character) and every UTF-8 length of a character.  They are made with
PyUnicode_New at the answer's largest code point and filled in place, which must pick the
width and decode each length right."""

import pytest

# Labels whose largest code point needs each width of string, and each UTF-8
# length of character: ASCII; Latin-1 (é, two bytes); the BMP (Cyrillic two
# bytes, CJK three); beyond it (an emoji, four bytes); and a mix of all.
LABELS = [
    "plain",
    "caf\u00e9",
    "\u043f\u0440\u0438\u043c\u0435\u0440",
    "\u4f8b\u3048",
    "\U0001f600x",
    "a\u00e9\u4f8b\U0001f600",
]


@pytest.mark.parametrize("label", LABELS)
@pytest.mark.parametrize("suffix", ["com", "\u043c\u043e\u0441\u043a\u0432\u0430", "unknowntld"])
def test_answers_of_every_width_keep_their_characters(lookup, label, suffix):
    domain = "www.{}.{}".format(label, suffix)
    expected = "{}.{}".format(label, suffix)
    for answer in (lookup.privatesuffix(domain), lookup.privatesuffix(domain, keep_case=True),
                   lookup.subdomain(domain, 0)):
        assert answer == expected
        assert type(answer) is str and len(answer) == len(expected)
    parts = lookup.privateparts(domain)
    assert parts == ("www", expected)
    assert all(type(part) is str for part in parts)
    assert hash(lookup.privatesuffix(domain)) == hash(expected)


def test_keep_case_answer_keeps_the_callers_wider_letters(lookup):
    # Upper-case letters lower to narrower or wider forms; keep_case returns the
    # caller's own, lowered answers the lower-case ones.
    domain = "\u0130\u212a\u0391.example.com"  # İ, Kelvin sign, Greek capital alpha
    assert lookup.subdomain(domain, 1, keep_case=True) == domain
    assert lookup.subdomain(domain, 1) == "i\u0307k\u03b1.example.com"


def test_one_character_outside_ascii_anywhere_in_an_answer_is_kept(lookup):
    # ASCII is told eight bytes at a time, with an overlapping last word: one wide
    # character at every place of answers of every length across those words.
    for length in range(1, 26):
        for place in range(length):
            label = "a" * place + "\u00e9" + "a" * (length - place - 1)
            expected = label + ".com"
            assert lookup.privatesuffix("www." + label + ".com") == expected
            assert lookup.privateparts("x.y." + label + ".com") == ("x", "y", expected)
            assert lookup.privateparts(label + ".x." + "b" * length + ".com") == (label, "x", "b" * length + ".com")
