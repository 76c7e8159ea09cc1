"""pslookup.columns' lines, and the command's lines, on PyPy: through cffi.

Lines of names cross into native code as the caller's bytes and their answer
lines come back as one bytes object, with no object of PyPy's C API emulation
on either side.  Only the plain call is taken (one of the six questions; options
of exact type bool; exact int threads and depth in range; exact bytes or
bytearray): every other call, and any the native side cannot answer, is left to
pslookup._columns, so that every answer, error and message stays its own.  Lists
stay with pslookup._columns too: on PyPy making a million str objects from
positions in Python costs more than its C API emulation does.
"""

import os

from pslookup._c_abi import ffi
from pslookup._fast import _native

_lines = _native.pslookup_c_lines
_command_lines = _native.pslookup_c_command_lines
_release = _native.pslookup_c_release
_write = _native.pslookup_c_write
_hosts_new = _native.pslookup_c_hosts_new
_hosts_free = _native.pslookup_c_hosts_free

_QUESTIONS = {"publicsuffix": 0, "privatesuffix": 1, "is_public": 2, "is_private": 3, "privateparts": 4,
              "subdomain": 5}  # each one's number in pslookup._columns.QUESTIONS, and in the C interface
_DEPTH_LIMIT = 1 << 64
_MAX_THREADS = 256


def _query(question, depth, accept_unknown, icann_only, keep_case, threads, url):
    """(question number, option bits, threads) for a plain call, or None."""
    number = _QUESTIONS.get(question) if type(question) is str else None
    return None if number is None else _numbered_query(number, depth, accept_unknown, icann_only, keep_case,
                                                       threads, url)


def _numbered_query(number, depth, accept_unknown, icann_only, keep_case, threads, url):
    if (type(number) is not int or not 0 <= number < len(_QUESTIONS) or type(accept_unknown) is not bool
            or type(icann_only) is not bool or type(keep_case) is not bool or type(url) is not bool
            or type(threads) is not int or threads < 1 or type(depth) is not int
            or not 0 <= depth < _DEPTH_LIMIT):
        return None
    bits = accept_unknown | icann_only << 1 | keep_case << 2 | url << 3  # 8: each row is a URL
    return number, bits, min(threads, _MAX_THREADS)


def answer(question, names, depth, accept_unknown, icann_only, keep_case, threads, url):
    """The answer lines of pslookup.columns for lines `names`, or None where
    pslookup._columns is to answer."""
    kind = type(names)
    if kind is not bytes and kind is not bytearray:
        return None
    query = _query(question, depth, accept_unknown, icann_only, keep_case, threads, url)
    if query is None:
        return None
    number, bits, threads = query
    # A copy of a bytearray, which another thread could resize while the lock is released.
    return _answer_lines(number, bits, depth, threads, bytes(names) if kind is bytearray else names)


def _answer_lines(number, bits, depth, threads, data):
    answers = ffi.new("pslookup_c_answers *")
    if _lines(number, bits, depth, threads, data, len(data), answers) != 0:
        return None
    try:
        return ffi.unpack(answers.text, answers.text_size) if answers.text_size else b""
    finally:
        _release(answers)


def command_hosts():
    """A URL host reader for command_lines, which one thread at a time keeps from
    call to call, freed with the object; or None where there is no memory for it."""
    hosts = _hosts_new()
    return None if hosts == ffi.NULL else ffi.gc(hosts, _hosts_free)


def command_lines(question, url, depth, accept_unknown, icann_only, keep_case, threads, psl, data, json, out,
                  hosts):
    """pslookup._columns.answer_command_lines through cffi: (written, consumed,
    needed, stop_end) for the lines of `data` written into `out`; `hosts` is one
    of command_hosts(), or None."""
    query = None if psl is not None else _numbered_query(question, depth, accept_unknown, icann_only, keep_case,
                                                         threads, url)
    if query is not None and type(json) is bool:
        number, bits, _ = query
        counts = ffi.new("size_t[4]")
        source = ffi.from_buffer(data)
        if _command_lines(number, bits, depth, source, len(source), json, ffi.from_buffer(out), len(out),
                          counts, ffi.NULL if hosts is None else hosts) == 0:
            return counts[0], counts[1], counts[2], counts[3]
    from pslookup import _columns
    return _columns.answer_command_lines(question, url, depth, accept_unknown, icann_only, keep_case, threads,
                                         psl, data, json, out, None)


def output_view(out, size):
    """The first `size` bytes of bytearray `out`, for a file to write: a cffi
    buffer, which PyPy's files write in one copy, where a memoryview slice is
    copied byte by byte (several times slower over the command's output)."""
    return ffi.buffer(ffi.from_buffer(out), size)


def output_writer(binary):
    """A function that writes a buffer's bytes to the file under binary file
    `binary` straight from the buffer, after what `binary` holds; or None where
    it has no file descriptor, or a non-blocking one.

    PyPy's files copy each piece they write into memory that its collector does
    not count: a loop that writes large pieces and makes few objects (the
    command's, over a long input) grows by all it has written."""
    try:
        fd = binary.fileno()
        if not os.get_blocking(fd):
            return None  # binary.write keeps its own way with a write that would block
    except (OSError, ValueError, AttributeError):  # io.UnsupportedOperation is both of the first two
        return None

    def write(piece):
        binary.flush()
        data = ffi.from_buffer(piece)
        error = _write(fd, data, len(data))
        if error:
            raise OSError(error, os.strerror(error))

    return write
