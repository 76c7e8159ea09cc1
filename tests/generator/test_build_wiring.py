"""The build regenerates the rule tables from the chosen list file."""

import hashlib
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
CMAKE = shutil.which("cmake", path=os.path.dirname(sys.executable)) or shutil.which("cmake")

TINY_LIST = """// ===BEGIN ICANN DOMAINS===
com
// ===END ICANN DOMAINS===
"""


def checksum_of(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


@pytest.mark.skipif(CMAKE is None, reason="cmake is not installed")
def test_list_choice_and_changes_regenerate_the_tables(tmp_path):
    build = tmp_path / "build"
    generated = build / "generated" / "public_suffix_list.cpp"
    custom = tmp_path / "custom.dat"
    custom.write_text(TINY_LIST)

    def build_list(*defines):
        subprocess.run([CMAKE, "-S", str(ROOT), "-B", str(build),
                        "-DPython_EXECUTABLE=" + sys.executable, *defines],
                       check=True, capture_output=True)
        subprocess.run([CMAKE, "--build", str(build), "--target", "pslookup_list"],
                       check=True, capture_output=True)
        return generated.read_text()

    assert checksum_of(custom) in build_list("-DPSLOOKUP_LIST=" + str(custom))
    custom.write_text(TINY_LIST.replace("com\n", "com\nexample.com\n"))
    assert checksum_of(custom) in build_list()  # an edited file is read again
    default = ROOT / "data" / "public_suffix_list.dat"
    assert checksum_of(default) in build_list("-DPSLOOKUP_LIST=")
