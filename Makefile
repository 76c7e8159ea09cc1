# `make demo` sets up and prints a few lookups from PyPy; `make test` sets up
# and runs every test (C++ core, Python under PyPy and CPython).
.PHONY: setup demo test

setup:
	bash tools/setup.sh

demo: setup
	.venv/pypy/bin/python tools/demo.py

test:
	bash tools/test.sh
