import importlib
import platform
import sys

import pytest

import faulty_build


def pytest_report_header(config):
    return "interpreter: {} {} ({})".format(
        platform.python_implementation(), platform.python_version(), sys.executable)


@pytest.fixture(scope="session")
def lookup():
    """The installed extension module."""
    return importlib.import_module("pslookup._lookup")


@pytest.fixture(scope="session")
def faulty(tmp_path_factory):
    """A directory holding the extension built over deliberately broken rule tables."""
    directory = tmp_path_factory.mktemp("faulty")
    faulty_build.build(directory)
    return directory


HAS_ADD_NOTE = hasattr(BaseException, "add_note")
IS_PYPY = platform.python_implementation() == "PyPy"


def assert_argument_note(error, name):
    """The conversion note, where the interpreter's exceptions can carry notes."""
    if HAS_ADD_NOTE:
        assert error.__notes__ == ["while processing '{}'".format(name)]
    else:
        assert not hasattr(error, "__notes__")
