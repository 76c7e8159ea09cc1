#!/usr/bin/env bash
# Sets up, then runs every test:
#   1. the C++ unit tests of the lookup core and the fuzz corpus replay, through CTest;
#   2. the distributions (tools/wheels.sh): the sdist and, from it, one manylinux
#      wheel per supported interpreter found, each installed into that
#      interpreter's test environment, so that the Python tests run on the wheels
#      that users get;
#   3. the Python tests (tests/python, tests/generator) under every supported
#      interpreter found (tools/interpreters.sh), two interpreters at a time, one
#      log each in build/test-logs/, printed as each run ends.
#   4. the first interpreter of a newer Debian release (ROOT_INTERPRETERS in
#      tools/interpreters.sh, CPython 3.14): its wheel built and the Python tests
#      run in a root of its release (tools/portable.sh; `make roots` runs them all).
# Fails when PyPy 3.9 or CPython 3.11 is missing, and when any runner runs no
# test.  Prints which interpreters ran, and the totals on the last line.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS=0

bash tools/setup.sh test
source tools/interpreters.sh
find_interpreters
require_interpreters
echo "test: Python tests will run under: ${INTERPRETER_LABELS[*]}"
if ((${#MISSING_LABELS[@]})); then
  echo "test: not found on this machine, so not tested: ${MISSING_LABELS[*]}"
fi

echo "== C++ core tests"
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

bash tools/wheels.sh
for name in "${INTERPRETER_VENVS[@]}"; do
  ".venv/$name/bin/python" -m pip install -q --disable-pip-version-check --no-index --no-deps \
    --force-reinstall --only-binary pslookup --find-links dist pslookup
done

logs=build/test-logs
rm -rf "$logs" build/test-tmp
mkdir -p "$logs" build/test-tmp

# Runs the Python tests under the interpreter of .venv/$1, into its log.  Exit
# status 5 (no tests collected) fails the run like any other failure.
python_tests() {
  local name=$1
  PSLOOKUP_REQUIRE_WHEELS=1 ".venv/$name/bin/python" -m pytest -p no:cacheprovider -rs \
    --basetemp="build/test-tmp/$name" \
    tests/python tests/generator > "$logs/$name.log" 2>&1
}

declare -A running=()  # process id -> index of the interpreter
failed=()
finish_one() {
  local pid status=0
  wait -n -p pid "${!running[@]}" || status=$?
  local index=${running[$pid]}
  unset "running[$pid]"
  echo "== Python tests under ${INTERPRETER_LABELS[$index]} (.venv/${INTERPRETER_VENVS[$index]})"
  cat "$logs/${INTERPRETER_VENVS[$index]}.log"
  ((status == 0)) || failed+=("${INTERPRETER_LABELS[$index]}")
}
for index in "${!INTERPRETER_VENVS[@]}"; do
  ((${#running[@]} < 2)) || finish_one
  python_tests "${INTERPRETER_VENVS[$index]}" &
  running[$!]=$index
done
while ((${#running[@]})); do finish_one; done

# The newer interpreter, in its root, after the others: its build needs the
# CPython 3.11 wheel.
read -r root_suite root_command root_label <<< "${ROOT_INTERPRETERS[0]}"
echo "== Python tests under $root_label in a Debian $root_suite root"
if ! bash tools/portable.sh "$root_suite/$root_command" > "$logs/root.log" 2>&1; then
  failed+=("$root_label")
fi
cat "$logs/root.log"

echo "== Summary ($((SECONDS / 60)) min $((SECONDS % 60)) s)"
reports=()
for index in "${!INTERPRETER_VENVS[@]}"; do
  reports+=("${INTERPRETER_LABELS[$index]}" "$logs/${INTERPRETER_VENVS[$index]}.log")
done
reports+=("$root_label" "$logs/root.log")
# Each run's counts from pytest's closing line, and their totals.
.venv/cpython/bin/python -c '
import re
import sys

totals = [0, 0, 0]
for label, path in zip(sys.argv[1::2], sys.argv[2::2]):
    with open(path, encoding="utf-8", errors="replace") as log:
        lines = log.read().splitlines()
    # The closing line of pytest: the last one that counts tests.
    closing = next((line for line in reversed(lines)
                    if re.match(r"[= ]*\d+ (passed|failed|skipped|errors?|xfailed|xpassed)\b",
                                line)), "")
    counts = dict((word, int(number)) for number, word in
                  re.findall(r"(\d+) (passed|failed|skipped|errors?|xfailed|xpassed)", closing))
    run = [counts.get("passed", 0) + counts.get("xpassed", 0),
           counts.get("failed", 0) + counts.get("error", 0) + counts.get("errors", 0),
           counts.get("skipped", 0) + counts.get("xfailed", 0)]
    totals = [total + count for total, count in zip(totals, run)]
    print("{}: {} passed, {} failed, {} skipped".format(label, *run))
print("total: {} passed, {} failed, {} skipped".format(*totals))
' "${reports[@]}"

if ((${#failed[@]})); then
  echo "test: the Python tests failed under: ${failed[*]}" >&2
  exit 1
fi

