"""Call shapes for fuzzing the binding layer of pslookup._lookup (argument binding, conversion
and the exceptions they raise) from Python, shared by the binding fuzzer
(fuzz/binding/fuzzer.py) and the tests, which replay the regression cases and run a short
seeded batch.

A seeded generator makes call shapes: one of the six functions, positional arguments and
keywords passed through a ** dict (or a functools.partial that holds the positional ones),
with str subclasses whose __eq__, __hash__, __len__ and __str__ lie or raise as keyword
names and domains, NumPy-like booleans, __index__ objects that raise or return odd values,
duplicate and unknown names, and huge keyword counts.  A shape is plain JSON data, turned
into objects only for the call, so that a shape that ever failed is kept as a regression
case (fuzz/binding/regressions/*.json) and replayed by every test run.

Each call must end as a model of the binding says: in the answer of the plain call with
exact str, int and bool arguments, or in the exception the binding or the conversion names,
with its exact message where the module makes it and with its note.  Anything else (another
exception, an InternalFault, a crash, a sanitizer report) is a failure.
"""

import collections
import functools
import hashlib
import json
import platform
import random
import time
import warnings
from pathlib import Path

REGRESSIONS = Path(__file__).resolve().parents[1] / "fuzz" / "binding" / "regressions"
IS_PYPY = platform.python_implementation() == "PyPy"
HAS_ADD_NOTE = hasattr(BaseException, "add_note")

FLAGS = ("accept_unknown", "icann_only", "keep_case")
DEFAULTS = {"accept_unknown": True, "icann_only": False, "keep_case": False}
PARAMETERS = {
    "publicsuffix": (("domain",), FLAGS),
    "privatesuffix": (("domain",), FLAGS),
    "is_public": (("domain",), FLAGS[:2]),
    "is_private": (("domain",), FLAGS[:2]),
    "privateparts": (("domain",), FLAGS),
    "subdomain": (("domain", "depth"), FLAGS),
}
DOMAINS = [
    "a.b.example.com", "Sub.Example.CO.UK.", "x.y.city.kawasaki.jp", "city.kawasaki.jp", "com",
    "", ".", "a..b", "\u0130\u212a.com", "a\udc80.com", "\ud800", "\x00.com", "xn--p1ai",
    "w.\u516c\u53f8.cn", "a." * 40 + "de.com", "x" * 300 + ".org",
]
NAMES = list(FLAGS) + ["domain", "depth", "foo", "", "Keep_case", "keep_case\x00", "\ud800",
                       "x\udcffy", "accept_unknow", "icann_only" * 2]
DEPTHS = [0, 1, 2, 3, 40, -1, 2**63, 2**64 - 1, 2**64, -(10**30), 10**30]


class Lie(Exception):
    """Raised by the fuzzer's own objects, to be passed on by the module."""


# Keyword names and domains: str subclasses.
class SameText(str):
    """Equal only to itself: a ** dict holds two of one text."""

    def __eq__(self, other):
        return self is other

    def __hash__(self):
        return id(self)


class LyingLength(str):
    def __len__(self):
        return self.length

    __eq__ = str.__eq__
    __hash__ = str.__hash__


class LyingStr(str):
    def __str__(self):
        return self.other

    __eq__ = str.__eq__
    __hash__ = str.__hash__


class RaisingStr(str):
    def __str__(self):
        raise Lie("__str__")

    __eq__ = str.__eq__
    __hash__ = str.__hash__


class RaisingEq(str):
    """Never asked: no two names of one text meet in a dict (their hashes differ)."""

    def __eq__(self, other):
        raise Lie("__eq__")

    def __hash__(self):
        return id(self)


class IntSubclass(int):
    pass


class Index:
    def __init__(self, mode, value, call=None):
        self.mode, self.value, self.call = mode, value, call

    def __index__(self):
        if self.mode == "raise":
            raise Lie("__index__")
        if self.mode == "text":
            return "1"
        if self.mode == "int_sub":
            return IntSubclass(self.value)
        if self.mode == "drop" and self.call is not None:
            # The partial drops the arguments it passed without a reference of its own.
            self.call.__setstate__((self.call.func, (), None, None))
            [str(i) * 3 for i in range(200)]
        return self.value


class Metaclass(type):
    def __str__(cls):
        raise Lie("type __str__")


def numpy_like(mode, value, name="bool_"):
    namespace = {"__module__": "numpy"}
    if mode == "returns":
        namespace["__bool__"] = lambda self: value
    elif mode == "raise":
        def raising(self):
            raise Lie("__bool__")
        namespace["__bool__"] = raising
    metaclass = Metaclass if mode == "missing_unprintable" else type
    return metaclass(name, (), namespace)()


def make_str(spec):
    kind, text = spec[1], spec[2]
    if kind == "exact":
        return "".join([text])  # a fresh object each time
    if kind == "same_text":
        return SameText(text)
    if kind == "lying_len":
        made = LyingLength(text)
        made.length = spec[3]
        return made
    if kind == "lying_str":
        made = LyingStr(text)
        made.other = spec[3]
        return made
    if kind == "raising_str":
        return RaisingStr(text)
    if kind == "raising_eq":
        return RaisingEq(text)
    raise ValueError(kind)


def make_value(spec, call=None):
    """The object a value spec stands for."""
    kind = spec[0]
    if kind == "str":
        return make_str(spec)
    if kind == "int":
        return spec[1]
    if kind == "int_sub":
        return IntSubclass(spec[1])
    if kind == "bool":
        return spec[1]
    if kind == "index":
        return Index(spec[1], spec[2], call)
    if kind == "numpy":
        return numpy_like(spec[1], spec[2], spec[3])
    if kind == "float":
        return float(spec[1])
    if kind == "bytes":
        return spec[1].encode("utf-8", "surrogatepass")
    if kind == "none":
        return None
    if kind == "object":
        return object()
    raise ValueError(kind)


def type_name(spec):
    """The qualified type name that a message shows for a value spec's object."""
    return {"str": "str", "int": "int", "int_sub": "IntSubclass", "bool": "bool",
            "index": "Index", "numpy": spec[3] if spec[0] == "numpy" else "",
            "float": "float", "bytes": "bytes", "object": "object"}[spec[0]]


def instance_message(spec, target):
    if spec[0] == "none":
        return "'None' is not an instance of '{}'".format(target)
    if spec[0] == "str" and spec[1] != "exact":
        name = {"same_text": "SameText", "lying_len": "LyingLength", "lying_str": "LyingStr",
                "raising_str": "RaisingStr", "raising_eq": "RaisingEq"}[spec[1]]
        return "'{}' object is not an instance of '{}'".format(name, target)
    return "'{}' object is not an instance of '{}'".format(type_name(spec), target)


def has_lone_surrogate(text):
    return any(0xD800 <= ord(c) < 0xE000 for c in text)


def message_text(text):
    return text.encode("utf-8", "surrogatepass").decode("utf-8", "replace")


# The model: what a shape's call must end in.
class Expected:
    def __init__(self, answer=None, error=None, message=None, note=None, loose=False):
        self.answer, self.error, self.message, self.note, self.loose = (
            answer, error, message, note, loose)


def bind(shape):
    """Binding as the module does it: (slots by name, None) or (None, Expected)."""
    function = shape["function"]
    positional, flags = PARAMETERS[function]
    label = function + "()"
    given = shape["positional"]
    texts = [name_spec[2] for name_spec, _ in shape["keywords"]]
    if IS_PYPY and len(set(texts)) < len(texts):
        # PyPy turns two names of one text away itself, before the call.
        return None, Expected(error=TypeError, loose=True)
    if len(given) > len(positional):
        return None, Expected(error=TypeError, message="{} takes {} positional arguments but {} "
                              "were given".format(label, len(positional), len(given)))
    slots = dict(zip(positional, given))
    for name_spec, value in shape["keywords"]:
        text = name_spec[2]
        parameter = None if has_lone_surrogate(text) else text
        if parameter not in flags and parameter not in positional:
            if name_spec[1] == "raising_str":
                return None, Expected(error=Lie, message="__str__")
            shown = name_spec[3] if name_spec[1] == "lying_str" else text
            return None, Expected(error=TypeError, message="{} got an unexpected keyword "
                                  "argument '{}'".format(label, message_text(shown)))
        if parameter in slots:
            return None, Expected(error=TypeError, message="{} got multiple values for "
                                  "argument '{}'".format(label, parameter))
        slots[parameter] = value
    missing = [name for name in positional if name not in slots]
    if missing:
        quoted = ["'{}'".format(name) for name in missing]
        names = " and ".join(quoted) if len(quoted) <= 2 else ", ".join(quoted[:-1]) + ", and " + quoted[-1]
        return None, Expected(error=TypeError, message="{} missing {} required positional {}: {}"
                              .format(label, len(missing), "argument" if len(missing) == 1
                                      else "arguments", names))
    return slots, None


def convert_domain(spec):
    if spec[0] != "str":
        return None, Expected(error=TypeError, message=instance_message(spec, "str"), note="domain")
    if has_lone_surrogate(spec[2]):
        return None, Expected(error=UnicodeEncodeError, note="domain")
    return spec[2], None


def convert_depth(spec):
    kind = spec[0]
    if kind in ("int", "int_sub"):
        value = spec[1]
    elif kind == "bool":
        value = int(spec[1])
    elif kind == "index":
        if spec[1] == "raise":
            return None, Expected(error=Lie, message="__index__", note="depth")
        if spec[1] == "text":
            return None, Expected(error=TypeError, note="depth")
        value = spec[2]
    else:
        return None, Expected(error=TypeError, note="depth")
    if not 0 <= value < 2**64:
        return None, Expected(error=OverflowError, note="depth")
    return value, None


def convert_flag(spec, name):
    if spec[0] == "bool":
        return spec[1], None
    if spec[0] == "numpy" and spec[3] in ("bool_", "bool"):
        mode, value = spec[1], spec[2]
        if mode == "returns":
            if value is True or value is False:
                return value, None
            return None, Expected(error=TypeError, note=name,
                                  message=instance_message(json_value_spec(value), "bool"))
        if mode == "raise":
            return None, Expected(error=Lie, message="__bool__", note=name)
        if mode == "missing_unprintable":
            return None, Expected(error=Lie, message="type __str__", note=name)
        return None, Expected(error=TypeError, note=name, message="object of type '<class "
                              "'numpy.{}'>' does not define a '__bool__' conversion".format(spec[3]))
    return None, Expected(error=TypeError, message=instance_message(spec, "bool"), note=name)


def json_value_spec(value):
    if value is None:
        return ["none"]
    if isinstance(value, bool):
        return ["bool", value]
    if isinstance(value, int):
        return ["int", value]
    return ["str", "exact", value]


def expect(lookup, shape):
    slots, failure = bind(shape)
    if failure:
        return failure
    function = shape["function"]
    positional, flags = PARAMETERS[function]
    domain, failure = convert_domain(slots["domain"])
    if failure:
        return failure
    plain = [domain]
    if "depth" in positional:
        depth, failure = convert_depth(slots["depth"])
        if failure:
            return failure
        plain.append(depth)
    options = {}
    for name in flags:
        if name in slots:
            options[name], failure = convert_flag(slots[name], name)
            if failure:
                return failure
    return Expected(answer=getattr(lookup, function)(*plain, **options))


def call(lookup, shape):
    """Makes the shape's objects and calls; returns (answer, None) or (None, exception)."""
    function = getattr(lookup, shape["function"])
    partial = functools.partial(function) if shape["via"] == "partial" else None
    positional = [make_value(spec, partial) for spec in shape["positional"]]
    keywords = {make_str(name): make_value(value, partial) for name, value in shape["keywords"]}
    if len(keywords) != len(shape["keywords"]):
        raise AssertionError("the shape's names did not make distinct keys")
    try:
        if partial is not None:
            partial.__setstate__((function, tuple(positional), None, None))
            del positional
            return partial(**keywords), None
        return function(*positional, **keywords), None
    except Exception as error:  # an InternalFault (BaseException) is a failure and passes
        return None, error


def check(lookup, shape):
    """None when the call ends as the model says, otherwise what went wrong."""
    expected = expect(lookup, shape)
    answer, error = call(lookup, shape)
    if expected.error is None:
        if error is not None:
            return "expected {!r}, got {!r}".format(expected.answer, error)
        if answer != expected.answer or type(answer) is not type(expected.answer):
            return "expected {!r}, got {!r}".format(expected.answer, answer)
        return None
    if error is None:
        return "expected {}, got the answer {!r}".format(expected.error.__name__, answer)
    if type(error) is not expected.error:
        return "expected {}, got {!r}".format(expected.error.__name__, error)
    if expected.loose:
        return None
    if expected.message is not None and error.args != (expected.message,):
        return "expected the message {!r}, got {!r}".format(expected.message, error.args)
    notes = getattr(error, "__notes__", None)
    wanted = ["while processing '{}'".format(expected.note)] if expected.note and HAS_ADD_NOTE else None
    if notes != wanted:
        return "expected the notes {!r}, got {!r}".format(wanted, notes)
    return None


# The generator.
def domain_spec(rng):
    text = rng.choice(DOMAINS)
    roll = rng.random()
    if roll < 0.6:
        return ["str", "exact", text]
    if roll < 0.75:
        return ["str", "lying_len", text, rng.choice([0, 1, 3, 10**6])]
    if roll < 0.85:
        return ["str", rng.choice(["lying_str", "raising_str"]), text, "other.org"]
    return rng.choice([["int", 5], ["bytes", "com"], ["none"], ["object"], ["float", 1.0],
                       ["str", "same_text", text]])


def depth_spec(rng):
    roll = rng.random()
    if roll < 0.4:
        return ["int", rng.choice(DEPTHS)]
    if roll < 0.5:
        return ["int_sub", rng.choice(DEPTHS)]
    if roll < 0.6:
        return ["bool", rng.random() < 0.5]
    if roll < 0.85:
        return ["index", rng.choice(["value", "value", "raise", "text", "int_sub", "drop"]),
                rng.choice(DEPTHS)]
    return rng.choice([["float", 1.0], ["none"], ["str", "exact", "1"], ["object"]])


def flag_spec(rng):
    roll = rng.random()
    if roll < 0.5:
        return ["bool", rng.random() < 0.5]
    if roll < 0.8:
        mode = rng.choice(["returns", "returns", "returns", "raise", "missing", "missing_unprintable"])
        value = rng.choice([True, False, True, False, None, 1, "yes"])
        return ["numpy", mode, value, rng.choice(["bool_", "bool"])]
    return rng.choice([["int", 1], ["int", 0], ["none"], ["int_sub", 1], ["float", 0.0],
                       ["str", "exact", "True"], ["numpy", "returns", True, "int64"]])


def value_for(rng, name):
    if name == "domain":
        return domain_spec(rng)
    if name == "depth":
        return depth_spec(rng)
    if name in FLAGS:
        return flag_spec(rng)
    return rng.choice([flag_spec, depth_spec, domain_spec])(rng)


def name_spec(rng, text):
    kinds = ["exact"] * 6 + ["same_text", "lying_len", "lying_str", "raising_str", "raising_eq"]
    kind = rng.choice(kinds)
    spec = ["str", kind, text]
    if kind == "lying_len":
        spec.append(rng.choice([0, 2, 10**6]))
    elif kind == "lying_str":
        spec.append(rng.choice(["other", "\udc80", ""]))
    return spec


def generate(rng):
    function = rng.choice(sorted(PARAMETERS))
    positional, flags = PARAMETERS[function]
    roll = rng.random()
    if roll < 0.85:
        count = len(positional)
    elif roll < 0.9:
        count = rng.randrange(len(positional))
    else:
        count = len(positional) + rng.choice([1, 2, 50])
    given = [value_for(rng, positional[i] if i < len(positional) else "")
             for i in range(count)]
    roll = rng.random()
    if roll < 0.02:
        keyword_count = rng.choice([100, 1000, 5000])
    else:
        keyword_count = rng.choice([0, 0, 1, 1, 2, 2, 3, 4])
    keywords = []
    for _ in range(keyword_count):
        if keywords and rng.random() < 0.03:
            text = rng.choice(keywords)[0][2]  # a duplicate text
        elif rng.random() < 0.9:
            text = rng.choice(list(flags) * 3 + list(positional) + list(FLAGS))
        else:
            text = rng.choice(NAMES)
        keywords.append([name_spec(rng, text), value_for(rng, text)])
    # Several names of one text share a dict only when each is equal to itself alone.
    counts = collections.Counter(spec[2] for spec, _ in keywords)
    for pair in keywords:
        if counts[pair[0][2]] > 1 and pair[0][1] not in ("same_text", "raising_eq"):
            pair[0] = ["str", "same_text", pair[0][2]]
    via = "partial" if rng.random() < 0.1 else "direct"
    return {"function": function, "positional": given, "keywords": keywords, "via": via}


def regression_shapes():
    for path in sorted(REGRESSIONS.glob("*.json")):
        yield path.name, json.loads(path.read_text(encoding="utf-8"))


def file_name(text):
    """The name of the file that holds the JSON text of a shape, made from that text."""
    return hashlib.sha1(text.encode()).hexdigest()[:16] + ".json"


def save(shape, directory):
    """Writes a failing shape under a name made from its content; returns the path."""
    text = json.dumps(shape, ensure_ascii=True, indent=1) + "\n"
    path = Path(directory) / file_name(text)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text, encoding="utf-8")
    return path


def run(lookup, seed, calls=None, seconds=None, failures=None):
    """Checks generated shapes until `calls` or `seconds` run out; returns (calls, problems)."""
    rng = random.Random(seed)
    deadline = None if seconds is None else time.monotonic() + seconds
    made = 0
    problems = []
    # A crash leaves the shape that caused it behind in this file.
    last_call = Path(failures) / "last-call.json" if failures else None
    if last_call:
        last_call.parent.mkdir(parents=True, exist_ok=True)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)  # __index__ giving an int subclass
        while (calls is None or made < calls) and (deadline is None or time.monotonic() < deadline):
            shape = generate(rng)
            made += 1
            if last_call:
                last_call.write_text(json.dumps(shape), encoding="utf-8")
            problem = check(lookup, shape)
            if problem:
                where = save(shape, failures) if failures else None
                problems.append((shape, problem, where))
    if last_call:
        last_call.unlink()
    return made, problems

