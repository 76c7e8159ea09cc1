# Types of pslookup._lists: PublicSuffixList, a list read at run time.
import os
from collections.abc import Iterable
from typing import Any, Literal

from pslookup._rule_lists import RuleList

class PublicSuffixList(RuleList):
    def __new__(
        cls,
        path: str | bytes | os.PathLike[str] | os.PathLike[bytes] | None = None,
        *,
        text: str | bytes | None = None,
        extra: Iterable[str] = (),
        extra_section: Literal["private", "icann"] = "private",
    ) -> PublicSuffixList: ...
    # SHA-256 of the list text the tables were built from, 64 lower-case hex digits.
    @property
    def checksum(self) -> str: ...
    # "YYYY-MM-DD" from the list's "// VERSION:" line (the compiled-in list's date
    # for that list), or None.
    @property
    def date(self) -> str | None: ...
    def __reduce__(self) -> tuple[Any, tuple[Any, ...]]: ...
    def __copy__(self) -> PublicSuffixList: ...
    def __deepcopy__(self, memo: Any) -> PublicSuffixList: ...
