# Types of the native module pslookup._parts: nameparts, every part of a name from
# one lookup, and its result type.
import sys
from typing import Any, Final, Literal, final

# Which rule decided the public suffix; None when there is none.
_Section = Literal["icann", "private", "unknown"]

# An immutable record, compared and hashed by value.
@final
class NameParts:
    if sys.version_info >= (3, 10):
        __match_args__: Final = ("publicsuffix", "privatesuffix", "prefix", "section")

    def __new__(
        cls,
        publicsuffix: str | None,
        privatesuffix: str | None,
        prefix: str | None,
        section: _Section | None,
    ) -> NameParts: ...
    # The public suffix, or None (as publicsuffix() gives it).
    @property
    def publicsuffix(self) -> str | None: ...
    # The private suffix, or None (as privatesuffix() gives it).
    @property
    def privatesuffix(self) -> str | None: ...
    # The labels left of the private suffix with the dots between them ("" for the
    # private suffix itself), or None when there is no private suffix.
    @property
    def prefix(self) -> str | None: ...
    # "icann" when the ICANN section's rules give the public suffix, "private" when a
    # PRIVATE rule gives a longer one, "unknown" when no rule applies (the last label,
    # as accept_unknown allows), None when there is no public suffix.
    @property
    def section(self) -> _Section | None: ...
    def __eq__(self, value: object, /) -> bool: ...
    def __hash__(self) -> int: ...
    def __reduce__(self) -> tuple[type[NameParts], tuple[Any, ...]]: ...

# begin of the part written by generator/stubs.py: nameparts
def nameparts(
    domain: str, *, accept_unknown: bool = True, icann_only: bool = False, keep_case: bool = False
) -> NameParts: ...
# end of the part written by generator/stubs.py
