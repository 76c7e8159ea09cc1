"""The rule table source program (src/table_source) for the tests and tools that run
it outside a CMake build: built once per set of sources with this machine's C++
compiler into build/table_source/, beside the text properties of the running
interpreter that it reads.

    program()                      the path of the built program
    properties()                   the path of the text properties file
    run(list_path, *arguments, input=None)
                                   runs the program on a list (-o OUT.cpp or --dump
                                   among `arguments`; list_path "-" and `input` the
                                   list's bytes to give it on its standard input);
                                   a CompletedProcess with bytes

Standard library only; runs under Python 3.9 and later, PyPy included.
"""

import functools
import hashlib
import os
import platform
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
SOURCES = [ROOT / "src" / "table_source" / name for name in ("main.cpp", "sha256.cpp", "text_properties.cpp")] + [
    ROOT / "src" / "lib" / name for name in ("internal_fault.cpp", "rule_tables.cpp", "rule_table_builder.cpp")]
HEADERS = sorted((ROOT / "src" / "lib").glob("*.hpp")) + sorted((ROOT / "src" / "table_source").glob("*.hpp")) + [
    ROOT / "generated" / "unicode_case.inc"]
CACHE = ROOT / "build" / "table_source"


def _digest(paths):
    digest = hashlib.sha256()
    for path in paths:
        digest.update(path.read_bytes())
    return digest.hexdigest()[:16]


@functools.lru_cache(maxsize=None)
def program():
    """The path of the program built from the current sources (built on first use)."""
    target = CACHE / _digest(SOURCES + HEADERS) / "rule_table_source"
    if target.exists():
        return target
    compiler = os.environ.get("CXX") or shutil.which("c++") or shutil.which("g++") or shutil.which("clang++")
    if compiler is None:
        raise RuntimeError("no C++ compiler to build rule_table_source with")
    target.parent.mkdir(parents=True, exist_ok=True)
    # Built under a temporary name and renamed, so that a concurrent run never
    # finds half a program.
    descriptor, temporary = tempfile.mkstemp(dir=str(target.parent), prefix=".rule_table_source.")
    os.close(descriptor)
    try:
        subprocess.run([compiler, "-std=c++20", "-O1", "-I", str(ROOT / "src" / "lib"), "-I", str(ROOT / "generated"),
                        *map(str, SOURCES), "-o", temporary], check=True)
        os.replace(temporary, str(target))
    finally:
        if os.path.exists(temporary):
            os.unlink(temporary)
    return target


@functools.lru_cache(maxsize=None)
def properties():
    """The path of the text properties of this interpreter (written on first use)."""
    key = "{}-{}".format(platform.python_implementation(), platform.python_version())
    target = CACHE / "text_properties-{}.txt".format(key)
    if not target.exists():
        subprocess.run([sys.executable, str(ROOT / "generator" / "text_properties.py"), str(target)], check=True)
    return target


def run(list_path, *arguments, input=None):
    """Runs the program on `list_path` with `arguments`; the CompletedProcess (bytes)."""
    return subprocess.run([str(program()), str(list_path), *map(str, arguments), "--unicode", str(properties())],
                          input=input, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
