"""The distributions that `make wheels` leaves in dist/: the sdist, and the
manylinux wheel for this interpreter, installed offline into a fresh virtual
environment with no compiler on PATH, as a user without build tools would.

Without a wheel for this interpreter in dist/ these tests skip, unless
PSLOOKUP_REQUIRE_WHEELS=1 (set by tools/test.sh, which builds them first)."""

import hashlib
import os
import platform
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import textwrap
import zipfile
from pathlib import Path

import pytest

import pslookup

ROOT = Path(__file__).resolve().parents[2]
DIST = ROOT / "dist"
REQUIRED = os.environ.get("PSLOOKUP_REQUIRE_WHEELS") == "1"
COMPILERS = ["cc", "c++", "gcc", "g++", "clang", "clang++"]


def project_version():
    """The version in pyproject.toml, the package's one source of it."""
    text = (ROOT / "pyproject.toml").read_text(encoding="utf-8")
    return re.search(r'^version = "([^"]+)"$', text, re.MULTILINE).group(1)


def wheel_tags():
    """This interpreter's python and ABI tags, as in wheel names: cp311-cp311,
    pp39-pypy39_pp73."""
    major, minor = sys.version_info[:2]
    if platform.python_implementation() == "PyPy":
        return "pp{}{}".format(major, minor), sysconfig.get_config_var("SOABI").replace("-", "_")
    return "cp{}{}".format(major, minor), "cp{}{}".format(major, minor)


def missing(what):
    message = "no {} in {} (make wheels builds it)".format(what, DIST)
    if REQUIRED:
        pytest.fail(message)
    pytest.skip(message)


def isolated_environment(venv):
    """The environment for commands in `venv`: only its bin directory on PATH, and
    no pip configuration from this machine (no extra index, no extra find-links)."""
    environment = {name: value for name, value in os.environ.items()
                   if not name.startswith(("PIP_", "PYTHON", "VIRTUAL_ENV"))
                   and name not in ("CC", "CXX")}
    environment.update(PATH=str(venv / "bin"), PIP_CONFIG_FILE=os.devnull,
                       PIP_DISABLE_PIP_VERSION_CHECK="1", PIP_NO_INPUT="1")
    return environment


def check_run(command, **kwargs):
    completed = subprocess.run([str(part) for part in command], capture_output=True,
                               text=True, timeout=600, **kwargs)
    assert completed.returncode == 0, completed.stdout + completed.stderr
    return completed


@pytest.fixture(scope="module")
def sdist():
    path = DIST / "pslookup-{}.tar.gz".format(project_version())
    if not path.is_file():
        missing(path.name)
    return path


@pytest.fixture(scope="module")
def wheel():
    """This interpreter's wheel: the only one in dist/ with its tags."""
    python_tag, abi_tag = wheel_tags()
    pattern = "pslookup-{}-{}-{}-*.whl".format(project_version(), python_tag, abi_tag)
    found = sorted(DIST.glob(pattern))
    if not found:
        missing("wheel " + pattern)
    assert len(found) == 1, found
    return found[0]


@pytest.fixture(scope="module")
def venv(wheel, tmp_path_factory):
    """A fresh virtual environment of this interpreter with pslookup installed
    from dist/ by name, offline."""
    directory = tmp_path_factory.mktemp("venv") / "env"
    check_run([sys.executable, "-m", "venv", directory])
    environment = isolated_environment(directory)
    assert [compiler for compiler in COMPILERS
            if shutil.which(compiler, path=environment["PATH"])] == []
    check_run([directory / "bin" / "python", "-m", "pip", "install", "--no-index",
               "--find-links", DIST, "pslookup"], env=environment, cwd=directory)
    return directory


def test_sdist_carries_the_list_and_the_generated_files(sdist):
    with tarfile.open(sdist) as archive:
        names = {name.split("/", 1)[1] for name in archive.getnames() if "/" in name}
    for name in ["data/public_suffix_list.dat", "data/README", "generated/public_suffix_list.cpp",
                 "generator/rule_tables.py", "generator/build_info.py", "CMakeLists.txt",
                 "pyproject.toml", "python/pslookup/py.typed", "python/pslookup/_lookup.pyi"]:
        assert name in names, name
    assert not [name for name in names if name.startswith((".venv/", "build/", "dist/"))]


def test_wheel_is_manylinux_for_this_interpreter_and_holds_the_package(wheel):
    platform_tags = wheel.name[:-len(".whl")].split("-")[4].split(".")
    assert all(re.fullmatch(r"manylinux_2_\d+_" + platform.machine(), tag)
               for tag in platform_tags), wheel.name
    with zipfile.ZipFile(wheel) as archive:
        names = set(archive.namelist())
        info = "pslookup-{}.dist-info/".format(project_version())
        entry_points = archive.read(info + "entry_points.txt").decode()
        metadata = archive.read(info + "WHEEL").decode()
    assert {"pslookup/__init__.py", "pslookup/__init__.pyi", "pslookup/_lookup.pyi",
            "pslookup/py.typed", "pslookup/__main__.py", "pslookup/_cli.py",
            "pslookup/_build_info.py", "pslookup/_version.py"} <= names
    assert [name for name in names if name.startswith("pslookup/_lookup.") and
            name.endswith(".so")]
    assert "pslookup = pslookup._cli:main" in entry_points
    # The tags inside agree with the name (auditwheel rewrites both).
    python_tag, abi_tag = wheel_tags()
    assert sorted(re.findall(r"^Tag: (.*)$", metadata, re.MULTILINE)) == sorted(
        "{}-{}-{}".format(python_tag, abi_tag, tag) for tag in platform_tags)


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
    print(pslookup.__version__)
    print(pslookup.LIST_CHECKSUM)
""")


def test_installed_wheel_answers_in_a_fresh_environment(venv, wheel, sdist, tmp_path):
    environment = isolated_environment(venv)
    # Installed from the wheel, not built from the sdist beside it.
    (installed,) = (venv / "lib").glob("*/site-packages/pslookup-*.dist-info/WHEEL")
    with zipfile.ZipFile(wheel) as archive:
        assert installed.read_text() == archive.read(
            "pslookup-{}.dist-info/WHEEL".format(project_version())).decode()
    with tarfile.open(sdist) as archive:
        (member,) = [name for name in archive.getnames()
                     if name.endswith("/data/public_suffix_list.dat")]
        checksum = hashlib.sha256(archive.extractfile(member).read()).hexdigest()
    version = project_version()
    assert pslookup.__version__ == version

    # Run from an empty directory so that nothing but the installed wheel is found.
    completed = check_run([venv / "bin" / "python", "-c", SMOKE], cwd=tmp_path, env=environment)
    assert completed.stdout == "{}\n{}\n".format(version, checksum)
    completed = check_run([venv / "bin" / "pslookup", "--privateparts"], cwd=tmp_path,
                          env=environment, input="# names\nwww.example.co.uk\n\ncom\n")
    assert completed.stdout == "www.example.co.uk\twww\texample.co.uk\ncom\t\n"
    lines = check_run([venv / "bin" / "pslookup", "--version"], cwd=tmp_path,
                      env=environment).stdout.splitlines()
    # Built from the sdist, the list compiled in is the sdist's own copy of the default list.
    assert lines[:2] == ["pslookup " + version, "list checksum: " + checksum]
    assert lines[2].startswith("list file: /") and lines[2].endswith(
        "/pslookup-{}/data/public_suffix_list.dat".format(version))
    assert re.fullmatch(r"list date: \d{4}-\d\d-\d\d", lines[3]) and len(lines) == 4
    module_lines = check_run([venv / "bin" / "python", "-m", "pslookup", "--version"],
                             cwd=tmp_path, env=environment).stdout.splitlines()
    assert module_lines == lines
