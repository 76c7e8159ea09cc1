# `make demo` sets up and prints a few lookups from PyPy; `make test` sets up
# and runs every test (C++ core, Python under PyPy and CPython); `make bench` sets
# up the benchmark environments and runs every benchmark (see BENCHMARKS.md);
# `make check` runs the long reliability check (sanitizers, fuzzers, valgrind).
.PHONY: setup demo test bench check

setup:
	bash tools/setup.sh

demo: setup
	.venv/pypy/bin/python tools/demo.py

test:
	bash tools/test.sh

bench:
	bash tools/bench.sh

check:
	bash tools/check.sh
