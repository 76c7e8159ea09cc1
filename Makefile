# Each target installs what it needs first (tools/setup.sh) and can be run again.
# `make demo` prints a few lookups from PyPy; `make test` runs every test (C++
# core, wheels, and the Python tests under every supported interpreter found);
# `make wheels` builds the sdist and one manylinux wheel per interpreter into
# dist/; `make bench` runs every benchmark (see BENCHMARKS.md); `make check` runs
# the long reliability check (sanitizers, fuzzers, valgrind); `make scale` runs the
# scale-out recipes on Spark, Dask, DuckDB and polars, Spark's included, and their
# benchmark over 10 million names (docs/scale-out.md).
.PHONY: setup demo test wheels bench check scale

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

scale:
	bash tools/scale.sh
