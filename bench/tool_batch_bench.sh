#!/usr/bin/env bash
# Strokes per second of `vantrel-tool batch` on 1, 2 and all cores, for a
# seeded 10,000-word dictionary and 10,000 synthetic pen strokes.
#   bash bench/tool_batch_bench.sh [build directory, default build-bench]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
words=10000
strokes=10000

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVANTREL_BENCH=ON -DVANTREL_TESTS=OFF > /dev/null
cmake --build "$build" -j "$(nproc)" --target vantrel-tool tool_batch_data > /dev/null

data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
"$build/tool/tool_batch_data" --words "$words" --strokes "$strokes" --seed 1 \
  --dictionary-out "$data/dict.txt" --strokes-out "$data/strokes.jsonl"

echo "vantrel-tool batch: $words words, $strokes strokes, --resample 48 (default), $(nproc) cores"
printf '%-8s %10s %14s\n' threads seconds strokes/s
for threads in 1 2 "$(nproc)"; do
  start=$(date +%s.%N)
  "$build/tool/vantrel-tool" batch -j "$threads" "$data/dict.txt" "$data/strokes.jsonl" > "$data/out.jsonl"
  end=$(date +%s.%N)
  awk -v t="$threads" -v s="$start" -v e="$end" -v n="$strokes" \
    'BEGIN { printf "%-8s %10.2f %14.1f\n", t, e - s, n / (e - s) }'
done
