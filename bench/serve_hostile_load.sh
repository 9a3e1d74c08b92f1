#!/usr/bin/env bash
# vantrel-tool serve under 200 keep-alive connections, then under the same
# load with slow and idle connections mixed in, on a seeded 10,000-word
# dictionary and the real pen strokes of ../shared/data (each asking for
# its top 3 words). Every 200 is checked against batch's line for the same
# stroke, and batch on every core decodes the same strokes before and after
# for the throughput to compare with.
#   bash bench/serve_hostile_load.sh [build directory, default build-bench]
# CONNECTIONS, SECONDS_OF_LOAD, SLOW, IDLE, STROKES (a JSON Lines file of
# strokes with ids) and SERVE_OPTIONS (passed to serve) change the runs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
connections=${CONNECTIONS:-200}
seconds=${SECONDS_OF_LOAD:-30}
slow=${SLOW:-70}
idle=${IDLE:-1000}
# The shared data sit beside the main checkout (../shared), or beside the
# folder of worktrees (../../shared).
shared=$(ls -d ../shared/data ../../shared/data 2>/dev/null | head -n 1 || true)
strokes=${STROKES:-$shared/real-strokes-train.jsonl}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVANTREL_BENCH=ON -DVANTREL_TESTS=OFF > /dev/null
cmake --build "$build" -j 4 --target vantrel-tool tool_batch_data serve_load_client > /dev/null

data=$(mktemp -d)
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$data"
}
trap cleanup EXIT
"$build/bench/tool_batch_data" --words 10000 --strokes 1 --seed 1 \
  --dictionary-out "$data/dict.txt" --strokes-out "$data/unused.jsonl"
# The bodies: each real stroke's id and points, asking for the top 3 words.
/usr/bin/python3 -c '
import json, sys
for line in open(sys.argv[1]):
    s = json.loads(line)
    print(json.dumps({"id": s["id"], "top": 3, "points": s["points"]}, separators=(",", ":")))
' "$strokes" > "$data/bodies.jsonl"
n=$(wc -l < "$data/bodies.jsonl")

batch_rate() {
  local start end
  start=$(date +%s.%N)
  "$build/vantrel-tool" batch -j "$(nproc)" --top 3 "$data/dict.txt" "$data/bodies.jsonl" > "$data/expected.jsonl"
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" -v n="$n" -v when="$1" -v c="$(nproc)" \
    'BEGIN { printf "batch -j %d, %s: %.1f strokes/s (%d strokes in %.2f s, setup included)\n", c, when, n / (e - s), n, e - s }'
}

run() {  # label, slow connections, idle connections
  "$build/vantrel-tool" serve "$data/dict.txt" --port 0 --quiet ${SERVE_OPTIONS:-} > "$data/serve.out" &
  server=$!
  for _ in $(seq 100); do grep -q listening "$data/serve.out" 2>/dev/null && break; sleep 0.1; done
  echo "$1: load average $(cut -d' ' -f1-3 /proc/loadavg)"
  port=$(sed -n 's/^listening on http:\/\/127.0.0.1:\([0-9]*\)\/$/\1/p' "$data/serve.out")
  "$build/bench/serve_load_client" "$port" "$data/bodies.jsonl" "$data/expected.jsonl" "$seconds" "$connections" \
    "$2" "$3" "$server"
  kill -TERM "$server"
  wait "$server"
  server=""
}

ulimit -n 8192 2>/dev/null || true
batch_rate before
run "200 keep-alive connections" 0 0
run "the same with $slow slow and $idle idle connections" "$slow" "$idle"
batch_rate after
