"""pslookup.columns' lists and lines, and the command's lines, on PyPy: through cffi.

A list of names crosses into native code as one UTF-8 text of the names laid end
to end and their lengths in characters; the answers come back as one text and a
position per row, from which the list is made here, so that no row becomes an
object of PyPy's C API emulation.  Lines go in and come out as bytes.  Only the
plain call is taken (one of the six questions; options of exact type bool; exact
int threads and depth in range; a list or tuple of exact str, None and float NaN;
exact bytes or bytearray): every other call, and any the native side cannot
answer, is left to pslookup._columns, so that every answer, error and message
stays its own.
"""

from pslookup._c_abi import ffi
from pslookup._fast import _native

_names = _native.pslookup_c_names
_lines = _native.pslookup_c_lines
_command_lines = _native.pslookup_c_command_lines
_release = _native.pslookup_c_release
_NULL = ffi.NULL

_QUESTIONS = {"publicsuffix": 0, "privatesuffix": 1, "is_public": 2, "is_private": 3, "privateparts": 4,
              "subdomain": 5}
_PREDICATES = (2, 3)
_PARTS = 4
_URL = 8  # the option bit: each row is a URL
_URL_PREFIX = "url:"
_DEPTH_LIMIT = 1 << 64
_MAX_THREADS = 256


def _query(question, depth, accept_unknown, icann_only, keep_case, threads, url):
    """(question number, option bits, threads) for a plain call, or None."""
    number = _QUESTIONS.get(question) if type(question) is str else None
    if (number is None or type(accept_unknown) is not bool or type(icann_only) is not bool
            or type(keep_case) is not bool or type(url) is not bool or type(threads) is not int
            or threads < 1 or type(depth) is not int or not 0 <= depth < _DEPTH_LIMIT):
        return None
    bits = accept_unknown | icann_only << 1 | keep_case << 2 | url << 3
    return number, bits, min(threads, _MAX_THREADS)


def answer(question, names, depth, accept_unknown, icann_only, keep_case, threads, url):
    """The answers of pslookup.columns for a list or lines `names`, or None where
    pslookup._columns is to answer."""
    kind = type(names)
    if kind is not list and kind is not tuple and kind is not bytes and kind is not bytearray:
        return None
    query = _query(question, depth, accept_unknown, icann_only, keep_case, threads, url)
    if query is None:
        return None
    number, bits, threads = query
    if kind is bytes or kind is bytearray:
        return _answer_lines(number, bits, depth, threads, bytes(names) if kind is bytearray else names)
    return _answer_names(number, bits, depth, threads, names)


def _answer_lines(number, bits, depth, threads, data):
    answers = ffi.new("pslookup_c_answers *")
    if _lines(number, bits, depth, threads, data, len(data), answers) != 0:
        return None
    try:
        return ffi.unpack(answers.text, answers.text_size) if answers.text_size else b""
    finally:
        _release(answers)


def _texts(names):
    """The names as str ("" for a null row) and the null marks (or None for none),
    or None for a list with any other element."""
    for name in names:
        if type(name) is not str:
            break
    else:
        return names, None
    texts = list(names)
    marks = bytearray(len(texts))
    for index, name in enumerate(texts):
        if type(name) is not str:
            if name is not None and not (type(name) is float and name != name):
                return None
            texts[index] = ""
            marks[index] = 1
    return texts, marks


def _answer_names(number, bits, depth, threads, names):
    found = _texts(names)
    if found is None:
        return None
    texts, marks = found
    joined = "".join(texts)
    try:
        data = joined.encode("utf-8")
    except UnicodeEncodeError:
        # A lone surrogate: bytes that are not UTF-8, a row without an answer.
        data = joined.encode("utf-8", "surrogatepass")
    count = len(texts)
    lengths = ffi.new("int64_t[]", list(map(len, texts)))
    nulls = _NULL if marks is None else ffi.from_buffer(marks)
    answers = ffi.new("pslookup_c_answers *")
    if _names(number, bits, depth, threads, data, len(data), lengths, nulls, count, answers) != 0:
        return None
    try:
        rows = answers.rows
        if number in _PREDICATES:
            return [None if rows[index] < 0 else rows[index] == 1 for index in range(count)]
        text = ffi.unpack(answers.text, answers.text_size).decode("utf-8") if answers.text_size else ""
        if number == _PARTS:
            return _parts(rows, answers.parts, text, count)
        out = [None] * count
        start = 0
        for index in range(count):
            end = rows[index]
            if end >= 0:
                out[index] = text[start:end]
                start = end
        return out
    finally:
        _release(answers)


def _parts(rows, ends, text, count):
    """The privateparts tuples of a column."""
    out = [None] * count
    part = 0
    start = 0
    for index in range(count):
        last = rows[index]
        if last >= 0:
            items = []
            while part < last:
                end = ends[part]
                items.append(text[start:end])
                start = end
                part += 1
            out[index] = tuple(items)
    return out


def command_lines(question, depth, accept_unknown, icann_only, keep_case, threads, data, json, out):
    """pslookup._columns.answer_command_lines through cffi: (written, consumed,
    needed, stop_end) for the lines of `data` written into `out`."""
    url = question.startswith(_URL_PREFIX) if type(question) is str else False
    query = _query(question[len(_URL_PREFIX):] if url else question, depth, accept_unknown, icann_only,
                   keep_case, threads, url)
    if query is not None and type(json) is bool:
        number, bits, _ = query
        counts = ffi.new("size_t[4]")
        source = ffi.from_buffer(data)
        if _command_lines(number, bits, depth, source, len(source), json, ffi.from_buffer(out), len(out),
                          counts) == 0:
            return counts[0], counts[1], counts[2], counts[3]
    from pslookup import _columns
    return _columns.answer_command_lines(question, depth, accept_unknown, icann_only, keep_case, threads, data,
                                         json, out)
