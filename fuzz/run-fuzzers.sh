#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one for SECONDS
# (default 60), all at once, starting from its seed corpus in
# fuzz/corpus/<target>/. The corpora are copied first, so the repository's stay as they are; what a run finds is
# left in BUILD/findings. Exits non-zero when any target finds a crash, a
# leak, a timeout or undefined behaviour.
#   fuzz/run-fuzzers.sh [SECONDS] [BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${2:-build-fuzz}
targets=(fuzz_dictionary_reader fuzz_observation_reader fuzz_run fuzz_points_reader fuzz_jsonl_reader
         fuzz_model_file fuzz_batch fuzz_service_request fuzz_front_door
         fuzz_character_input)

CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_FUZZ=ON -DVANTREL_TESTS=OFF
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

mkdir -p "$build/findings"
pids=()
for t in "${targets[@]}"; do
  rm -rf "$build/corpus/$t"
  mkdir -p "$build/corpus/$t"
  cp fuzz/corpus/"$t"/* "$build/corpus/$t/"
  # Long words make the whole run slow (the relation's search grows with
  # the cube of the word length), so its inputs are kept shorter.
  max_len=4096
  [ "$t" = fuzz_run ] && max_len=512
  binary=$(find "$build" -name "$t" -type f -executable | head -n 1)
  "$binary" -max_total_time="$seconds" -timeout=30 -max_len="$max_len" \
    -artifact_prefix="$build/findings/$t-" "$build/corpus/$t" >"$build/findings/$t.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  if wait "${pids[$i]}"; then
    echo "${targets[$i]}: $(grep -E '^#[0-9]+.*DONE' "$build/findings/${targets[$i]}.log" | tail -n 1)"
  else
    echo "${targets[$i]}: FOUND A FAULT, see $build/findings/${targets[$i]}.log"
    tail -n 40 "$build/findings/${targets[$i]}.log"
    status=1
  fi
done
exit $status
