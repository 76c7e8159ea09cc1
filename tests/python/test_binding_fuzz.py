"""A short seeded run of the binding fuzzer (fuzz/binding), and every call shape that ever
failed it.  `make check` runs the fuzzer for ten minutes on a build with AddressSanitizer and
UBSan."""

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


@pytest.mark.parametrize("seed", [1, 2])
def test_seeded_shapes(lookup, seed):
    calls, problems = binding_shapes.run(lookup, seed, calls=400 if IS_PYPY else 1500)
    assert calls > 0 and not [problem for _, problem, _ in problems]
