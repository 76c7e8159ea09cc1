"""The module object: attributes, docstrings, execution, faults and threads."""

import importlib.util
import re
import signal
import sys
import textwrap

import pytest

import faulty_build
from conftest import assert_threads_agree, IS_PYPY

from pslookup._functions import FUNCTIONS

NAMES = [function.name for function in FUNCTIONS] + ["LIST_CHECKSUM"]

MODULE_DUNDERS = {"__all__", "__doc__", "__file__", "__loader__", "__name__", "__package__",
                  "__spec__"}


def test_all_and_dir(lookup):
    assert type(lookup.__all__) is list and lookup.__all__ == NAMES
    names = set(dir(lookup))
    assert {name for name in names if not name.startswith("__")} == set(NAMES)
    assert names - set(NAMES) <= MODULE_DUNDERS
    assert lookup.__doc__ == ""


def test_package_reexports_the_module(lookup):
    import pslookup
    assert pslookup.__all__ == NAMES + ["nameparts", "NameParts", "urlhost", "Host", "PublicSuffixList"]
    for name in NAMES:
        exported, own = getattr(pslookup, name), getattr(lookup, name)
        if IS_PYPY and callable(own):
            # On PyPy the functions answer plain calls through cffi and hand the rest to the module's.
            assert exported.__wrapped__ is own
        else:
            assert exported is own


def test_checksum(lookup):
    assert type(lookup.LIST_CHECKSUM) is str
    assert re.fullmatch("[0-9a-f]{64}", lookup.LIST_CHECKSUM)


@pytest.mark.parametrize("described", FUNCTIONS, ids=[function.name for function in FUNCTIONS])
def test_functions_and_docstrings(lookup, described):
    function = getattr(lookup, described.name)
    assert type(function).__name__ == "builtin_function_or_method"
    assert function.__name__ == described.name
    assert function.__module__ == "pslookup._lookup"
    assert function.__text_signature__ == described.signature
    # The interpreter found the signature and its "--" line at the head of the docstring
    # and took them off: what is left is the summary alone, which names the positional
    # parameters as *domain*, starts with "Return" and ends its last sentence.
    summary = function.__doc__
    assert summary.startswith("Return ") and summary.endswith(".")
    assert "--" not in summary and described.name + "(" not in summary
    assert all("*{}*".format(name) in summary for name in described.positional)
    assert all(len(line) <= 79 for line in summary.split("\n"))


def test_self_of_static_functions(lookup):
    # The functions are made with METH_STATIC: CPython shows __self__ as None, PyPy 7.3
    # shows no __self__ at all, and PyPy 8.0 shows the module, as for any module function.
    for described in FUNCTIONS:
        function = getattr(lookup, described.name)
        if IS_PYPY and sys.pypy_version_info < (8,):
            assert not hasattr(function, "__self__")
        elif IS_PYPY:
            assert function.__self__ is lookup
        else:
            assert function.__self__ is None


def fresh_module(lookup, preset_all=None):
    spec = lookup.__spec__
    module = importlib.util.module_from_spec(spec)
    if preset_all is not None:
        module.__all__ = preset_all
    spec.loader.exec_module(module)
    return module


def test_second_execution_gives_an_independent_module(lookup):
    second = fresh_module(lookup)
    assert second is not lookup
    assert second.__all__ == NAMES and second.__all__ is not lookup.__all__
    assert second.publicsuffix is not lookup.publicsuffix
    assert second.privatesuffix("www.example.com") == "example.com"
    assert lookup.__all__ == NAMES


def test_execution_appends_to_an_existing_all_list(lookup):
    assert fresh_module(lookup, preset_all=["x"]).__all__ == ["x"] + NAMES


def test_execution_rejects_an_all_tuple(lookup):
    with pytest.raises(TypeError) as caught:
        fresh_module(lookup, preset_all=("x",))
    assert caught.value.args == ("'tuple' object is not an instance of 'list'",)


def test_many_threads_agree_with_one(lookup):
    names = ["a.b.example.co.uk", "Sub.Example.CO.UK.", "x.y.kawasaki.jp", "a.b.de.com",
             "\u023aB.Example.COM", "localhost", "", "a..b", "city.kawasaki.jp"] * 20

    def answers():
        result = []
        for name in names:
            for options in ({}, {"icann_only": True}, {"accept_unknown": False}):
                result.append((lookup.is_public(name, **options), lookup.is_private(name, **options),
                               lookup.publicsuffix(name, keep_case=True, **options),
                               lookup.privatesuffix(name, **options),
                               lookup.privateparts(name, **options),
                               lookup.subdomain(name, 1, **options)))
        return result

    assert_threads_agree(answers, rounds=20)


def test_internal_fault_end_to_end(faulty):
    script = textwrap.dedent("""
        import threading
        import _lookup
        assert _lookup.publicsuffix("x.com") == "com"
        try:
            _lookup.publicsuffix("x.fault")
        except Exception:
            raise SystemExit("caught by except Exception")
        except BaseException as error:
            fault = error
        assert type(fault).__name__ == "InternalFault"
        assert type(fault).__mro__ == (type(fault), BaseException, object), type(fault).__mro__
        assert not hasattr(_lookup, "InternalFault")
        assert fault.args == ("rule node's edge range runs past the edge table",)
        assert str(fault) == fault.args[0]
        assert type(fault).__doc__.startswith("\\n") and type(fault).__doc__.endswith("\\n")
        print(type(fault).__module__)
        print(threading.get_ident())
        # The module stays usable, for every function.
        assert _lookup.privatesuffix("a.b.com") == "b.com"
        assert _lookup.is_public("fault") is True
        assert _lookup.privateparts("a.b.com") == ("a", "b.com")
        try:
            _lookup.subdomain("a.x.fault", 0)
        except BaseException as error:
            assert type(error) is type(fault)
    """)
    completed = faulty_build.run(faulty, script)
    assert completed.returncode == 0, completed.stderr
    module_name, thread = completed.stdout.split()
    assert module_name == "_lookup_support"
    with pytest.raises(ImportError):
        importlib.import_module(module_name)
    report = completed.stderr
    assert report.count("internal fault in native code") == 2
    assert "thread {}".format(thread) in report
    assert "src/lib/rule_tables.cpp:" in report
    assert "message: rule node's edge range runs past the edge table" in report
    assert "backtrace" in report


def test_every_native_module_raises_the_one_internal_fault_class(faulty):
    script = faulty_build.LOAD_SIBLINGS + textwrap.dedent("""
        def fault_of(call):
            try:
                call()
            except BaseException as error:
                return error
            raise SystemExit("no fault from " + repr(call))

        faults = [fault_of(lambda: _lookup.publicsuffix("x.fault")),
                  fault_of(lambda: _parts.nameparts("x.fault")),
                  fault_of(lambda: _columns.answer_lines(0, False, 0, True, False, False, 1, None,
                                                         b"x.fault\\n"))]
        InternalFault = type(faults[0])
        assert InternalFault.__name__ == "InternalFault"
        for fault in faults:
            assert type(fault) is InternalFault, (type(fault), id(type(fault)), id(InternalFault))
        try:
            _parts.nameparts("a.x.fault")
        except InternalFault:
            print("caught")
    """)
    completed = faulty_build.run(faulty, script)
    assert (completed.returncode, completed.stdout) == (0, "caught\n"), completed.stderr


# Makes the faulty build raise once, to get hold of the InternalFault class.
GET_FAULT_CLASS = textwrap.dedent("""
    import _lookup
    try:
        _lookup.publicsuffix("x.fault")
    except BaseException as error:
        InternalFault = type(error)
""")


def test_internal_fault_from_python_code_is_resumed(faulty):
    script = GET_FAULT_CLASS + textwrap.dedent("""

        class Depth:
            def __index__(self):
                raise InternalFault("raised in __index__")

        class Flag:
            def __bool__(self):
                raise InternalFault("raised in __bool__")
        Flag.__module__ = "numpy"
        Flag.__name__ = "bool_"

        for call, message in ((lambda: _lookup.subdomain("a.com", Depth()), "raised in __index__"),
                              (lambda: _lookup.is_public("com", icann_only=Flag()), "raised in __bool__")):
            try:
                call()
            except BaseException as error:
                assert type(error) is InternalFault, type(error)
                assert error.args == (message,), error.args
                assert not hasattr(error, "__notes__")
            else:
                raise SystemExit("no fault")
        assert _lookup.subdomain("a.b.com", 1) == "a.b.com"
    """)
    completed = faulty_build.run(faulty, script)
    assert completed.returncode == 0, completed.stderr
    assert completed.stderr.count("resuming an internal fault raised by Python code") == 2
    assert completed.stderr.count("Python stack trace below:") == 2
    assert "in __index__" in completed.stderr and "raised in __bool__" in completed.stderr


def test_fault_while_reporting_a_fault_aborts(faulty):
    script = GET_FAULT_CLASS + textwrap.dedent("""

        def broken_init(self, *args):
            raise RuntimeError("cannot make the exception")
        InternalFault.__init__ = broken_init
        _lookup.publicsuffix("x.fault")
        print("survived")
    """)
    completed = faulty_build.run(faulty, script)
    assert completed.returncode == -signal.SIGABRT
    assert "survived" not in completed.stdout
    assert "escaped across the boundary" in completed.stderr
    assert "PyObject pointer is null" in completed.stderr
    assert "cannot make the exception" in completed.stderr


def test_execution_needs_a_str_module_name(lookup):
    # CPython up to 3.14 checks the name itself before the module's execution step runs;
    # from 3.15 on, as on PyPy, the execution step finds what is wrong with it.
    spec = lookup.__spec__
    nameless = importlib.util.module_from_spec(spec)
    del nameless.__dict__["__name__"]
    numbered = importlib.util.module_from_spec(spec)
    numbered.__dict__["__name__"] = 5
    expected = [(AttributeError, ("__name__",)),
                (TypeError, ("'int' object is not an instance of 'str'",))]
    if not IS_PYPY and sys.version_info < (3, 15):
        expected = [(SystemError, ("nameless module",))] * 2
    for module, (error_type, args) in zip([nameless, numbered], expected):
        with pytest.raises(error_type) as caught:
            spec.loader.exec_module(module)
        assert caught.value.args == args
