# Types of the native module pslookup._columns, used through pslookup.columns.
# Each answering function takes the question as its index in QUESTIONS (the six,
# nameparts and urlhost), whether to ask it about the host of each URL, and its
# options first (question, url, depth, accept_unknown, icann_only, keep_case,
# threads, psl: None for the compiled-in list or a pslookup.PublicSuffixList), then
# the column; an answers capsule holds answers to Arrow input until they are exported.
# url_host reads the host of one URL, for pslookup.urlhost.
from typing import Any, SupportsIndex

from pslookup._rule_lists import RuleList

QUESTIONS: tuple[str, ...]

def answer_arrow_array(
    question: int,
    url: bool,
    depth: SupportsIndex,
    accept_unknown: bool,
    icann_only: bool,
    keep_case: bool,
    threads: SupportsIndex,
    psl: RuleList | None,
    schema: object,
    array: object,
    /,
) -> object: ...
def answer_arrow_stream(
    question: int,
    url: bool,
    depth: SupportsIndex,
    accept_unknown: bool,
    icann_only: bool,
    keep_case: bool,
    threads: SupportsIndex,
    psl: RuleList | None,
    stream: object,
    /,
) -> object: ...
def answer_lines(
    question: int,
    url: bool,
    depth: SupportsIndex,
    accept_unknown: bool,
    icann_only: bool,
    keep_case: bool,
    threads: SupportsIndex,
    psl: RuleList | None,
    data: bytes | bytearray | memoryview,
    /,
) -> bytes: ...
def answer_command_lines(
    question: int,
    url: bool,
    depth: SupportsIndex,
    accept_unknown: bool,
    icann_only: bool,
    keep_case: bool,
    threads: SupportsIndex,
    psl: RuleList | None,
    data: bytes | bytearray | memoryview,
    json: bool,
    out: bytearray | memoryview,
    hosts: object | None,
    /,
) -> tuple[int, int, int, int]: ...
def command_hosts() -> object: ...
def answer_names(
    question: int,
    url: bool,
    depth: SupportsIndex,
    accept_unknown: bool,
    icann_only: bool,
    keep_case: bool,
    threads: SupportsIndex,
    psl: RuleList | None,
    names: Any,
    /,
) -> list[Any]: ...
def url_host(text: str, /) -> tuple[str, bool] | None: ...
def export_array(answers: object, /) -> tuple[object, object]: ...
def export_stream(answers: object, /) -> object: ...
def answer_length(answers: object, /) -> tuple[int, int]: ...
