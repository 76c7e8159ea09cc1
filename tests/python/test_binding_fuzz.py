"""A short seeded run of the binding fuzzer (fuzz/binding), and every call shape that ever
failed it.  `make check` runs the fuzzer for ten minutes on a build with AddressSanitizer and
UBSan."""

import sys

import pytest

import binding_shapes
from conftest import IS_PYPY

REGRESSIONS = list(binding_shapes.regression_shapes())


def test_every_regression_file_is_replayed_and_is_its_own_case():
    # Every file in the folder is a shape that the tests below replay, named by its text
    # as the fuzzer names a failing shape, so that no two files hold one case.
    files = sorted(binding_shapes.REGRESSIONS.iterdir())
    assert files, "no regression case in {}".format(binding_shapes.REGRESSIONS)
    assert [name for name, _ in REGRESSIONS] == [path.name for path in files]
    for path in files:
        assert path.name == binding_shapes.file_name(path.read_text(encoding="utf-8"))


@pytest.mark.parametrize("name, shape", REGRESSIONS, ids=[name for name, _ in REGRESSIONS])
def test_regression(lookup, name, shape):
    assert binding_shapes.check(lookup, shape) is None


# PyPy 7.3.19 (Python 3.11) cannot encode a lone surrogate copied out of a str subclass whose
# __len__ lies: its codec fails, so the text of such an unexpected keyword name cannot be
# read and the call ends in an internal fault.  Seed 1 makes such a name.
LYING_LENGTH_CODEC = (IS_PYPY and sys.version_info[:2] == (3, 11)
                      and getattr(sys, "pypy_version_info", (0,)) < (8,))


@pytest.mark.parametrize("seed", [
    pytest.param(1, marks=pytest.mark.xfail(LYING_LENGTH_CODEC, strict=True,
                                            reason="PyPy 7.3.19's codec reads a lying __len__")),
    2])
def test_seeded_shapes(lookup, seed):
    calls, problems = binding_shapes.run(lookup, seed, calls=400 if IS_PYPY else 1500)
    assert calls > 0 and not [problem for _, problem, _ in problems]
