# Types of the native module pslookup._rule_lists: the tables of a list text read
# at run time.  pslookup.PublicSuffixList is the class to use.
from typing import Any, SupportsIndex

from typing_extensions import disjoint_base

from pslookup._parts import NameParts

# A native type: a subclass adds no instance layout of its own.
@disjoint_base
class RuleList:
    def __new__(cls, list_text: bytes, source: Any = None) -> RuleList: ...
    # The number of rule lines in the list text.
    @property
    def rule_count(self) -> int: ...
    # What the list text was named by when it was read.
    @property
    def source(self) -> Any: ...
    # The list text (bytes) that the tables were built from.
    @property
    def list_text(self) -> bytes: ...
    # begin of the part written by generator/stubs.py: methods
    def publicsuffix(
        self, domain: str, *, accept_unknown: bool = True, icann_only: bool = False, keep_case: bool = False
    ) -> str | None: ...
    def privatesuffix(
        self, domain: str, *, accept_unknown: bool = True, icann_only: bool = False, keep_case: bool = False
    ) -> str | None: ...
    def is_public(self, domain: str, *, accept_unknown: bool = True, icann_only: bool = False) -> bool: ...
    def is_private(self, domain: str, *, accept_unknown: bool = True, icann_only: bool = False) -> bool: ...
    def privateparts(
        self, domain: str, *, accept_unknown: bool = True, icann_only: bool = False, keep_case: bool = False
    ) -> tuple[str, ...] | None: ...
    def subdomain(
        self,
        domain: str,
        depth: SupportsIndex,
        *,
        accept_unknown: bool = True,
        icann_only: bool = False,
        keep_case: bool = False,
    ) -> str | None: ...
    def nameparts(
        self, domain: str, *, accept_unknown: bool = True, icann_only: bool = False, keep_case: bool = False
    ) -> NameParts: ...
    # end of the part written by generator/stubs.py
