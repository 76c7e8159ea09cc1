"""A test-only build of the extension over deliberately broken rule tables.

Run as a program, `faulty_build.py DIRECTORY` builds it into DIRECTORY for the
interpreter that runs it, with the C++ runtime linked in as the wheels have it, so
that the build also loads on an older system without a compiler (tools/portable.sh
hands it to the tests there through PSLOOKUP_FAULTY_BUILD)."""

import os
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]

# The extension's own sources, whatever files they are in, and the core over the broken tables.
SOURCES = sorted(str(path.relative_to(ROOT)) for path in (ROOT / "src").glob("*.cpp")) + [
    "src/lib/internal_fault.cpp", "src/lib/rule_tables.cpp", "src/lib/prepare.cpp",
    "src/lib/matcher.cpp", "src/lib/operations.cpp", "tests/fixtures/corrupt_tables.cpp",
]


def compiler():
    """The C++ compiler of the build: $CXX, else g++."""
    return os.environ.get("CXX", "g++")


def compiler_found():
    """Whether this machine has that compiler (a user's machine where the wheels are
    tested may have none)."""
    return shutil.which(compiler()) is not None


def build(directory, flags=()):
    """Compiles _lookup for this interpreter into `directory`, with the extra compiler
    `flags`; returns the file."""
    target = Path(directory) / ("_lookup" + sysconfig.get_config_var("EXT_SUFFIX"))
    command = [
        compiler(), "-std=c++20", "-O1", "-shared", "-fPIC",
        "-fvisibility=hidden", "-I", str(ROOT / "src"), "-I", str(ROOT / "src/lib"),
        "-I", str(ROOT / "generated"), "-I", sysconfig.get_paths()["include"],
        *[str(ROOT / source) for source in SOURCES], *flags, "-o", str(target),
    ]
    subprocess.run(command, check=True)
    return target


def run(directory, script):
    """Runs `script` in a fresh interpreter that imports the build as _lookup."""
    environment = dict(os.environ, PYTHONPATH=str(directory))
    return subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          env=environment, timeout=120)


if __name__ == "__main__":
    Path(sys.argv[1]).mkdir(parents=True, exist_ok=True)
    build(sys.argv[1], ["-static-libstdc++"])
