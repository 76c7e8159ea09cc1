"""Compiles bench/floor/floor.cpp for the running interpreter.

Usage: python build.py OUTDIR    (prints the path of the module file)
"""

import os
import subprocess
import sys
import sysconfig
from pathlib import Path

HERE = Path(__file__).resolve().parent


def main():
    directory = Path(sys.argv[1])
    directory.mkdir(parents=True, exist_ok=True)
    target = directory / ("_floor" + sysconfig.get_config_var("EXT_SUFFIX"))
    command = [
        os.environ.get("CXX", "g++"), "-std=c++20", "-O2", "-shared", "-fPIC",
        "-fvisibility=hidden", "-Wall", "-Wextra", "-I", sysconfig.get_paths()["include"],
        "-I", str(HERE.parent.parent / "src"), "-I", str(HERE.parent.parent / "src" / "lib"),
        str(HERE / "floor.cpp"), "-o", str(target),
    ]
    subprocess.run(command, check=True)
    print(target)


if __name__ == "__main__":
    main()
