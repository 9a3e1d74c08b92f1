#!/usr/bin/env bash
# Load on `vantrel-tool serve` over loopback with wrk: a seeded 10,000-word
# dictionary, 10,000 synthetic pen strokes resampled to K = 48 points, 200
# connections for 30 s against POST /v1/decode, every tenth body cut short.
# Every answer is checked (400 for a cut body, batch's line for a whole
# one) and `batch` on all cores runs on the same strokes for comparison.
#   bash bench/serve_load.sh [build directory, default build-bench]
# WORDS, STROKES, CONNECTIONS, SECONDS_OF_LOAD, DECODERS (serve's --decoders) and THREADS
# (wrk's) change the sizes. serve's queue holds every connection, so that
# no request is shed: this run checks answers, bench/serve_hostile_load.sh
# measures shedding.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
words=${WORDS:-10000}
strokes=${STROKES:-10000}
connections=${CONNECTIONS:-200}
seconds=${SECONDS_OF_LOAD:-30}
wrk_threads=${THREADS:-4}
decoders=${DECODERS:-$(nproc)}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVANTREL_BENCH=ON -DVANTREL_TESTS=OFF > /dev/null
cmake --build "$build" -j 6 --target vantrel-tool tool_batch_data > /dev/null

data=$(mktemp -d)
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$data"
}
trap cleanup EXIT
"$build/bench/tool_batch_data" --words "$words" --strokes "$strokes" --seed 1 \
  --dictionary-out "$data/dict.txt" --strokes-out "$data/strokes.jsonl"
# The request bodies: each stroke, asking for the top 3 words.
sed 's/^{/{"top":3,/' "$data/strokes.jsonl" > "$data/bodies.jsonl"

# Strokes per second of batch on all cores, setup (reading the dictionary,
# building the decoder: timed on one stroke) left out. Run before and after
# the load, since the machine may be shared.
batch_rate() {
  local start end setup_start setup_end
  start=$(date +%s.%N)
  "$build/vantrel-tool" batch -j "$(nproc)" --top 3 "$data/dict.txt" "$data/bodies.jsonl" > "$data/expected.jsonl"
  end=$(date +%s.%N)
  setup_start=$(date +%s.%N)
  "$build/vantrel-tool" batch -j 1 "$data/dict.txt" "$data/one.jsonl" > /dev/null
  setup_end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" -v s0="$setup_start" -v e0="$setup_end" -v n="$strokes" -v c="$(nproc)" -v when="$1" \
    'BEGIN { printf "batch -j %d, %s: %.1f strokes/s after setup (%.2f s for %d strokes, setup %.2f s)\n",
             c, when, n / ((e - s) - (e0 - s0)), e - s, n, e0 - s0 }'
}
head -n 1 "$data/bodies.jsonl" > "$data/one.jsonl"
batch_rate before

"$build/vantrel-tool" serve "$data/dict.txt" --port 0 --quiet --decoders "$decoders" --queue "$connections" \
  > "$data/serve.out" &
server=$!
for _ in $(seq 100); do grep -q listening "$data/serve.out" 2>/dev/null && break; sleep 0.1; done
url=$(sed -n 's/^listening on //p' "$data/serve.out")
echo "serve: $url, $connections connections, --decoders $decoders, $seconds s, wrk threads $wrk_threads"
BODIES="$data/bodies.jsonl" EXPECTED="$data/expected.jsonl" \
  wrk -t "$wrk_threads" -c "$connections" -d "${seconds}s" --timeout 10s -s bench/serve_load.lua "${url}v1/decode" \
  | tee "$data/wrk.out"
kill -TERM "$server"
wait "$server"
server=""
batch_rate after
grep -q "^RESULT .* wrong=0 errors=0$" "$data/wrk.out"
