"""Binding and conversion of the arguments, with their exact errors."""

import pytest

from conftest import (assert_argument_note, assert_outcome, HAS_ADD_NOTE, Index, IntSubclass,
                      NUMPY_LIKE_FLAG_CALLS, Raises, STR_SUBCLASS_CALLS, SUBDOMAIN_DEPTHS)

try:
    import numpy
except ImportError:  # not every interpreter has a NumPy wheel
    numpy = None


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


# The tables of conftest.py, with calls that misbehave: the module answers correctly afterwards.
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
