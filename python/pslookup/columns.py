"""The six questions over whole columns of names, in one call each; and beside
them ``nameparts``, every part of each name, and ``urlhost``, the host of each URL.

Every function takes the column in one of four forms and gives its answers in
the matching form:

* an object with ``__arrow_c_array__`` (a pyarrow ``Array``, a nanoarrow array):
  an :class:`ArrowAnswers`, itself an Arrow array through the Arrow PyCapsule
  interface, which ``pa.array(...)``, ``pl.Series(...)`` and others take over
  without a copy;
* an object with ``__arrow_c_stream__`` only (a pyarrow ``ChunkedArray``, a polars
  ``Series``): an :class:`ArrowAnswerStream`, one answer chunk per input chunk;
* ``bytes``, ``bytearray`` or ``memoryview`` holding one name per line: ``bytes``
  holding one answer per line;
* any other iterable of ``str`` and ``None``: a ``list``.

The Arrow input is a ``string``, ``large_string`` or ``string_view`` column; a
dictionary-encoded one (pyarrow installed) has each distinct value answered once,
and gives a pyarrow array: a dictionary of the answers for the text questions.  Text
answers come as ``string`` for ``string`` input and as ``large_string`` for the
other two; ``privateparts`` gives a list of those (``list<string>``, or
``large_list<large_string>``), each row the subdomain labels followed by the
private suffix; the predicates give ``bool``.  The exported field is named after
the question.

Every answer is the one that the function of the same name in ``pslookup`` gives
for that name.  A name without an answer (invalid, entirely public, uncovered
with ``accept_unknown=False``) gives null or ``None`` for the text questions and
``False`` for the predicates; a null name (``None``, or a float NaN as pandas
writes a missing value, in a list) gives null or ``None`` for every question.
Text that is not valid UTF-8, and a ``str`` holding a lone surrogate, is a name
without an answer.  Nothing raises for a row: only a column of the wrong kind or
of a malformed layout raises, once, before any answer is given.  An Arrow array's
layout is checked as far as the C data interface describes it: buffer counts,
offsets that start at 0 or more and never decrease, string views within their
buffers.  The interface gives no size for the data buffer of ``string`` and
``large_string`` arrays, so their last offset is taken on trust, as every consumer
takes it: a producer that lies about it is read past its data.

``nameparts`` gives a struct column (``struct<publicsuffix, privatesuffix, prefix,
section>``, each field text of the width above) or a list of
:class:`pslookup.NameParts`: every name has a record, whose fields are null where
``pslookup.nameparts`` gives None; only a null name gives a null record.

``url=True`` makes each row a URL, and asks the question about its host, read as
``pslookup.urlhost`` reads it: ``privatesuffix(urls, url=True)`` is the owner of
each URL without a column of hosts in between.  A URL without a host, or whose
host is an IP address, is a name without an answer.

Lines: a line ends at LF or CR LF, and a last line without one counts; each
answer line ends with LF.  A line holds the text answer, or nothing for no
answer; ``true`` or ``false`` for the predicates; for ``privateparts`` the parts
separated by tabs; for ``nameparts`` its four fields separated by tabs, each
empty where it is None; for ``urlhost`` the host, a tab and ``true`` or
``false`` (whether it is an address), or nothing for no host.  Lines are names
exactly as written: no blanks are stripped.

``psl`` answers from a list read at run time, a
:class:`pslookup.PublicSuffixList`, instead of the compiled-in list: every answer is
then the one that the list's method of the same name gives
(``privatesuffix(names, psl=lst)`` row by row is ``lst.privatesuffix(name)``), at
the same speed.  The list is a keyword argument, as pyarrow.compute takes its
options, so that one set of column functions serves every list.

``threads`` cuts each column (or chunk) into that many row ranges, answered at
once on as many threads; the interpreter lock is released while any column is
answered, so other Python threads run meanwhile.  The answers never depend on
the number of threads; columns of fewer than 8192 rows a thread use fewer.
"""

from __future__ import annotations

import gc
import sys
from typing import Any, Protocol

from pslookup import _columns, _hosts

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
    """An object that exports an Arrow array through the Arrow PyCapsule interface."""

    def __arrow_c_array__(self, requested_schema: Any = ..., /) -> tuple[object, object]: ...


class ArrowStreamExportable(Protocol):
    """An object that exports an Arrow array stream through the Arrow PyCapsule interface."""

    def __arrow_c_stream__(self, requested_schema: Any = ..., /) -> object: ...


class ArrowAnswers:
    """The answers to an Arrow array: an Arrow array of the same length, exported
    through ``__arrow_c_array__`` (and, as a stream of one chunk, through
    ``__arrow_c_stream__``) as often as asked; every export shares the same
    buffers, which live as long as any export or this object."""

    __slots__ = ("_answers",)

    def __init__(self, answers: Any) -> None:
        self._answers = answers

    def __arrow_c_array__(self, requested_schema: object = None) -> tuple[object, object]:
        """The answers as an Arrow schema capsule and array capsule; the type is
        always the answer type, whatever `requested_schema` asks for."""
        return _columns.export_array(self._answers)

    def __arrow_c_stream__(self, requested_schema: object = None) -> object:
        """The answers as an Arrow array stream capsule of one chunk."""
        return _columns.export_stream(self._answers)

    def __len__(self) -> int:
        return int(_columns.answer_length(self._answers)[0])

    def __repr__(self) -> str:
        return "<pslookup.columns.ArrowAnswers of {} rows>".format(len(self))


class ArrowAnswerStream:
    """The answers to an Arrow stream (a chunked array): an Arrow stream of one
    answer chunk per input chunk, exported through ``__arrow_c_stream__`` as often
    as asked."""

    __slots__ = ("_answers",)

    def __init__(self, answers: Any) -> None:
        self._answers = answers

    def __arrow_c_stream__(self, requested_schema: object = None) -> object:
        """The answers as an Arrow array stream capsule."""
        return _columns.export_stream(self._answers)

    @property
    def num_chunks(self) -> int:
        """The number of chunks, one per chunk of the input."""
        return int(_columns.answer_length(self._answers)[1])

    def __len__(self) -> int:
        return int(_columns.answer_length(self._answers)[0])

    def __repr__(self) -> str:
        return "<pslookup.columns.ArrowAnswerStream of {} rows in {} chunks>".format(
            len(self), self.num_chunks)


# On PyPy, large bytes objects that cross into native code and back are freed
# at the collector's next minor collection, which only small objects trigger:
# a loop over large columns makes few, and memory grew with the text answered
# (1.9 GB over ten million names).  One step of the collector after every few
# megabytes keeps it flat: a minor collection and a step of the major one, where
# a whole collection costs about a millisecond.
_COLLECT_AFTER = 2 << 20 if sys.implementation.name == "pypy" else 0
_uncounted = [0]
_collect_step = getattr(gc, "collect_step", gc.collect)

# On PyPy, lists and lines of the six questions answer through cffi where they can
# (pslookup._fast_columns); elsewhere, and where it cannot load, through _columns.
_through_cffi: Any = None
if sys.implementation.name == "pypy":
    try:
        from pslookup._fast_columns import answer as _through_cffi
    except Exception:
        pass


def _account(size: int) -> None:
    """Counts `size` bytes that crossed into native code, and collects when enough did."""
    if _COLLECT_AFTER:
        _uncounted[0] += size
        if _uncounted[0] >= _COLLECT_AFTER:
            _uncounted[0] = 0
            _collect_step()


# The native module takes a question by its index in its QUESTIONS tuple.
_QUESTION_INDEX = {name: index for index, name in enumerate(_columns.QUESTIONS)}


def _answer(question: str, names: Any, depth: Any, accept_unknown: Any, icann_only: Any,
            keep_case: Any, threads: Any, url: Any = False, psl: Any = None) -> Any:
    """Answers `question` over `names` in whichever form they come; with `url`,
    about the host of each URL; with `psl`, from that list's tables."""
    if _through_cffi is not None and psl is None and (answers := _through_cffi(
            question, names, depth, accept_unknown, icann_only, keep_case, threads, url)) is not None:
        _account(len(answers) + len(names))  # bytes or bytearray lines, and their answer lines
        return answers
    query = (_QUESTION_INDEX[question], url, depth, accept_unknown, icann_only, keep_case, threads, psl)
    kind = type(names)
    if hasattr(kind, "__arrow_c_array__") or hasattr(kind, "__arrow_c_stream__"):
        try:
            return _answer_arrow(query, names)
        except TypeError as error:
            if "dictionary-encoded" not in str(error):
                raise
            return _answer_dictionary(query, names, error)
    if isinstance(names, (bytes, bytearray, memoryview)):
        answers = _columns.answer_lines(*query, names)
        _account(len(answers) + memoryview(names).nbytes)
        return answers
    if isinstance(names, str):
        if url or question == "urlhost":
            raise TypeError("urls must be a column of URLs, not one str; for a single URL use "
                            "pslookup.urlhost")
        raise TypeError("names must be a column of names, not one str; "
                        "for a single name use pslookup.{}".format(question))
    return _columns.answer_names(*query, names)


def _answer_arrow(query: tuple, names: Any) -> Any:
    """The answers to an Arrow array or stream (a chunked array)."""
    if hasattr(type(names), "__arrow_c_array__"):
        exported = names.__arrow_c_array__()
        if not (isinstance(exported, tuple) and len(exported) == 2):
            raise TypeError("__arrow_c_array__() must return a (schema, array) pair of capsules")
        return ArrowAnswers(_columns.answer_arrow_array(*query, *exported))
    return ArrowAnswerStream(_columns.answer_arrow_stream(*query, names.__arrow_c_stream__()))


def _answer_dictionary(query: tuple, names: Any, refusal: TypeError) -> Any:
    """The answers to a dictionary-encoded Arrow column, through pyarrow (or the
    native module's `refusal` without it): the dictionary's values are answered
    once each and spread over the rows by the column's indices.  Text answers
    keep the indices, as a dictionary of answers; the others come out row by row."""
    try:
        import pyarrow as pa
    except ImportError:
        raise refusal from None

    def answer_chunk(chunk: Any) -> Any:
        values = pa.array(_answer_arrow(query, chunk.dictionary))
        if pa.types.is_string(values.type) or pa.types.is_large_string(values.type):
            return pa.DictionaryArray.from_arrays(chunk.indices, values)
        return values.take(chunk.indices)

    if hasattr(type(names), "__arrow_c_array__"):
        return answer_chunk(pa.array(names))
    chunks = pa.chunked_array(names)
    if chunks.num_chunks == 0:
        return _answer_arrow(query, chunks.cast(chunks.type.value_type))
    return pa.chunked_array([answer_chunk(chunk) for chunk in chunks.chunks])


def _host_objects(answers: Any) -> Any:
    """urlhost's answers: a list's (text, is_address) pairs made into Host objects,
    any other form as it came."""
    if type(answers) is list:
        new_host = _hosts._new_host
        host_type = _hosts.Host
        return [None if pair is None else new_host(host_type, pair) for pair in answers]
    return answers


# The functions of the module, one per question of pslookup._functions.COLUMN_QUESTIONS.
# begin of the part written by generator/stubs.py: functions
def publicsuffix(names: Any, *, accept_unknown: bool = True, icann_only: bool = False,
                 keep_case: bool = False, threads: int = 1, url: bool = False,
                 psl: Any = None) -> Any:
    """The longest public suffix of each name, or null."""
    return _answer("publicsuffix", names, 0, accept_unknown, icann_only, keep_case, threads, url, psl)


def privatesuffix(names: Any, *, accept_unknown: bool = True, icann_only: bool = False,
                  keep_case: bool = False, threads: int = 1, url: bool = False,
                  psl: Any = None) -> Any:
    """The private suffix of each name (the public suffix plus one label), or null."""
    return _answer("privatesuffix", names, 0, accept_unknown, icann_only, keep_case, threads, url, psl)


def is_public(names: Any, *, accept_unknown: bool = True, icann_only: bool = False,
              threads: int = 1, url: bool = False, psl: Any = None) -> Any:
    """Whether each name is entirely a public suffix (null for a null name)."""
    return _answer("is_public", names, 0, accept_unknown, icann_only, False, threads, url, psl)


def is_private(names: Any, *, accept_unknown: bool = True, icann_only: bool = False,
               threads: int = 1, url: bool = False, psl: Any = None) -> Any:
    """Whether each name is a private suffix or lies below one (null for a null name)."""
    return _answer("is_private", names, 0, accept_unknown, icann_only, False, threads, url, psl)


def privateparts(names: Any, *, accept_unknown: bool = True, icann_only: bool = False,
                 keep_case: bool = False, threads: int = 1, url: bool = False,
                 psl: Any = None) -> Any:
    """The subdomain labels of each name followed by its private suffix, or null."""
    return _answer("privateparts", names, 0, accept_unknown, icann_only, keep_case, threads, url, psl)


def subdomain(names: Any, depth: Any, *, accept_unknown: bool = True, icann_only: bool = False,
              keep_case: bool = False, threads: int = 1, url: bool = False, psl: Any = None) -> Any:
    """The suffix of each name reaching `depth` labels beyond its private suffix, or
    null where the name has fewer."""
    return _answer("subdomain", names, depth, accept_unknown, icann_only, keep_case, threads, url, psl)


def nameparts(names: Any, *, accept_unknown: bool = True, icann_only: bool = False,
              keep_case: bool = False, threads: int = 1, url: bool = False, psl: Any = None) -> Any:
    """Every part of each name, as ``pslookup.nameparts`` gives it, from one lookup
    per name: a struct column with the fields publicsuffix, privatesuffix, prefix
    and section (null where NameParts holds None), a list of NameParts, or lines of
    the four fields separated by tabs.  A null name gives a null record."""
    return _answer("nameparts", names, 0, accept_unknown, icann_only, keep_case, threads, url, psl)


def urlhost(urls: Any, *, threads: int = 1) -> Any:
    """The host of each URL, as ``pslookup.urlhost`` reads it: for an Arrow column a
    struct column with the fields ``host`` (text of the input's width, Host.text)
    and ``is_address`` (bool, Host.is_address), null where the URL is null, is not
    UTF-8 or has no host; for lines, the host and ``true`` or ``false`` separated
    by a tab; for any other iterable of ``str`` and ``None``, a list of
    :class:`pslookup.Host` or None.

    The ``host`` field feeds the other functions once the addresses, which are no
    names, are left out; ``url=True`` on them does both in one step.
    """
    return _host_objects(_answer("urlhost", urls, 0, True, False, False, threads))
# end of the part written by generator/stubs.py
