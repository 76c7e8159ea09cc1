# Types of pslookup.columns: the six questions and nameparts over a column, each
# with one overload per form of column (see the module's docstring), and urlhost.
# An object with __arrow_c_array__ gives ArrowAnswers, one with only
# __arrow_c_stream__ an ArrowAnswerStream, bytes-like lines give bytes, an
# iterable of names a list.
from collections.abc import Iterable
from typing import Any, Protocol, SupportsIndex, overload

from pslookup._hosts import Host
from pslookup._lists import PublicSuffixList
from pslookup._parts import NameParts

__all__ = [
    # begin of the part written by generator/stubs.py: __all__
    "publicsuffix",
    "privatesuffix",
    "is_public",
    "is_private",
    "privateparts",
    "subdomain",
    "nameparts",
    "urlhost",
    # end of the part written by generator/stubs.py
    "ArrowAnswers",
    "ArrowAnswerStream",
]

class ArrowArrayExportable(Protocol):
    def __arrow_c_array__(self, requested_schema: Any = ..., /) -> tuple[object, object]: ...

class ArrowStreamExportable(Protocol):
    def __arrow_c_stream__(self, requested_schema: Any = ..., /) -> object: ...

_Lines = bytes | bytearray | memoryview
_Name = str | None

# For the command-line tool: counts bytes that crossed into native code (PyPy).
def _account(size: int) -> None: ...

# For the command-line tool: each question's index in pslookup._columns.QUESTIONS.
_QUESTION_INDEX: dict[str, int]

class ArrowAnswers:
    def __init__(self, answers: Any) -> None: ...
    def __arrow_c_array__(self, requested_schema: object = None) -> tuple[object, object]: ...
    def __arrow_c_stream__(self, requested_schema: object = None) -> object: ...
    def __len__(self) -> int: ...

class ArrowAnswerStream:
    def __init__(self, answers: Any) -> None: ...
    def __arrow_c_stream__(self, requested_schema: object = None) -> object: ...
    @property
    def num_chunks(self) -> int: ...
    def __len__(self) -> int: ...

# begin of the part written by generator/stubs.py: functions
@overload
def publicsuffix(
    names: ArrowArrayExportable,
    *,
    accept_unknown: bool = True,
    icann_only: bool = False,
    keep_case: bool = False,
    threads: int = 1,
    url: bool = False,
    psl: Any = None,
) -> ArrowAnswers: ...

@overload
def publicsuffix(
    names: ArrowStreamExportable,
    *,
    accept_unknown: bool = True,
    icann_only: bool = False,
    keep_case: bool = False,
    threads: int = 1,
    url: bool = False,
    psl: Any = None,
) -> ArrowAnswerStream: ...

@overload
def publicsuffix(
    names: _Lines,
    *,
    accept_unknown: bool = True,
    icann_only: bool = False,
    keep_case: bool = False,
    threads: int = 1,
    url: bool = False,
    psl: Any = None,
) -> bytes: ...

@overload
def publicsuffix(
    names: Iterable[_Name],
    *,
    accept_unknown: bool = True,
    icann_only: bool = False,
    keep_case: bool = False,
    threads: int = 1,
    url: bool = False,
    psl: Any = None,
) -> list[str | None]: ...

@overload
def privatesuffix(
    names: ArrowArrayExportable,
    *,
    accept_unknown: bool = True,
    icann_only: bool = False,
    keep_case: bool = False,
    threads: int = 1,
    url: bool = False,
    psl: Any = None,
) -> ArrowAnswers: ...

@overload
def privatesuffix(
    names: ArrowStreamExportable,
    *,
    accept_unknown: bool = True,
    icann_only: bool = False,
    keep_case: bool = False,
    threads: int = 1,
    url: bool = False,
    psl: Any = None,
) -> ArrowAnswerStream: ...

@overload
def privatesuffix(
    names: _Lines,
    *,
    accept_unknown: bool = True,
    icann_only: bool = False,
    keep_case: bool = False,
    threads: int = 1,
    url: bool = False,
    psl: Any = None,
) -> bytes: ...

@overload
def privatesuffix(
    names: Iterable[_Name],
    *,
    accept_unknown: bool = True,
    icann_only: bool = False,
    keep_case: bool = False,
    threads: int = 1,
    url: bool = False,
    psl: Any = None,
) -> list[str | None]: ...

@overload
def is_public(
    names: ArrowArrayExportable,
    *,
    accept_unknown: bool = True,
    icann_only: bool = False,
    threads: int = 1,
    url: bool = False,
    psl: Any = None,
) -> ArrowAnswers: ...

@overload
def is_public(
    names: ArrowStreamExportable,
    *,
    accept_unknown: bool = True,
    icann_only: bool = False,
    threads: int = 1,
    url: bool = False,
    psl: Any = None,
) -> ArrowAnswerStream: ...

@overload
def is_public(
    names: _Lines,
    *,
    accept_unknown: bool = True,
    icann_only: bool = False,
    threads: int = 1,
    url: bool = False,
    psl: Any = None,
) -> bytes: ...

@overload
def is_public(
    names: Iterable[_Name],
    *,
    accept_unknown: bool = True,
    icann_only: bool = False,
    threads: int = 1,
    url: bool = False,
    psl: Any = None,
) -> list[bool | None]: ...

@overload
def is_private(
    names: ArrowArrayExportable,
    *,
    accept_unknown: bool = True,
    icann_only: bool = False,
    threads: int = 1,
    url: bool = False,
    psl: Any = None,
) -> ArrowAnswers: ...

@overload
def is_private(
    names: ArrowStreamExportable,
    *,
    accept_unknown: bool = True,
    icann_only: bool = False,
    threads: int = 1,
    url: bool = False,
    psl: Any = None,
) -> ArrowAnswerStream: ...

@overload
def is_private(
    names: _Lines,
    *,
    accept_unknown: bool = True,
    icann_only: bool = False,
    threads: int = 1,
    url: bool = False,
    psl: Any = None,
) -> bytes: ...

@overload
def is_private(
    names: Iterable[_Name],
    *,
    accept_unknown: bool = True,
    icann_only: bool = False,
    threads: int = 1,
    url: bool = False,
    psl: Any = None,
) -> list[bool | None]: ...

@overload
def privateparts(
    names: ArrowArrayExportable,
    *,
    accept_unknown: bool = True,
    icann_only: bool = False,
    keep_case: bool = False,
    threads: int = 1,
    url: bool = False,
    psl: Any = None,
) -> ArrowAnswers: ...

@overload
def privateparts(
    names: ArrowStreamExportable,
    *,
    accept_unknown: bool = True,
    icann_only: bool = False,
    keep_case: bool = False,
    threads: int = 1,
    url: bool = False,
    psl: Any = None,
) -> ArrowAnswerStream: ...

@overload
def privateparts(
    names: _Lines,
    *,
    accept_unknown: bool = True,
    icann_only: bool = False,
    keep_case: bool = False,
    threads: int = 1,
    url: bool = False,
    psl: Any = None,
) -> bytes: ...

@overload
def privateparts(
    names: Iterable[_Name],
    *,
    accept_unknown: bool = True,
    icann_only: bool = False,
    keep_case: bool = False,
    threads: int = 1,
    url: bool = False,
    psl: Any = None,
) -> list[tuple[str, ...] | None]: ...

@overload
def subdomain(
    names: ArrowArrayExportable,
    depth: SupportsIndex,
    *,
    accept_unknown: bool = True,
    icann_only: bool = False,
    keep_case: bool = False,
    threads: int = 1,
    url: bool = False,
    psl: Any = None,
) -> ArrowAnswers: ...

@overload
def subdomain(
    names: ArrowStreamExportable,
    depth: SupportsIndex,
    *,
    accept_unknown: bool = True,
    icann_only: bool = False,
    keep_case: bool = False,
    threads: int = 1,
    url: bool = False,
    psl: Any = None,
) -> ArrowAnswerStream: ...

@overload
def subdomain(
    names: _Lines,
    depth: SupportsIndex,
    *,
    accept_unknown: bool = True,
    icann_only: bool = False,
    keep_case: bool = False,
    threads: int = 1,
    url: bool = False,
    psl: Any = None,
) -> bytes: ...

@overload
def subdomain(
    names: Iterable[_Name],
    depth: SupportsIndex,
    *,
    accept_unknown: bool = True,
    icann_only: bool = False,
    keep_case: bool = False,
    threads: int = 1,
    url: bool = False,
    psl: Any = None,
) -> list[str | None]: ...

@overload
def nameparts(
    names: ArrowArrayExportable,
    *,
    accept_unknown: bool = True,
    icann_only: bool = False,
    keep_case: bool = False,
    threads: int = 1,
    url: bool = False,
    psl: Any = None,
) -> ArrowAnswers: ...

@overload
def nameparts(
    names: ArrowStreamExportable,
    *,
    accept_unknown: bool = True,
    icann_only: bool = False,
    keep_case: bool = False,
    threads: int = 1,
    url: bool = False,
    psl: Any = None,
) -> ArrowAnswerStream: ...

@overload
def nameparts(
    names: _Lines,
    *,
    accept_unknown: bool = True,
    icann_only: bool = False,
    keep_case: bool = False,
    threads: int = 1,
    url: bool = False,
    psl: Any = None,
) -> bytes: ...

@overload
def nameparts(
    names: Iterable[_Name],
    *,
    accept_unknown: bool = True,
    icann_only: bool = False,
    keep_case: bool = False,
    threads: int = 1,
    url: bool = False,
    psl: Any = None,
) -> list[NameParts | None]: ...

@overload
def urlhost(urls: ArrowArrayExportable, *, threads: int = 1) -> ArrowAnswers: ...
@overload
def urlhost(urls: ArrowStreamExportable, *, threads: int = 1) -> ArrowAnswerStream: ...
@overload
def urlhost(urls: _Lines, *, threads: int = 1) -> bytes: ...
@overload
def urlhost(urls: Iterable[_Name], *, threads: int = 1) -> list[Host | None]: ...
# end of the part written by generator/stubs.py
