#!/usr/bin/env bash
# Sets up, then runs every test: the C++ unit tests of the lookup core through
# CTest, and the Python tests under PyPy and under CPython.  Any runner that runs
# no test fails the whole run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh

cmake=.venv/cpython/bin/cmake
"$cmake" -S . -B build/cpp -G Ninja -DCMAKE_MAKE_PROGRAM="$PWD/.venv/cpython/bin/ninja" \
  -DPSLOOKUP_BUILD_TESTS=ON -DPython_EXECUTABLE="$PWD/.venv/cpython/bin/python"
"$cmake" --build build/cpp
.venv/cpython/bin/ctest --test-dir build/cpp --output-on-failure --no-tests=error

# Fuzz corpus replay: fuzz/CMakeLists.txt registers one CTest test per fuzz target
# that replays fuzz/corpus/<target> and fuzz/crashes/<target>; they ran above.
# Fail if they are missing rather than silently skip them.
if ! .venv/cpython/bin/ctest --test-dir build/cpp -N -R '^fuzz_replay_' | grep -q 'Total Tests: [1-9]'; then
  echo "test: the fuzz corpus replay tests are not registered in build/cpp" >&2
  exit 1
fi

for interpreter in pypy cpython; do
  echo "== Python tests under $interpreter"
  # Exit status 5 (no tests collected) fails the run like any other failure.
  ".venv/$interpreter/bin/python" -m pytest -p no:cacheprovider tests/python tests/generator
done
