"""The build generates the rule tables from the chosen list file, and the module it
builds answers from that list."""

import hashlib
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
CMAKE = shutil.which("cmake", path=os.path.dirname(sys.executable)) or shutil.which("cmake")

# The PRIVATE rule example.com is the only rule below com; uk is not in this list.
TINY_LIST = """// ===BEGIN ICANN DOMAINS===
com
// ===END ICANN DOMAINS===
// ===BEGIN PRIVATE DOMAINS===
example.com
// ===END PRIVATE DOMAINS===
"""

# Loads the module file given as the first argument and prints a few answers.
ASK = """
import importlib.util, sys
spec = importlib.util.spec_from_file_location("_lookup", sys.argv[1])
lookup = importlib.util.module_from_spec(spec)
spec.loader.exec_module(lookup)
print(lookup.LIST_CHECKSUM)
print(lookup.privatesuffix("a.b.example.com"), lookup.privatesuffix("a.b.example.com", icann_only=True))
print(lookup.publicsuffix("www.example.co.uk"), lookup.is_public("co.uk", accept_unknown=False))
"""


def checksum_of(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


@pytest.mark.skipif(CMAKE is None, reason="cmake is not installed")
def test_module_answers_from_the_list_chosen_and_list_changes_regenerate_the_tables(tmp_path):
    build = tmp_path / "build"
    generated = build / "generated" / "public_suffix_list.cpp"
    custom = tmp_path / "custom.dat"
    custom.write_text(TINY_LIST)

    def build_targets(targets, *defines):
        # SKBUILD as scikit-build-core sets it, so that the module and its build info are built too.
        subprocess.run([CMAKE, "-S", str(ROOT), "-B", str(build), "-DSKBUILD=ON",
                        "-DPython_EXECUTABLE=" + sys.executable, *defines],
                       check=True, capture_output=True, timeout=600)
        subprocess.run([CMAKE, "--build", str(build), "--parallel", "2", "--target", *targets],
                       check=True, capture_output=True, timeout=900)

    build_targets(["_lookup", "pslookup_build_info"], "-DPSLOOKUP_LIST=" + str(custom),
                  "-DPSLOOKUP_LIST_DATE=2025-01-02")
    (module,) = build.glob("_lookup*.so")
    answers = subprocess.run([sys.executable, "-c", ASK, str(module)], check=True, capture_output=True,
                             text=True, timeout=120).stdout.splitlines()
    # Under the compiled-in list of the repository these would be: example.com twice, co.uk True.
    assert answers == [checksum_of(custom), "b.example.com example.com", "uk False"]
    build_info = (build / "_build_info.py").read_text()
    assert "LIST_FILE = {!r}\nLIST_DATE = '2025-01-02'\n".format(str(custom)) in build_info

    custom.write_text(TINY_LIST.replace("com\n", "com\nexample.org\n", 1))
    build_targets(["pslookup_list"])
    assert checksum_of(custom) in generated.read_text()  # an edited file is read again
    default = ROOT / "data" / "public_suffix_list.dat"
    build_targets(["pslookup_list"], "-DPSLOOKUP_LIST=")
    assert checksum_of(default) in generated.read_text()
