"""A short seeded run of the binding fuzzer (fuzz/binding), and every call shape that ever
failed it.  `make check` runs the fuzzer for ten minutes on a build with AddressSanitizer and
UBSan."""

import pytest

import binding_shapes
from conftest import IS_PYPY

REGRESSIONS = list(binding_shapes.regression_shapes())


def test_regressions_are_kept():
    assert len(REGRESSIONS) >= 5


@pytest.mark.parametrize("name, shape", REGRESSIONS, ids=[name for name, _ in REGRESSIONS])
def test_regression(lookup, name, shape):
    assert binding_shapes.check(lookup, shape) is None


@pytest.mark.parametrize("seed", [1, 2])
def test_seeded_shapes(lookup, seed):
    calls, problems = binding_shapes.run(lookup, seed, calls=400 if IS_PYPY else 1500)
    assert calls > 0 and not [problem for _, problem, _ in problems]
