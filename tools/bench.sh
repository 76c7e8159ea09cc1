#!/usr/bin/env bash
# Sets up the benchmark environments and runs every benchmark in one go: the C++
# core against libpsl (Google Benchmark) and Go, BENCH_RUNS (default 3) runs that
# alternate the two programs, and the core's callgrind counts; then per interpreter the six functions
# against the call floor and the peers, import plus first answer, and sizes.
# Writes build/bench/*.json, the figures section of BENCHMARKS.md, the
# figures block of README.md (made from that section) and bench/benchmarks.png.  Not part of the tests; takes a few minutes.
#
# Go's golang.org/x/net/publicsuffix is a peer of the core: Debian's golang-go
# and golang-golang-x-net-dev, which `tools/setup.sh bench` installs.
#
# The peers (tldextract, publicsuffix2, pydomainextractor) and matplotlib go
# into .venv/bench-pypy and .venv/bench-cpython only, so the test environments
# never see them.  Every peer reads data/public_suffix_list.dat; none goes to
# the network.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh bench

out=build/bench
mkdir -p "$out"
pip_quiet=(-q --disable-pip-version-check)

for name in pypy cpython; do
  venv=.venv/bench-$name
  interpreter=$([ "$name" = pypy ] && echo pypy3 || echo python3)
  if [ ! -x "$venv/bin/python" ]; then
    echo "bench: creating $venv with $interpreter"
    "$interpreter" -m venv "$venv"
  fi
  {
    "$venv/bin/python" -m pip install "${pip_quiet[@]}" scikit-build-core cmake ninja tldextract publicsuffix2
    # A Rust extension: only where a binary wheel exists for this interpreter.
    "$venv/bin/python" -m pip install "${pip_quiet[@]}" --only-binary=:all: pydomainextractor \
      || echo "bench: no pydomainextractor wheel for $name; it is left out there"
    if [ "$name" = cpython ]; then
      "$venv/bin/python" -m pip install "${pip_quiet[@]}" --only-binary=:all: matplotlib
    fi
    # The column libraries of bench/columns_bench.py, ada's own Python package
    # (the URL rows of bench/parts_bench.py and bench/url_bench.py) and chdb,
    # ClickHouse in-process (bench/url_bench.py), where they have wheels.
    for package in pyarrow polars pandas ada-url==4.0.0 chdb; do
      "$venv/bin/python" -m pip install "${pip_quiet[@]}" --only-binary=:all: "$package" \
        || echo "bench: no $package wheel for $name; its rows are left out there"
    done
    # The package itself, built from this checkout (Release, as for a user).
    "$venv/bin/python" -m pip install "${pip_quiet[@]}" --no-build-isolation --no-deps .
  } > "$out/setup-$name.log" 2>&1 || { cat "$out/setup-$name.log"; exit 1; }
  "$venv/bin/python" bench/floor/build.py "$out/floor-$name" > /dev/null
done

echo "== C++ core, libpsl and Go's x/net/publicsuffix: ${BENCH_RUNS:-3} runs alternating the programs"
cmake=.venv/cpython/bin/cmake
"$cmake" -S . -B build/bench-cpp -G Ninja -DCMAKE_MAKE_PROGRAM="$PWD/.venv/cpython/bin/ninja" \
  -DCMAKE_BUILD_TYPE=Release -DPSLOOKUP_BUILD_BENCHMARKS=ON \
  -DPython_EXECUTABLE="$PWD/.venv/cpython/bin/python" > "$out/cmake.log"
"$cmake" --build build/bench-cpp --target core_bench instruction_count >> "$out/cmake.log"
# Debian's Go libraries live in /usr/share/gocode, outside any module.
(cd bench/go && GOPATH=/usr/share/gocode GO111MODULE=off GOFLAGS= GOCACHE="$PWD/../../$out/go-cache" \
  go build -o "../../$out/etld_bench" .)
# A change of load on a shared machine then falls on both programs alike; the
# report takes each ratio within one run and the median over the runs.
rm -f "$out"/core-*.json "$out"/go-*.json
for run in $(seq 1 "${BENCH_RUNS:-3}"); do
  echo "-- run $run"
  build/bench-cpp/bench/core_bench --benchmark_out="$out/core-$run.json" --benchmark_out_format=json \
    --benchmark_min_time=0.5
  "$out/etld_bench" build/bench-cpp/bench/corpus.txt "$out/go-$run.json"
done

echo "== Instructions and mispredicted branches per name (callgrind)"
bash tools/instruction_count.sh prepare count privatesuffix | tee "$out/counts.txt"

for name in pypy cpython; do
  echo "== Python per call: $name"
  ".venv/bench-$name/bin/python" bench/python_bench.py --corpus build/bench-cpp/bench/corpus.txt \
    --list data/public_suffix_list.dat --floor "$out/floor-$name" -o "$out/python-$name.json"
done

for name in pypy cpython; do
  echo "== nameparts against privatesuffix, urlhost against urlsplit: $name"
  ".venv/bench-$name/bin/python" bench/parts_bench.py --list data/public_suffix_list.dat \
    -o "$out/parts-$name.json"
done

for name in pypy cpython; do
  echo "== Resident memory over ${MEMORY_CALLS:-10000000} calls: $name"
  ".venv/bench-$name/bin/python" bench/memory_bench.py --corpus build/bench-cpp/bench/corpus.txt \
    --floor "$out/floor-$name" --calls "${MEMORY_CALLS:-10000000}" -o "$out/memory-$name.json"
done

for name in pypy cpython; do
  echo "== Columns (pslookup.columns): $name"
  ".venv/bench-$name/bin/python" bench/columns_bench.py --corpus build/bench-cpp/bench/corpus.txt \
    -o "$out/columns-$name.json"
done

for name in pypy cpython; do
  echo "== URLs per call and per column, against urllib, ada-url and chdb: $name"
  ".venv/bench-$name/bin/python" bench/url_bench.py --list data/public_suffix_list.dat -o "$out/url-$name.json"
done

echo "== The command-line tool, CPU per line and peak resident memory: pypy and cpython"
# A million lines: over fewer, the interpreter's start-up, which the run over an
# empty input takes off, varies by more than the lines cost.
.venv/bench-cpython/bin/python bench/cli_bench.py --list data/public_suffix_list.dat --rounds 3 \
  --lines 1000000 --rows "names, default question" "log, --url" \
  --command ".venv/bench-pypy/bin/python -m pslookup" --command ".venv/bench-cpython/bin/python -m pslookup" \
  -o "$out/cli.json"

echo "== Report"
.venv/bench-cpython/bin/python bench/report.py --core "$out"/core-*.json --go "$out"/go-*.json \
  --counts "$out/counts.txt" \
  --python "$out/python-pypy.json" "$out/python-cpython.json" \
  --memory "$out/memory-pypy.json" "$out/memory-cpython.json" --cli "$out/cli.json" \
  --plot bench/benchmarks.png --markdown BENCHMARKS.md --readme README.md
.venv/bench-cpython/bin/python bench/columns_bench.py --report "$out/columns-pypy.json" \
  "$out/columns-cpython.json" --core "$out/core-1.json" --markdown BENCHMARKS.md
.venv/bench-cpython/bin/python bench/url_bench.py --report "$out/url-pypy.json" "$out/url-cpython.json" \
  --markdown BENCHMARKS.md
