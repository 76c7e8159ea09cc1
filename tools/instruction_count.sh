#!/usr/bin/env bash
# Instructions and mispredicted branches per name of the lookup core over the
# benchmark corpus, counted by callgrind (its branch predictor model): figures
# that repeat where wall-clock time does not (a shared, loaded machine).
# Usage: tools/instruction_count.sh [OPERATION...]   (after `make bench` built
# build/bench-cpp; operations: prepare count privatesuffix publicsuffix privateparts is_private)
set -euo pipefail
cd "$(dirname "$0")/.."
binary=${INSTRUCTION_COUNT_BINARY:-build/bench-cpp/bench/instruction_count}
corpus=${INSTRUCTION_COUNT_CORPUS:-build/bench-cpp/bench/corpus.txt}
operations=("$@")
[ ${#operations[@]} -gt 0 ] || operations=(prepare count privatesuffix)
names=$(wc -l < "$corpus")

# Callgrind's own file, not /dev/stdout: into a pipe its output can come out
# empty.
profile=$(mktemp)
trap 'rm -f "$profile"' EXIT

counts() {  # "instructions mispredicted" of one run
  valgrind --tool=callgrind --branch-sim=yes --callgrind-out-file="$profile" \
    "$binary" "$corpus" "$1" "$2" > /dev/null 2>&1
  awk '
    /^events:/ { for (i = 2; i <= NF; i++) column[$i] = i - 1 }
    /^totals:/ { print $(column["Ir"] + 1), $(column["Bcm"] + 1) + $(column["Bim"] + 1) }' "$profile"
}

for operation in "${operations[@]}"; do
  read -r ir1 bm1 < <(counts "$operation" 1)
  read -r ir3 bm3 < <(counts "$operation" 3)
  awk -v op="$operation" -v a="$ir1" -v b="$ir3" -v c="$bm1" -v d="$bm3" -v n="$names" \
    'BEGIN { printf "%-14s %7.1f instructions %5.2f mispredicted branches per name\n",
             op, (b - a) / 2 / n, (d - c) / 2 / n }'
done
