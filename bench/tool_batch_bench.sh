#!/usr/bin/env bash
# Strokes per second of `vantrel-tool batch` on 1, 2 and all cores, for a
# seeded 10,000-word dictionary and 10,000 synthetic pen strokes.
#   bash bench/tool_batch_bench.sh [build directory, default build-bench]
# WORDS and STROKES in the environment change the sizes.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
words=${WORDS:-10000}
strokes=${STROKES:-10000}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVANTREL_BENCH=ON -DVANTREL_TESTS=OFF > /dev/null
cmake --build "$build" -j "$(nproc)" --target vantrel-tool tool_batch_data > /dev/null

data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
"$build/bench/tool_batch_data" --words "$words" --strokes "$strokes" --seed 1 \
  --dictionary-out "$data/dict.txt" --strokes-out "$data/strokes.jsonl"

# Wall-clock seconds of one batch run: threads, input file.
seconds_of_batch() {
  local start end
  start=$(date +%s.%N)
  "$build/vantrel-tool" batch -j "$1" "$data/dict.txt" "$2" > "$data/out.jsonl"
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }'
}

# Reading the dictionary and building the decoder, timed on a single stroke.
head -n 1 "$data/strokes.jsonl" > "$data/one.jsonl"
setup=$(seconds_of_batch 1 "$data/one.jsonl")

echo "vantrel-tool batch: $words words, $strokes strokes, --resample 48 (default), $(nproc) cores"
echo "dictionary read and decoder built in $setup s (included in 'seconds')"
printf '%-8s %10s %14s %22s\n' threads seconds strokes/s "strokes/s after setup"
for threads in 1 2 "$(nproc)"; do
  total=$(seconds_of_batch "$threads" "$data/strokes.jsonl")
  awk -v t="$threads" -v total="$total" -v setup="$setup" -v n="$strokes" \
    'BEGIN { printf "%-8s %10.2f %14.1f %22.1f\n", t, total, n / total, n / (total - setup) }'
done
