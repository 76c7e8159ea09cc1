"""The distributions that `make wheels` leaves in dist/: the sdist, and the
manylinux2014 wheel for this interpreter, installed offline into a fresh virtual
environment with no compiler on PATH, as a user without build tools would; the
licences both carry; and the extension in the wheel: what it needs from the
system, no path of the machine that built it, the same bytes from a build of the
sdist in another folder.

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
LICENSE_FILES = ["LICENSE", "LICENSES/MPL-2.0.txt", "LICENSES/Unicode-3.0.txt", "third_party/ada/LICENSE-MIT"]
LICENSE_EXPRESSION = "MIT AND MPL-2.0 AND Unicode-3.0"
# What the wheels' tag promises: glibc 2.17 and later.
GLIBC_FLOOR = (2, 17)
PLATFORM_TAGS = ["manylinux2014_" + platform.machine(),
                 "manylinux_2_{}_{}".format(GLIBC_FLOOR[1], platform.machine())]
# The shared libraries the extension may need: the C library and the shared
# unwinder (the C++ runtime is linked in statically).
SYSTEM_LIBRARIES = {"libc.so.6", "libm.so.6", "libpthread.so.0", "libgcc_s.so.1",
                    "ld-linux-x86-64.so.2", "ld-linux-aarch64.so.1"}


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


def missing(what, message=None):
    """Skips, or fails where the wheels are required, for want of `what` in dist/ (or
    for the reason `message`)."""
    message = message or "no {} in {} (make wheels builds it)".format(what, DIST)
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
    """This interpreter's wheel: the only one in dist/ with its tags for this machine
    (dist/ may hold wheels for another architecture too)."""
    python_tag, abi_tag = wheel_tags()
    pattern = "pslookup-{}-{}-{}-*_{}.whl".format(project_version(), python_tag, abi_tag,
                                                  platform.machine())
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


def test_sdist_carries_the_list_and_what_the_build_generates_from(sdist):
    with tarfile.open(sdist) as archive:
        names = {name.split("/", 1)[1] for name in archive.getnames() if "/" in name}
    for name in ["data/public_suffix_list.dat", "data/README", "generated/unicode_case.inc",
                 "data/unicode-17.0.0/UnicodeData.txt", "data/unicode-17.0.0/SpecialCasing.txt",
                 "data/unicode-17.0.0/DerivedCoreProperties.txt", "data/unicode-17.0.0/README",
                 "generator/text_properties.py", "src/table_source/main.cpp", "generator/case_tables.py", "generator/generator_io.py",
                 "generator/build_info.py", "CMakeLists.txt", "pyproject.toml",
                 "python/pslookup/py.typed", "python/pslookup/_lookup.pyi",
                 "python/pslookup/_parts.pyi", "python/pslookup/_hosts.py", "src/c_abi.h",
                 "python/pslookup/_c_abi.py",
                 "third_party/ada/ada.h", "third_party/ada/ada.cpp", "third_party/ada/README.md",
                 *LICENSE_FILES]:
        assert name in names, name
    # The rule tables are generated by the build, never shipped.
    assert not [name for name in names if name.startswith((".venv/", "build/", "dist/"))
                or name == "generated/public_suffix_list.cpp"]


def test_wheel_is_manylinux2014_for_this_interpreter_and_holds_the_package(wheel):
    platform_tags = wheel.name[:-len(".whl")].split("-")[4].split(".")
    assert platform_tags == PLATFORM_TAGS, wheel.name
    with zipfile.ZipFile(wheel) as archive:
        names = set(archive.namelist())
        info = "pslookup-{}.dist-info/".format(project_version())
        entry_points = archive.read(info + "entry_points.txt").decode()
        metadata = archive.read(info + "WHEEL").decode()
    assert {"pslookup/__init__.py", "pslookup/__init__.pyi", "pslookup/_lookup.pyi",
            "pslookup/_parts.pyi", "pslookup/_hosts.py",
            "pslookup/py.typed", "pslookup/__main__.py", "pslookup/_cli.py",
            "pslookup/_build_info.py", "pslookup/_version.py", "pslookup/columns.py",
            "pslookup/columns.pyi", "pslookup/_columns.pyi", "pslookup/_fast.py", "pslookup/_c_abi.py"} <= names
    # One native library: the extension file of _lookup, which holds _parts and _columns too.
    assert [name for name in names if name.endswith(".so")] == [
        name for name in names if name.startswith("pslookup/_lookup.") and name.endswith(".so")]
    assert len([name for name in names if name.endswith(".so")]) == 1, names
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
    assert pslookup.nameparts(pslookup.urlhost("https://a.de.com/").text).section == "private"
    from pslookup import columns
    assert columns.privatesuffix(["a.example.co.uk", None], threads=2) == ["example.co.uk", None]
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
    # Built from the sdist, the list compiled in is the sdist's own copy of the default list,
    # with the date and source of the README beside it.
    readme = (ROOT / "data" / "README").read_text(encoding="utf-8")
    date, origin = (re.search(r"^{}: (.+)$".format(field), readme, re.MULTILINE).group(1)
                    for field in ("Date", "Source"))
    assert lines[:2] == ["pslookup " + version, "list checksum: " + checksum]
    # Named as in the source tree: no folder of the machine that built the wheel.
    assert lines[2] == "list file: data/public_suffix_list.dat"
    assert lines[3:] == ["list date: " + date, "list source: {} (data/README)".format(origin)]
    module_lines = check_run([venv / "bin" / "python", "-m", "pslookup", "--version"],
                             cwd=tmp_path, env=environment).stdout.splitlines()
    assert module_lines == lines


def test_sdist_and_wheel_carry_the_licences_and_name_them_all(sdist, wheel):
    info = "pslookup-{}.dist-info/".format(project_version())
    with zipfile.ZipFile(wheel) as archive:
        wheel_licenses = {name: archive.read(info + "licenses/" + name) for name in LICENSE_FILES}
        metadata = archive.read(info + "METADATA").decode()
    with tarfile.open(sdist) as archive:
        root = sdist.name[:-len(".tar.gz")] + "/"
        sdist_licenses = {name: archive.extractfile(root + name).read() for name in LICENSE_FILES}
    assert wheel_licenses == sdist_licenses
    assert b"MIT License" in wheel_licenses["LICENSE"]
    assert b"Mozilla Public License Version 2.0" in wheel_licenses["LICENSES/MPL-2.0.txt"]
    assert b"UNICODE LICENSE V3" in wheel_licenses["LICENSES/Unicode-3.0.txt"]
    assert b"MIT License" in wheel_licenses["third_party/ada/LICENSE-MIT"]
    assert re.findall(r"^License-Expression: (.*)$", metadata, re.MULTILINE) == [LICENSE_EXPRESSION]
    assert sorted(re.findall(r"^License-File: (.*)$", metadata, re.MULTILINE)) == LICENSE_FILES
    assert re.findall(r"^Project-URL: ", metadata, re.MULTILINE)


def native_files(wheel):
    """{name: bytes} of every native file in `wheel`."""
    with zipfile.ZipFile(wheel) as archive:
        return {name: archive.read(name) for name in archive.namelist()
                if name.endswith(".so") or ".so." in name}


def version_needs(path):
    """{shared library: [symbol versions]} that the ELF file at `path` needs, and its
    NEEDED libraries, from `objdump -p` (binutils come with the compiler that
    `make wheels` needs)."""
    objdump = shutil.which("objdump")
    if objdump is None:
        missing("objdump", "objdump (binutils) is not installed")
    text = check_run([objdump, "-p", path]).stdout
    needed = re.findall(r"^\s+NEEDED\s+(\S+)$", text, re.MULTILINE)
    needs = {}
    references = text.partition("Version References:")[2]
    for line in references.splitlines():
        found = re.match(r"\s+required from (\S+):$", line)
        if found:
            library = needs.setdefault(found.group(1), [])
        elif line.strip() and needs:
            library.append(line.split()[-1])
    return needed, needs


def test_native_files_need_nothing_newer_than_glibc_2_17(wheel, tmp_path):
    for name, data in native_files(wheel).items():
        native = tmp_path / Path(name).name
        native.write_bytes(data)
        needed, needs = version_needs(native)
        assert set(needed) <= SYSTEM_LIBRARIES, (name, needed)
        glibc = [version for versions in needs.values() for version in versions
                 if version.startswith("GLIBC_")]
        assert glibc and max(tuple(int(part) for part in version[len("GLIBC_"):].split("."))
                             for version in glibc) <= GLIBC_FLOOR, (name, needs)


def test_native_files_hold_no_path_of_the_build(wheel):
    for name, data in native_files(wheel).items():
        assert str(ROOT).encode() not in data, name
        # Source files are named relative to the source tree (std::source_location),
        # as "src/module.cpp", never under an absolute folder.
        assert not re.search(rb"/[\w.-]+/[\w./-]*(?:src|generated)/[\w/.-]+\.(?:cpp|hpp|inc)", data), name


MAIN_CPYTHON = platform.python_implementation() == "CPython" and sys.version_info[:2] == (3, 11)


@pytest.mark.skipif(not MAIN_CPYTHON, reason="one build on the main CPython is enough")
def test_a_build_of_the_sdist_in_another_folder_gives_the_same_extension(sdist, wheel, tmp_path):
    # make wheels built the wheel in build/wheels/; this builds the same sdist in a
    # folder of another name and depth, as pip does in a temporary folder.
    folder = tmp_path / "elsewhere" / "deeper"
    folder.mkdir(parents=True)
    with tarfile.open(sdist) as archive:
        archive.extractall(folder)
    (source,) = folder.iterdir()
    check_run([sys.executable, "-m", "pip", "wheel", "-q", "--disable-pip-version-check",
               "--no-build-isolation", "--no-deps", "--no-index", "-w", tmp_path / "out", source])
    (built,) = (tmp_path / "out").glob("pslookup-*.whl")
    assert native_files(built) == native_files(wheel)
