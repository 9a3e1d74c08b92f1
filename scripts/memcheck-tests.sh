#!/usr/bin/env bash
# Runs every test binary of a build under valgrind memcheck, the vantrel
# processes they start included (system programs under /usr are not ours
# and are left unchecked), all at once. Fails on any memory error or
# definite or indirect leak.
#   scripts/memcheck-tests.sh [BUILD]   (a normal build, not a sanitizer one)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
mkdir -p "$build/memcheck"
names=()
pids=()
for t in $(find "$build" -name 'vantrel_*_tests' -type f -executable | sort); do
  [ -x "$t" ] && [ -f "$t" ] || continue
  name=$(basename "$t")
  valgrind -q --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect \
    --errors-for-leak-kinds=definite,indirect --trace-children=yes --trace-children-skip='/usr/*' \
    "$t" >"$build/memcheck/$name.log" 2>&1 &
  names+=("$name")
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "${names[$i]}: clean"
  else
    echo "${names[$i]}: FAILED, see $build/memcheck/${names[$i]}.log"
    tail -n 40 "$build/memcheck/${names[$i]}.log"
    status=1
  fi
done
exit $status
