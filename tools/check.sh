#!/usr/bin/env bash
# The long reliability check, beyond `make test` (tens of minutes on two cores):
#   1. the C++ core tests and the fuzz corpus replay built with AddressSanitizer
#      and UBSan (g++), in build/sanitize;
#   2. each libFuzzer target (clang) for PSLOOKUP_FUZZ_SECONDS seconds (default
#      300), starting from the committed corpus, in build/fuzz; new inputs stay
#      in build/fuzz/corpus, and a crash is written to build/fuzz/ and fails the
#      check (copy it to fuzz/crashes/<target>/ once the bug is fixed);
#   3. the binding fuzzer (fuzz/binding) for PSLOOKUP_BINDING_FUZZ_SECONDS seconds
#      (default 600) on CPython, against the package built with AddressSanitizer
#      and UBSan into build/binding-fuzz/site, with the interpreter's own allocator
#      off so that the sanitizer sees its objects too; a failing call shape is
#      written to build/binding-fuzz/failures and fails the check (copy it to
#      fuzz/binding/regressions/ once the bug is fixed);
#   4. the Python tests on CPython under valgrind memcheck with the interpreter's
#      own allocator off (PYTHONMALLOC=malloc), log in build/valgrind.log: any
#      invalid access involving the module or any definite leak fails the check
#      (tools/valgrind_report.py).
# Any stage can be run alone: tools/check.sh sanitize|fuzz|binding|valgrind.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh check

cmake=.venv/cpython/bin/cmake
ctest=.venv/cpython/bin/ctest
common=(-G Ninja -DCMAKE_MAKE_PROGRAM="$PWD/.venv/cpython/bin/ninja"
        -DPython_EXECUTABLE="$PWD/.venv/cpython/bin/python")
if (($#)); then stages=("$@"); else stages=(sanitize fuzz binding valgrind); fi

for stage in "${stages[@]}"; do
  case "$stage" in
  sanitize)
    echo "== C++ tests and fuzz corpus replay under ASan and UBSan"
    "$cmake" -S . -B build/sanitize "${common[@]}" -DCMAKE_BUILD_TYPE=Debug \
      -DPSLOOKUP_BUILD_TESTS=ON -DPSLOOKUP_SANITIZE=ON
    "$cmake" --build build/sanitize
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$ctest" --test-dir build/sanitize --output-on-failure --no-tests=error
    ;;
  fuzz)
    echo "== libFuzzer targets, ${PSLOOKUP_FUZZ_SECONDS:-300} s each"
    CXX=clang++-16 "$cmake" -S . -B build/fuzz "${common[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DPSLOOKUP_BUILD_FUZZERS=ON
    "$cmake" --build build/fuzz
    for target in prepare lookup columns; do
      mkdir -p "build/fuzz/corpus/$target"
      "build/fuzz/fuzz/${target}_fuzzer" -max_total_time="${PSLOOKUP_FUZZ_SECONDS:-300}" \
        -max_len=2048 -dict=fuzz/domain.dict -print_final_stats=1 \
        -artifact_prefix="build/fuzz/${target}-" "build/fuzz/corpus/$target" "fuzz/corpus/$target"
    done
    ;;
  binding)
    seconds=${PSLOOKUP_BINDING_FUZZ_SECONDS:-600}
    echo "== Binding fuzzer on CPython under ASan and UBSan, $seconds s"
    .venv/cpython/bin/python -m pip install -q --disable-pip-version-check --no-build-isolation \
      --no-deps --upgrade --target build/binding-fuzz/site -C cmake.build-type=RelWithDebInfo \
      -C cmake.define.PSLOOKUP_SANITIZE=ON -C build-dir=build/binding-fuzz/cmake .
    # The interpreter is not built with the sanitizers: their runtime goes first, and
    # the interpreter's own leaks at exit are not the module's.
    LD_PRELOAD="$(g++ -print-file-name=libasan.so)" PYTHONMALLOC=malloc \
    ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:strict_string_checks=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 PYTHONPATH=build/binding-fuzz/site \
      .venv/cpython/bin/python fuzz/binding/binding_fuzzer.py --seconds "$seconds" \
        --seed "${PSLOOKUP_BINDING_FUZZ_SEED:-$RANDOM}" --failures build/binding-fuzz/failures
    ;;
  valgrind)
    echo "== Python tests on CPython under valgrind memcheck"
    # Smaller loops: the reference and the interpreter run some fifty times slower here.
    # The report fails on any error with a frame in the module and on any definite leak;
    # the interpreter's own reports (uninitialised values in its collector) are counted only.
    mkdir -p build
    status=0
    PYTHONMALLOC=malloc PSLOOKUP_CORPUS_SIZE=2000 PSLOOKUP_LEAK_CALLS=20000 \
      valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite --num-callers=50 \
        --log-file=build/valgrind.log \
        .venv/cpython/bin/python -m pytest -p no:cacheprovider -q tests/python || status=$?
    .venv/cpython/bin/python tools/valgrind_report.py build/valgrind.log
    if ((status)); then echo "valgrind: the tests failed ($status)" >&2; exit 1; fi
    ;;
  *)
    echo "unknown stage: $stage (sanitize, fuzz, binding or valgrind)" >&2
    exit 2
    ;;
  esac
done
