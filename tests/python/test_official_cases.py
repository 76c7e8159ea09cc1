"""The list maintainers' own test cases, test_psl.txt as Debian's publicsuffix package ships it.

Each line checkPublicSuffix(domain, expected) maps to privatesuffix(domain) with the default
options: a quoted expected name is the answer, null is None.  The one line whose domain is null
tests a null input, which a str-only function has no counterpart for: it makes no call.  Lines
commented out in the file stay out.
"""

import re
from pathlib import Path

import pytest

TEST_FILE = Path("/usr/share/doc/publicsuffix/examples/test_psl.txt")

LINE = re.compile(r"^checkPublicSuffix\((null|'[^']*'), (null|'[^']*')\);$")


def official_cases():
    """(line number, domain, expected answer) of every case; every other line is
    blank or a comment, so that no case can be skipped unread."""
    assert TEST_FILE.is_file(), "{} is missing: run tools/setup.sh".format(TEST_FILE)
    cases = []
    for number, line in enumerate(TEST_FILE.read_text(encoding="utf-8").splitlines(), 1):
        if not line.strip() or line.startswith("//"):
            continue
        found = LINE.match(line)
        assert found, "line {} has an unexpected form: {!r}".format(number, line)
        domain, expected = (None if part == "null" else part[1:-1] for part in found.groups())
        cases.append((number, domain, expected))
    return cases


def test_every_line_is_read():
    cases = official_cases()
    assert any(domain is not None for _, domain, _ in cases)
    assert sum(1 for _, domain, _ in cases if domain is None) == 1


@pytest.mark.parametrize("number, domain, expected",
                         [case for case in official_cases() if case[1] is not None],
                         ids=lambda value: str(value))
def test_official_case(lookup, number, domain, expected):
    assert lookup.privatesuffix(domain) == expected
