# Types of the native module pslookup._lookup, written by generator/stubs.py from
# pslookup/_functions.py: run `python3 generator/stubs.py --write` to write it again.
# Every function is a pure lookup in the list copy compiled in; an invalid or
# uncovered name gives None or False.
from typing import Final, SupportsIndex

__all__ = [
    "publicsuffix",
    "privatesuffix",
    "is_public",
    "is_private",
    "privateparts",
    "subdomain",
    "LIST_CHECKSUM",
]

# SHA-256 of the list file compiled in, as 64 lower-case hexadecimal digits.
LIST_CHECKSUM: Final[str]

def publicsuffix(
    domain: str, *, accept_unknown: bool = True, icann_only: bool = False, keep_case: bool = False
) -> str | None: ...
def privatesuffix(
    domain: str, *, accept_unknown: bool = True, icann_only: bool = False, keep_case: bool = False
) -> str | None: ...
def is_public(domain: str, *, accept_unknown: bool = True, icann_only: bool = False) -> bool: ...
def is_private(domain: str, *, accept_unknown: bool = True, icann_only: bool = False) -> bool: ...
def privateparts(
    domain: str, *, accept_unknown: bool = True, icann_only: bool = False, keep_case: bool = False
) -> tuple[str, ...] | None: ...
def subdomain(
    domain: str,
    depth: SupportsIndex,
    *,
    accept_unknown: bool = True,
    icann_only: bool = False,
    keep_case: bool = False,
) -> str | None: ...
