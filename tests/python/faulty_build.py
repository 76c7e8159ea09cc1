"""A test-only build of the extension over deliberately broken rule tables."""

import os
import subprocess
import sys
import sysconfig
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]

# The extension's own sources and the core's, whatever files they are in; the broken tables
# are generated into the build directory (tests/fixtures/corrupt_tables.py).
SOURCES = sorted(str(path.relative_to(ROOT)) for folder in ("src", "src/lib")
                 for path in (ROOT / folder).glob("*.cpp"))
CORRUPT_TABLES = ROOT / "tests" / "fixtures" / "corrupt_tables.py"


def build(directory):
    """Compiles _lookup for this interpreter into `directory`; returns the file."""
    target = Path(directory) / ("_lookup" + sysconfig.get_config_var("EXT_SUFFIX"))
    tables = Path(directory) / "corrupt_tables.cpp"
    subprocess.run([sys.executable, str(CORRUPT_TABLES), str(tables)], check=True)
    command = [
        os.environ.get("CXX", "g++"), "-std=c++20", "-O1", "-shared", "-fPIC",
        "-fvisibility=hidden", "-I", str(ROOT / "src"), "-I", str(ROOT / "src/lib"),
        "-I", str(ROOT / "generated"), "-I", sysconfig.get_paths()["include"],
        *[str(ROOT / source) for source in SOURCES], str(tables), "-o", str(target),
    ]
    subprocess.run(command, check=True)
    return target


def run(directory, script):
    """Runs `script` in a fresh interpreter that imports the build as _lookup."""
    environment = dict(os.environ, PYTHONPATH=str(directory))
    return subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          env=environment, timeout=120)
