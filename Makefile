# Each target installs what it needs first (tools/setup.sh) and can be run again.
# `make demo` prints a few lookups from PyPy; `make test` runs every test (C++
# core, wheels, and the Python tests under every supported interpreter found);
# `make wheels` builds the sdist and one manylinux wheel per interpreter into
# dist/; `make bench` runs every benchmark (see BENCHMARKS.md); `make check` runs
# the long reliability check (sanitizers, fuzzers, valgrind); `make portable`
# runs the Python tests on the wheel in a Debian 11 root without a compiler;
# `make aarch64` cross-builds the aarch64 wheel and checks it under emulation;
# `make scale` runs the scale-out recipes on Spark, Dask, DuckDB and polars,
# Spark's included, and their benchmark over 10 million names (docs/scale-out.md).
.PHONY: setup demo test wheels bench check portable aarch64 scale

setup:
	bash tools/setup.sh

demo:
	bash tools/setup.sh demo
	.venv/pypy/bin/python tools/demo.py

test:
	bash tools/test.sh

wheels:
	bash tools/wheels.sh

bench:
	bash tools/bench.sh

check:
	bash tools/check.sh

portable:
	bash tools/portable.sh

aarch64:
	bash tools/aarch64.sh

scale:
	bash tools/scale.sh
