#!/usr/bin/env bash
# The WebAssembly package in node against native `vantrel-tool batch` on one
# thread: per-stroke decode time on a seeded 10,000-word dictionary and
# synthetic pen strokes resampled to K = 48, the two run in turn for ROUNDS
# rounds (medians reported); then the .wasm file's size, and gzipped.
#   bash bench/wasm_decode_bench.sh [native build directory, default build-bench]
# WORDS, STROKES and ROUNDS in the environment change the sizes.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
words=${WORDS:-10000}
strokes=${STROKES:-1000}
rounds=${ROUNDS:-5}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVANTREL_BENCH=ON -DVANTREL_TESTS=OFF > /dev/null
cmake --build "$build" -j 6 --target vantrel-tool tool_batch_data > /dev/null
bash scripts/build-wasm.sh > /dev/null

data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
"$build/bench/tool_batch_data" --words "$words" --strokes "$strokes" --seed 1 \
  --dictionary-out "$data/dict.txt" --strokes-out "$data/strokes.jsonl"
head -n 1 "$data/strokes.jsonl" > "$data/one.jsonl"

seconds_of_batch() {
  local start end
  start=$(date +%s.%N)
  "$build/vantrel-tool" batch -j 1 "$data/dict.txt" "$1" > "$data/out.jsonl"
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f", e - s }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: > "$data/native_setup"; : > "$data/native_ms"; : > "$data/wasm_setup"; : > "$data/wasm_ms"
for ((round = 1; round <= rounds; ++round)); do
  setup=$(seconds_of_batch "$data/one.jsonl")
  total=$(seconds_of_batch "$data/strokes.jsonl")
  echo "$setup" >> "$data/native_setup"
  awk -v t="$total" -v s="$setup" -v n="$strokes" 'BEGIN { printf "%.6f\n", (t - s) * 1000 / (n - 1) }' >> "$data/native_ms"
  node bench/wasm_decode_bench.mjs "$data/dict.txt" "$data/strokes.jsonl" > "$data/wasm.json"
  node -e 'const r = JSON.parse(require("fs").readFileSync(process.argv[1])); console.log(r.setup_s); console.error(r.per_stroke_ms)' \
    "$data/wasm.json" >> "$data/wasm_setup" 2>> "$data/wasm_ms"
done

native_ms=$(median < "$data/native_ms")
wasm_ms=$(median < "$data/wasm_ms")
wasm_file=js/dist/vantrel-core.wasm
echo "decode per stroke: $words words, $strokes pen strokes, K = 48, one thread, median of $rounds rounds"
printf '%-28s %16s %22s\n' "" "ms per stroke" "decoder built in (s)"
printf '%-28s %16.3f %22.3f\n' "vantrel-tool batch -j 1" "$native_ms" "$(median < "$data/native_setup")"
printf '%-28s %16.3f %22.3f\n' "package in node $(node --version)" "$wasm_ms" "$(median < "$data/wasm_setup")"
awk -v w="$wasm_ms" -v n="$native_ms" 'BEGIN { printf "ratio wasm / native: %.2f\n", w / n }'
echo "$wasm_file: $(stat -c %s "$wasm_file") bytes, $(gzip -9 -c "$wasm_file" | wc -c) gzipped"
echo "(native setup includes process start and reading the dictionary; the package's the dictionary text to decoder)"
