"""The source distribution builds a wheel for this interpreter, offline, and the
wheel works in a fresh virtual environment.  One build per interpreter."""

import hashlib
import importlib.metadata
import os
import platform
import re
import subprocess
import sys
import tarfile
import textwrap
import zipfile
from pathlib import Path

import pytest


ROOT = Path(__file__).resolve().parents[2]
ENVIRONMENT = dict(os.environ, PIP_DISABLE_PIP_VERSION_CHECK="1", PIP_NO_INPUT="1")


def check_run(command, **kwargs):
    completed = subprocess.run([str(part) for part in command], capture_output=True,
                               text=True, env=ENVIRONMENT, timeout=900, **kwargs)
    assert completed.returncode == 0, completed.stdout + completed.stderr
    return completed


@pytest.fixture(scope="module")
def sdist(tmp_path_factory):
    directory = tmp_path_factory.mktemp("sdist")
    check_run([sys.executable, "-c",
               "import sys, scikit_build_core.build as backend; "
               "backend.build_sdist(sys.argv[1])", directory], cwd=ROOT)
    (archive,) = directory.glob("pslookup-*.tar.gz")
    return archive


@pytest.fixture(scope="module")
def source(sdist, tmp_path_factory):
    """The unpacked sdist."""
    directory = tmp_path_factory.mktemp("source")
    with tarfile.open(sdist) as archive:
        archive.extractall(directory)
    (tree,) = directory.iterdir()
    return tree


@pytest.fixture(scope="module")
def wheel(source, tmp_path_factory):
    """The wheel built from the unpacked sdist with this environment's build tools."""
    directory = tmp_path_factory.mktemp("wheel")
    check_run([sys.executable, "-m", "pip", "wheel", "--no-build-isolation", "--no-deps",
               "--no-index", "-w", directory, source])
    (built,) = directory.glob("pslookup-*.whl")
    return built


@pytest.fixture(scope="module")
def venv(wheel, tmp_path_factory):
    """A fresh virtual environment of this interpreter with only the wheel installed."""
    directory = tmp_path_factory.mktemp("venv") / "env"
    check_run([sys.executable, "-m", "venv", directory])
    check_run([directory / "bin" / "python", "-m", "pip", "install", "--no-deps", "--no-index",
               wheel])
    return directory


def test_sdist_carries_the_list_and_the_generated_files(sdist):
    with tarfile.open(sdist) as archive:
        names = {name.split("/", 1)[1] for name in archive.getnames() if "/" in name}
    for name in ["data/public_suffix_list.dat", "data/README", "generated/public_suffix_list.cpp",
                 "generator/rule_tables.py", "generator/build_info.py", "CMakeLists.txt",
                 "python/pslookup/py.typed", "python/pslookup/_lookup.pyi"]:
        assert name in names, name
    assert not [name for name in names if name.startswith((".venv/", "build/"))]


def test_wheel_is_for_this_interpreter_and_holds_the_package(wheel):
    prefix = "pp" if platform.python_implementation() == "PyPy" else "cp"
    assert wheel.name.split("-")[2] == "{}{}{}".format(prefix, *sys.version_info[:2])
    with zipfile.ZipFile(wheel) as archive:
        names = set(archive.namelist())
        entry_points = archive.read(next(name for name in names
                                         if name.endswith(".dist-info/entry_points.txt")))
    assert {"pslookup/__init__.py", "pslookup/__init__.pyi", "pslookup/_lookup.pyi",
            "pslookup/py.typed", "pslookup/__main__.py", "pslookup/_cli.py",
            "pslookup/_build_info.py"} <= names
    assert [name for name in names if name.startswith("pslookup/_lookup.") and
            name.endswith(".so")]
    assert b"pslookup = pslookup._cli:main" in entry_points


SMOKE = textwrap.dedent("""
    import sys
    import pslookup
    assert pslookup.__file__.startswith(sys.prefix), pslookup.__file__
    assert pslookup.publicsuffix("www.example.co.uk") == "co.uk"
    assert pslookup.privatesuffix("Www.Example.CO.UK", keep_case=True) == "Example.CO.UK"
    assert pslookup.is_public("co.uk") is True
    assert pslookup.is_private("localhost", accept_unknown=False) is False
    assert pslookup.privateparts("a.b.de.com", icann_only=True) == ("a", "b", "de.com")
    assert pslookup.subdomain("a.b.example.co.uk", 1) == "b.example.co.uk"
    print(pslookup.LIST_CHECKSUM)
""")


def test_installed_wheel_answers_in_a_fresh_environment(venv, source, tmp_path):
    default_list = source / "data" / "public_suffix_list.dat"
    checksum = hashlib.sha256(default_list.read_bytes()).hexdigest()
    # Run from an empty directory so that nothing but the installed wheel is found.
    completed = check_run([venv / "bin" / "python", "-c", SMOKE], cwd=tmp_path)
    assert completed.stdout == checksum + "\n"
    completed = check_run([venv / "bin" / "pslookup", "--privateparts"], cwd=tmp_path,
                          input="# names\nwww.example.co.uk\n\ncom\n")
    assert completed.stdout == "www.example.co.uk\twww\texample.co.uk\ncom\t\n"
    version = check_run([venv / "bin" / "python", "-m", "pslookup", "--version"],
                        cwd=tmp_path).stdout.splitlines()
    # Built from the sdist, the list compiled in is the sdist's own copy of the default list.
    assert version[:3] == ["pslookup " + importlib.metadata.version("pslookup"),
                           "list checksum: " + checksum, "list file: " + str(default_list)]
    assert re.fullmatch(r"list date: \d{4}-\d\d-\d\d", version[3]) and len(version) == 4
