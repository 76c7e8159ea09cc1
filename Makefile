# Each target installs what it needs first (tools/setup.sh) and can be run again.
# `make demo` prints a few lookups from PyPy; `make test` runs every test (C++
# core, wheels, and the Python tests under every supported interpreter found);
# `make wheels` builds the sdist and one manylinux wheel per interpreter into
# dist/; `make bench` runs every benchmark (see BENCHMARKS.md); `make check` runs
# the long reliability check (sanitizers, fuzzers, valgrind); `make portable`
# runs the Python tests on the wheel in a Debian 11 root without a compiler;
# `make roots` builds the wheels of CPython 3.14 and 3.15 and PyPy 3.11 (7.3 and
# 8.0) and runs the Python tests on each in a Debian root of its release;
# `make aarch64` cross-builds the aarch64 wheels and checks them under emulation;
# `make scale` runs the scale-out recipes on Spark, Dask, DuckDB and polars,
# Spark's included, and their benchmark over 10 million names (docs/scale-out.md).
.PHONY: setup demo test wheels bench check portable roots aarch64 scale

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

roots:
	bash tools/portable.sh roots

aarch64:
	bash tools/aarch64.sh

scale:
	bash tools/scale.sh
