# Types of the native module pslookup._parts: nameparts, every part of a name from
# one lookup, and its result type.
import sys
from typing import Any, Final, Literal, final

from _typeshed import structseq

# Which rule decided the public suffix; None when there is none.
_Section = Literal["icann", "private", "unknown"]

@final
class NameParts(
    structseq[Any], tuple[str | None, str | None, tuple[str, ...] | None, _Section | None]
):
    if sys.version_info >= (3, 10):
        __match_args__: Final = ("publicsuffix", "privatesuffix", "subdomain_labels", "section")

    # The public suffix, or None (as publicsuffix() gives it).
    @property
    def publicsuffix(self) -> str | None: ...
    # The private suffix, or None (as privatesuffix() gives it).
    @property
    def privatesuffix(self) -> str | None: ...
    # The labels left of the private suffix (empty for the private suffix itself), or
    # None when there is no private suffix.
    @property
    def subdomain_labels(self) -> tuple[str, ...] | None: ...
    # "icann" when the ICANN section's rules give the public suffix, "private" when a
    # PRIVATE rule gives a longer one, "unknown" when no rule applies (the last label,
    # as accept_unknown allows), None when there is no public suffix.
    @property
    def section(self) -> _Section | None: ...

def nameparts(
    domain: str, *, accept_unknown: bool = True, icann_only: bool = False, keep_case: bool = False
) -> NameParts: ...
