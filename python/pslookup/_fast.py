"""The package's six lookups on PyPy: the lookup core called through cffi.

PyPy reaches a C extension through its emulation of CPython's C API, which
makes a C twin of every object that crosses; its JIT compiles a cffi call
inline instead.  Each function here takes the plain call (an exact str domain,
options of exact type bool, a depth of exact type int) to the C interface that
_lookup exports beside its module (src/c_abi.h), and hands every other call,
unchanged, to _lookup's function of the same name, so that every error, message
and note is _lookup's own.  A name the C interface cannot answer here (a lone
surrogate, an internal fault) goes the same way.

nameparts stays _parts' own: its answer is a NameParts object of the C API, and
making one from Python through the emulation costs more than the whole call.

No state is shared between threads: an answer comes back as positions in the
caller's str (to be lower-cased by ASCII's rules where it is ASCII), and only a
lower-cased copy of a name with other letters, where one is needed, goes into a
buffer that the call makes for itself.
"""

from pslookup import _lookup
from pslookup._c_abi import ffi

_native = ffi.dlopen(_lookup.__file__)
_text = _native.pslookup_c_text
_flag = _native.pslookup_c_flag
_NULL = ffi.NULL

_MISSING = object()  # a positional argument not given
_TEXT_OPTIONS = {"accept_unknown": 1, "icann_only": 2, "keep_case": 4}
_PREDICATE_OPTIONS = {"accept_unknown": 1, "icann_only": 2}
_DEFAULT_BITS = 1  # accept_unknown=True, icann_only=False, keep_case=False
_ASK_MODULE = -2
_POSITION_BITS = 30
_POSITION_MASK = (1 << _POSITION_BITS) - 1
_ASCII_LOWER = 1 << 60
_IN_BUFFER = 1 << 62
_DEPTH_LIMIT = 1 << 64


def _option_bits(options, known):
    """The bits of keyword options that all name known options with exact bool values, or -1."""
    bits = _DEFAULT_BITS
    for name, value in options.items():
        bit = known.get(name, 0) if type(name) is str else 0
        if not bit or type(value) is not bool:
            return -1
        bits = bits | bit if value else bits & ~bit
    return bits


def _arguments(domain, rest):
    """The positional arguments of a call as its caller gave them."""
    return rest if domain is _MISSING else (domain, *rest)


def _lowered(question, name, bits, depth, room):
    """The lower-cased name of `room` bytes, as UTF-8, and where the answer starts
    in it; or None, or _MISSING: for a name whose lower-cased form is not the
    caller's text."""
    buffer = ffi.new("char[]", room)
    place = _text(question, name, len(name), bits, depth, buffer, room)
    if place < _IN_BUFFER:
        return None if place == -1 else _MISSING
    return ffi.unpack(buffer, place & _POSITION_MASK), (place >> _POSITION_BITS) & _POSITION_MASK


def _suffix(question, domain, bits, depth):
    """A text answer as a str, None, or _MISSING to ask _lookup."""
    try:
        name = domain.encode("utf-8")
    except UnicodeEncodeError:
        return _MISSING
    place = _text(question, name, len(name), bits, depth, _NULL, 0)
    if place >= 0:
        start = place & _POSITION_MASK
        end = (place >> _POSITION_BITS) & _POSITION_MASK
        # An ASCII str is sliced where its UTF-8 bytes are.
        answer = domain[start:end] if len(name) == len(domain) else name[start:end].decode("utf-8")
        return answer.lower() if place >= _ASCII_LOWER else answer
    if place == -1:
        return None
    if place == _ASK_MODULE:
        return _MISSING
    found = _lowered(question, name, bits, depth, -3 - place)
    if found is None or found is _MISSING:
        return found
    text, start = found
    return text[start:].decode("utf-8")


def _parts_of(domain, bits):
    """privateparts' answer, None, or _MISSING to ask _lookup."""
    try:
        name = domain.encode("utf-8")
    except UnicodeEncodeError:
        return _MISSING
    place = _text(4, name, len(name), bits, 0, _NULL, 0)
    if place >= 0:
        start = place & _POSITION_MASK
        end = (place >> _POSITION_BITS) & _POSITION_MASK
        if len(name) == len(domain):
            text = domain[:end].lower() if place >= _ASCII_LOWER else domain
        else:
            text = name[:end].decode("utf-8")
            if place >= _ASCII_LOWER:
                text = text.lower()
            # Positions in characters from here on.
            start = len(name[:start].decode("utf-8"))
            end = len(text)
    elif place == -1:
        return None
    elif place == _ASK_MODULE:
        return _MISSING
    else:
        found = _lowered(4, name, bits, 0, -3 - place)
        if found is None or found is _MISSING:
            return found
        lowered, start = found
        text = lowered.decode("utf-8")
        start = len(lowered[:start].decode("utf-8"))
        end = len(text)
    if start == 0:
        return (text[:end],)
    # Without unpacking into a tuple display, which costs PyPy about as much as the
    # lookup; one label in front is the common case.
    prefix = text[:start - 1]
    if "." not in prefix:
        return (prefix, text[start:end])
    parts = prefix.split(".")
    parts.append(text[start:end])
    return tuple(parts)


def _text_options(options):
    return _option_bits(options, _TEXT_OPTIONS) if options else _DEFAULT_BITS


def _flag_answer(question, domain, options):
    """A predicate's answer, or _MISSING to ask _lookup."""
    bits = _option_bits(options, _PREDICATE_OPTIONS) if options else _DEFAULT_BITS
    if bits < 0:
        return _MISSING
    try:
        name = domain.encode("utf-8")
    except UnicodeEncodeError:
        return _MISSING
    answer = _flag(question, name, len(name), bits)
    return _MISSING if answer < 0 else answer == 1


# Each function's answer to a str domain, the positional arguments after it and
# the keyword arguments, or _MISSING to ask _lookup.
def _publicsuffix(domain, rest, options):
    bits = _text_options(options)
    return _suffix(0, domain, bits, 0) if bits >= 0 and not rest else _MISSING


def _privatesuffix(domain, rest, options):
    bits = _text_options(options)
    return _suffix(1, domain, bits, 0) if bits >= 0 and not rest else _MISSING


def _is_public(domain, rest, options):
    return _MISSING if rest else _flag_answer(2, domain, options)


def _is_private(domain, rest, options):
    return _MISSING if rest else _flag_answer(3, domain, options)


def _privateparts(domain, rest, options):
    bits = _text_options(options)
    return _parts_of(domain, bits) if bits >= 0 and not rest else _MISSING


def _subdomain(domain, rest, options):
    if len(rest) != 1:
        return _MISSING
    depth = rest[0]
    bits = _text_options(options)
    if type(depth) is not int or not 0 <= depth < _DEPTH_LIMIT or bits < 0:
        return _MISSING
    return _suffix(5, domain, bits, depth)


class builtin_function_or_method:
    """One of _lookup's functions, answering the plain call through cffi and
    handing every other call to the function itself (its __wrapped__).

    The class bears the name of the type of _lookup's functions, and an instance
    the module, names and repr of its function, because the interpreter names a
    callable by one of these in its own messages about a call (a keyword given
    twice through a ** dict), which are then the same."""

    def __init__(self, function, answer):
        self.__wrapped__ = function
        self.__name__ = function.__name__
        self.__qualname__ = function.__qualname__
        # PyPy 3.10 and later name a callable by its module and qualified name in
        # their messages about a call.
        self.__module__ = function.__module__
        self.__doc__ = function.__doc__
        self._answer = answer

    def __call__(self, domain=_MISSING, /, *rest, **options):
        if type(domain) is str:
            answer = self._answer(domain, rest, options)
            if answer is not _MISSING:
                return answer
        return self.__wrapped__(*_arguments(domain, rest), **options)

    def __repr__(self):
        # The function's own: PyPy 3.10 and later write it into messages about a
        # call through functools.partial.
        return repr(self.__wrapped__)

    def __reduce__(self):
        return _function_named, (self.__name__,)


def _function_named(name):
    """This module's function of that name, as unpickled."""
    return globals()[name]


publicsuffix = builtin_function_or_method(_lookup.publicsuffix, _publicsuffix)
privatesuffix = builtin_function_or_method(_lookup.privatesuffix, _privatesuffix)
is_public = builtin_function_or_method(_lookup.is_public, _is_public)
is_private = builtin_function_or_method(_lookup.is_private, _is_private)
privateparts = builtin_function_or_method(_lookup.privateparts, _privateparts)
subdomain = builtin_function_or_method(_lookup.subdomain, _subdomain)
