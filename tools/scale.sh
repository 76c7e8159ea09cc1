#!/usr/bin/env bash
# The scale-out stage (docs/scale-out.md), kept out of `make test` because Spark's
# start-up alone takes a minute or more on a shared 2-core machine:
#   1. the distributions (tools/wheels.sh), this checkout's CPython 3.11 wheel
#      installed into .venv/cpython, whose environment holds the engines;
#   2. the recipe tests, Spark's included (PSLOOKUP_SCALE=1), on that wheel;
#   3. the benchmark (bench/scale_bench.py) over SCALE_NAMES generated names
#      (10,000,000 unless set): names per second of each engine's built-in string
#      function, per-name function and columns path, with 1 and 2 workers, into
#      build/scale/scale.json and build/scale/scale.md.  The generated data stay in
#      build/scale/ for the next run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh test
bash tools/wheels.sh
.venv/cpython/bin/python -m pip install -q --disable-pip-version-check --no-index --no-deps \
  --force-reinstall --only-binary pslookup --find-links dist pslookup

echo "== Scale-out recipes"
PSLOOKUP_SCALE=1 PSLOOKUP_REQUIRE_WHEELS=1 .venv/cpython/bin/python -m pytest -p no:cacheprovider \
  -rs --basetemp=build/scale/test-tmp tests/python/test_scale_out.py

echo "== Scale-out benchmark"
.venv/cpython/bin/python bench/scale_bench.py --list data/public_suffix_list.dat \
  --count "${SCALE_NAMES:-10000000}" --work build/scale \
  -o build/scale/scale.json --markdown build/scale/scale.md
