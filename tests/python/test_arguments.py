"""Binding and conversion of the arguments, with their exact errors."""

from typing import NamedTuple, Optional

import pytest

from conftest import (assert_argument_note, HAS_ADD_NOTE, Index, LyingStr, NO_BOOL, numpy_bool,
                      numpy_like, RaisingIndex, WrongLength)

try:
    import numpy
except ImportError:  # not every interpreter has a NumPy wheel
    numpy = None


class Raises(NamedTuple):
    """The expected outcome of a call that raises."""
    error_type: type
    message: Optional[str] = None  # the only argument of the exception; None: not checked
    note: Optional[str] = None     # the parameter named by the conversion note; None: not checked


def assert_outcome(call, expected):
    """Runs `call()`: it raises as `expected` says, or returns `expected`, of the same type (and
    for a tuple, str items of exact type)."""
    if isinstance(expected, Raises):
        with pytest.raises(expected.error_type) as caught:
            call()
        assert caught.type is expected.error_type
        if expected.message is not None:
            assert caught.value.args == (expected.message,)
        if expected.note is not None:
            assert_argument_note(caught.value, expected.note)
        return
    result = call()
    assert result == expected and type(result) is type(expected)
    if type(result) is tuple:
        assert all(type(part) is str for part in result)


# (call, exception type, message): binding errors carry no note.
BINDING_ERRORS = [
    (lambda m: m.is_public(), "is_public() missing 1 required positional argument: 'domain'"),
    (lambda m: m.subdomain(),
     "subdomain() missing 2 required positional arguments: 'domain' and 'depth'"),
    (lambda m: m.subdomain("example.com"),
     "subdomain() missing 1 required positional argument: 'depth'"),
    (lambda m: m.subdomain(depth=1),
     "subdomain() missing 1 required positional argument: 'domain'"),
    (lambda m: m.is_public("com", True),
     "is_public() takes 1 positional arguments but 2 were given"),
    (lambda m: m.subdomain("a.example.com", 1, True),
     "subdomain() takes 2 positional arguments but 3 were given"),
    (lambda m: m.is_private("com", keep_case=True),
     "is_private() got an unexpected keyword argument 'keep_case'"),
    (lambda m: m.publicsuffix("example.com", domain="example.org"),
     "publicsuffix() got multiple values for argument 'domain'"),
    (lambda m: m.subdomain("a.example.com", 1, depth=1),
     "subdomain() got multiple values for argument 'depth'"),
    # Binding comes before conversion, and too many positionals before keywords.
    (lambda m: m.is_public(5, foo=1), "is_public() got an unexpected keyword argument 'foo'"),
    (lambda m: m.is_public(5, 6, foo=1), "is_public() takes 1 positional arguments but 2 were given"),
    # The first offending keyword decides.
    (lambda m: m.privatesuffix("a.com", bar=1, domain="x"),
     "privatesuffix() got an unexpected keyword argument 'bar'"),
    # A name that has no UTF-8 form matches nothing; its lone surrogate shows as
    # three replacement characters.
    (lambda m: m.is_public("com", **{"\ud800": True}),
     "is_public() got an unexpected keyword argument '\ufffd\ufffd\ufffd'"),
    (lambda m: m.is_public("com", **{"x\udcffy": True}),
     "is_public() got an unexpected keyword argument 'x\ufffd\ufffd\ufffdy'"),
]


@pytest.mark.parametrize("call, message", BINDING_ERRORS)
def test_binding_errors(lookup, call, message):
    with pytest.raises(TypeError) as caught:
        call(lookup)
    assert caught.type is TypeError
    assert caught.value.args == (message,)
    assert not hasattr(caught.value, "__notes__")


class Outer:
    class Inner:
        pass


# (call, exception type, message or None for the interpreter's own, noted parameter)
CONVERSION_ERRORS = [
    (lambda m: m.is_public(b"com"), TypeError, "'bytes' object is not an instance of 'str'", "domain"),
    (lambda m: m.is_public(None), TypeError, "'None' is not an instance of 'str'", "domain"),
    (lambda m: m.publicsuffix(Outer.Inner()), TypeError,
     "'Outer.Inner' object is not an instance of 'str'", "domain"),
    (lambda m: m.is_public("com", accept_unknown=1), TypeError,
     "'int' object is not an instance of 'bool'", "accept_unknown"),
    (lambda m: m.is_public("com", icann_only=None), TypeError,
     "'None' is not an instance of 'bool'", "icann_only"),
    (lambda m: m.privateparts("com", keep_case="yes"), TypeError,
     "'str' object is not an instance of 'bool'", "keep_case"),
    # Conversions follow the parameter order.
    (lambda m: m.is_public(5, accept_unknown=5), TypeError,
     "'int' object is not an instance of 'str'", "domain"),
    (lambda m: m.subdomain("a.com", -1, keep_case=1), OverflowError, None, "depth"),
    (lambda m: m.subdomain("a.com", 0, icann_only=0, keep_case=None), TypeError,
     "'int' object is not an instance of 'bool'", "icann_only"),
    (lambda m: m.is_public("\ud800.com"), UnicodeEncodeError, None, "domain"),
]


@pytest.mark.parametrize("call, error_type, message, parameter", CONVERSION_ERRORS)
def test_conversion_errors(lookup, call, error_type, message, parameter):
    with pytest.raises(error_type) as caught:
        call(lookup)
    assert caught.type is error_type
    if message is not None:
        assert caught.value.args == (message,)
    assert_argument_note(caught.value, parameter)


@pytest.mark.skipif(not HAS_ADD_NOTE, reason="exceptions have no add_note here")
def test_note_follows_existing_notes(lookup):
    class Depth:
        def __index__(self):
            error = ValueError("bad depth")
            error.add_note("first")
            raise error

    with pytest.raises(ValueError) as caught:
        lookup.subdomain("a.com", Depth())
    assert caught.value.__notes__ == ["first", "while processing 'depth'"]


def test_keyword_binding_answers_like_positional(lookup):
    assert lookup.publicsuffix(domain="example.com") == "com"
    assert lookup.subdomain(depth=0, domain="a.example.com") == "example.com"
    assert lookup.is_private(icann_only=True, domain="a.de.com", accept_unknown=False) is True


# Depth objects.
class IntSubclass(int):
    pass


class IntWithOtherIndex(int):
    """An int whose __index__ disagrees with its value: the value counts."""

    def __index__(self):
        return 0


# subdomain("a.b.example.com", depth): the name has two subdomain labels.  Each row: the depth,
# then the answer or how the call raises, always with the note for 'depth'.
SUBDOMAIN_DEPTHS = [
    (0, "example.com"),
    (2, "a.b.example.com"),  # k, the number of subdomain labels
    (3, None),               # k + 1
    (2**64 - 1, None),
    (True, "b.example.com"),
    (False, "example.com"),
    (Index(1), "b.example.com"),
    (IntSubclass(2), "a.b.example.com"),
    (IntWithOtherIndex(1), "b.example.com"),
    (Index(2**64 - 1), None),
    (-1, Raises(OverflowError)),
    (2**64, Raises(OverflowError)),
    (-(10**100), Raises(OverflowError)),
    (IntSubclass(-5), Raises(OverflowError)),
    (Index(2**64), Raises(OverflowError)),
    (Index(10**100), Raises(OverflowError)),
    (Index(-1), Raises(OverflowError)),
    (RaisingIndex(LookupError, "no depth today"), Raises(LookupError, "no depth today")),
    (Index("1"), Raises(TypeError)),
    (1.0, Raises(TypeError)),
    ("1", Raises(TypeError)),
    (object(), Raises(TypeError)),
    (None, Raises(TypeError)),
]


# NumPy-like flags.
class Unstringable(type):
    """A metaclass whose __module__ cannot be read."""

    @property
    def __module__(cls):
        raise RuntimeError("no module")


def _raise(error):
    raise error


_NO_BOOL_FLAG = numpy_like(NO_BOOL)

# Each row: a call with a NumPy-like flag, then its answer or how it raises.
NUMPY_LIKE_FLAG_CALLS = [
    (lambda m: m.publicsuffix("x.zz", accept_unknown=numpy_bool(False)), None),
    (lambda m: m.publicsuffix("x.zz", accept_unknown=numpy_bool(True)), "zz"),
    (lambda m: m.is_public("zz", accept_unknown=numpy_like(lambda self: True, name="bool")), True),
    # Another name in the numpy module is not a boolean scalar.
    (lambda m: m.is_public("zz", accept_unknown=numpy_like(lambda self: True, name="int64")),
     Raises(TypeError, "'int64' object is not an instance of 'bool'", "accept_unknown")),
    # A type whose __module__ cannot be read is no NumPy boolean.
    (lambda m: m.is_public("com", icann_only=numpy_like(lambda self: True, metaclass=Unstringable)),
     Raises(TypeError, "'bool_' object is not an instance of 'bool'", "icann_only")),
    (lambda m: m.is_public("zz", icann_only=_NO_BOOL_FLAG),
     Raises(TypeError, "object of type '{}' does not define a '__bool__' conversion".format(
         type(_NO_BOOL_FLAG)), "icann_only")),
    # __bool__ that is not callable: the interpreter's own TypeError.
    (lambda m: m.publicsuffix("com", keep_case=numpy_like(None)),
     Raises(TypeError, note="keep_case")),
    # __bool__ returning anything but a bool.
    (lambda m: m.is_public("zz", icann_only=numpy_bool(1)),
     Raises(TypeError, "'int' object is not an instance of 'bool'", "icann_only")),
    (lambda m: m.is_public("com", icann_only=numpy_bool(None)),
     Raises(TypeError, "'None' is not an instance of 'bool'", "icann_only")),
    (lambda m: m.is_public("com", accept_unknown=numpy_bool("yes")),
     Raises(TypeError, "'str' object is not an instance of 'bool'", "accept_unknown")),
    # __bool__ raising.
    (lambda m: m.publicsuffix("zz", keep_case=numpy_like(
        lambda self: _raise(ZeroDivisionError("no truth")))),
     Raises(ZeroDivisionError, "no truth", "keep_case")),
    (lambda m: m.is_private("a.com", accept_unknown=numpy_like(
        lambda self: _raise(KeyboardInterrupt()))),
     Raises(KeyboardInterrupt)),
]


# str subclasses: the module reads the string's value and calls none of its overrides (LyingStr
# and WrongLength, in conftest.py, serve other tests too).
class OtherStr(str):
    """Unequal to everything, itself included, and another text under str()."""

    def __str__(self):
        return "other.org"

    def __eq__(self, other):
        return False

    __hash__ = str.__hash__


class UnequalStr(str):
    """Unequal to everything, itself included, with one hash for all: a keyword name that
    only its value can bind."""

    def __eq__(self, other):
        return False

    def __hash__(self):
        return 0


def _wrong_length_cases(length):
    def text(value):
        return WrongLength(value, length)

    flag_false = numpy_like(lambda self: False, module=text("numpy"))
    return [
        (lambda m: m.publicsuffix(text("A.B.Example.CO.UK"), keep_case=True), "CO.UK"),
        (lambda m: m.privateparts(text("A.B.Example.CO.UK")), ("a", "b", "example.co.uk")),
        (lambda m: m.publicsuffix("a.b.de.com", **{text("icann_only"): True}), "com"),
        (lambda m: m.is_public("zz", accept_unknown=flag_false), False),
        (lambda m: m.is_public(text("a\udc80")), Raises(UnicodeEncodeError)),
    ]


# Each row: a call with a str subclass as domain, keyword name or type module, then its answer or
# how it raises.
STR_SUBCLASS_CALLS = [
    (lambda m: m.privatesuffix(OtherStr("www.Example.COM")), "example.com"),
    (lambda m: m.privateparts(OtherStr("a.example.com"), keep_case=True), ("a", "example.com")),
    (lambda m: m.privateparts(LyingStr("A.B.Example.CO.UK."), keep_case=True),
     ("A", "B", "Example.CO.UK")),
    (lambda m: m.subdomain(LyingStr("A.B.Example.CO.UK."), 1), "b.example.co.uk"),
    (lambda m: m.is_private(LyingStr("A.B.Example.CO.UK.")), True),
    (lambda m: m.publicsuffix(LyingStr("x.com")), "com"),
    (lambda m: m.is_public(LyingStr("\ud800")), Raises(UnicodeEncodeError)),
    # Keywords bind by value.
    (lambda m: m.publicsuffix("a.b.de.com", **{UnequalStr("icann_only"): True}), "com"),
    (lambda m: m.is_public("com", **{UnequalStr("keep_case"): True}),
     Raises(TypeError, "is_public() got an unexpected keyword argument 'keep_case'")),
    *[case for length in (0, 3, 100, 10**7) for case in _wrong_length_cases(length)],
]


# The tables above, with calls that misbehave: the module answers correctly afterwards.
@pytest.mark.usefixtures("later_answers_stay_right")
@pytest.mark.parametrize("depth, expected", SUBDOMAIN_DEPTHS)
def test_depths(lookup, depth, expected):
    if isinstance(expected, Raises):
        expected = expected._replace(note="depth")
    assert_outcome(lambda: lookup.subdomain("a.b.example.com", depth), expected)


def test_depth_index_returning_an_int_subclass(lookup):
    # The interpreter accepts it with a DeprecationWarning.
    with pytest.warns(DeprecationWarning):
        assert lookup.subdomain("a.b.example.com", Index(IntSubclass(1))) == "b.example.com"


@pytest.mark.usefixtures("later_answers_stay_right")
@pytest.mark.parametrize("call, expected", NUMPY_LIKE_FLAG_CALLS)
def test_numpy_like_flags(lookup, call, expected):
    assert_outcome(lambda: call(lookup), expected)


@pytest.mark.usefixtures("later_answers_stay_right")
@pytest.mark.parametrize("call, expected", STR_SUBCLASS_CALLS)
def test_str_subclasses_count_by_their_value(lookup, call, expected):
    assert_outcome(lambda: call(lookup), expected)


@pytest.mark.skipif(numpy is None, reason="NumPy is not installed for this interpreter")
def test_real_numpy_scalars(lookup):
    assert lookup.publicsuffix("x.zz", accept_unknown=numpy.bool_(False)) is None
    assert lookup.publicsuffix("A.B.COM", keep_case=numpy.True_) == "COM"
    with pytest.raises(TypeError) as caught:
        lookup.is_public("com", accept_unknown=numpy.int64(1))
    assert caught.value.args == ("'int64' object is not an instance of 'bool'",)
    with pytest.raises(TypeError) as caught:
        lookup.is_public("com", accept_unknown=numpy.float64(1))
    assert caught.value.args == ("'float64' object is not an instance of 'bool'",)


def test_nul_is_an_ordinary_character(lookup):
    assert lookup.privatesuffix("a\x00b.example.com") == "example.com"
    assert lookup.privateparts("a\x00b.example.com") == ("a\x00b", "example.com")
