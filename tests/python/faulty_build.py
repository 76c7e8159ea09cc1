"""A test-only build of the extension over deliberately broken rule tables."""

import os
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


def build(directory):
    """Compiles _lookup for this interpreter into `directory`; returns the file."""
    target = Path(directory) / ("_lookup" + sysconfig.get_config_var("EXT_SUFFIX"))
    command = [
        os.environ.get("CXX", "g++"), "-std=c++20", "-O1", "-shared", "-fPIC",
        "-fvisibility=hidden", "-I", str(ROOT / "src"), "-I", str(ROOT / "src/lib"),
        "-I", str(ROOT / "generated"), "-I", sysconfig.get_paths()["include"],
        *[str(ROOT / source) for source in SOURCES], "-o", str(target),
    ]
    subprocess.run(command, check=True)
    return target


def run(directory, script):
    """Runs `script` in a fresh interpreter that imports the build as _lookup."""
    environment = dict(os.environ, PYTHONPATH=str(directory))
    return subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          env=environment, timeout=120)
