"""A test-only build of the extension over deliberately broken rule tables.

Run as a program, `faulty_build.py DIRECTORY` builds it into DIRECTORY for the
interpreter that runs it, with the C++ runtime linked in as the wheels have it, so
that the build also loads on an older system without a compiler (tools/portable.sh
hands it to the tests there through PSLOOKUP_FAULTY_BUILD).  With
`faulty_build.py DIRECTORY INCLUDE SUFFIX [FLAG...]` it builds for another
interpreter, one of a root without a compiler, by that interpreter's header folder
and extension suffix, with more compiler flags (tools/root_wheel.sh)."""

import os
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]

# The extension's own sources (every module the one library holds) and the core's, whatever
# files they are in; the broken tables are generated into the build directory
# (tests/fixtures/corrupt_tables.py).
SOURCE_FOLDERS = ("src", "src/lib", "src/columns", "src/columns_module")
SOURCES = sorted(str(path.relative_to(ROOT)) for folder in SOURCE_FOLDERS
                 for path in (ROOT / folder).glob("*.cpp")) + ["third_party/ada/ada.cpp"]
CORRUPT_TABLES = ROOT / "tests" / "fixtures" / "corrupt_tables.py"


def compiler():
    """The C++ compiler of the build: $CXX, else g++."""
    return os.environ.get("CXX", "g++")


def compiler_found():
    """Whether this machine has that compiler (a user's machine where the wheels are
    tested may have none)."""
    return shutil.which(compiler()) is not None


def build(directory, flags=(), include=None, suffix=None):
    """Compiles _lookup into `directory`, with the extra compiler `flags`, for the
    interpreter of the header folder `include` and extension suffix `suffix` (default:
    this one); returns the file."""
    include = include or sysconfig.get_paths()["include"]
    suffix = suffix or sysconfig.get_config_var("EXT_SUFFIX")
    target = Path(directory) / ("_lookup" + suffix)
    tables = Path(directory) / "corrupt_tables.cpp"
    subprocess.run([sys.executable, str(CORRUPT_TABLES), str(tables)], check=True)
    command = [
        compiler(), "-std=c++20", "-O2", "-shared", "-fPIC", "-pthread",
        "-fvisibility=hidden", *[option for folder in SOURCE_FOLDERS for option in ("-I", str(ROOT / folder))],
        "-I", str(ROOT / "generated"), "-isystem", str(ROOT / "third_party/ada"),
        "-DADA_INCLUDE_URL_PATTERN=0", "-I", include,
        *[str(ROOT / source) for source in SOURCES], str(tables), *flags, "-o", str(target),
    ]
    subprocess.run(command, check=True)
    return target


# Loads the other modules of the build's file as _parts and _columns, as the package does.
LOAD_SIBLINGS = """
import importlib.machinery, importlib.util, sys
import _lookup

def _load(name):
    loader = importlib.machinery.ExtensionFileLoader(name, _lookup.__file__)
    module = importlib.util.module_from_spec(importlib.util.spec_from_file_location(
        name, _lookup.__file__, loader=loader))
    sys.modules[name] = module
    loader.exec_module(module)
    return module

_parts = _load("_parts")
_columns = _load("_columns")
"""


def run(directory, script):
    """Runs `script` in a fresh interpreter that imports the build as _lookup (and, after
    LOAD_SIBLINGS, the other modules of its file)."""
    environment = dict(os.environ, PYTHONPATH=str(directory))
    return subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          env=environment, timeout=120)


if __name__ == "__main__":
    Path(sys.argv[1]).mkdir(parents=True, exist_ok=True)
    other = sys.argv[2:4] if len(sys.argv) > 3 else [None, None]
    build(sys.argv[1], ["-static-libstdc++", *sys.argv[4:]], *other)
