#!/usr/bin/env bash
# The bash completion of vantrel-tool against the real binary:
#   completion_test.sh COMPLETION_FILE VANTREL_TOOL
set -uo pipefail
source "$1"
tool=$2
failures=0

# The completions offered for the command line `$1` (the cursor at its end),
# one per line, sorted.
completions() {
  read -ra COMP_WORDS <<<"$1"
  [[ $1 == *" " ]] && COMP_WORDS+=("")
  COMP_WORDS[0]=$tool
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _vantrel_tool
  printf '%s\n' "${COMPREPLY[@]}" | sort | sed '/^$/d'
}

# expect LINE WORD...: the completions of LINE are exactly the WORDs.
expect() {
  local line=$1
  shift
  local want got
  want=$(printf '%s\n' "$@" | sort | sed '/^$/d')
  got=$(completions "$line")
  if [[ $got != "$want" ]]; then
    echo "FAIL: '$line' completes to [$(echo $got)], expected [$(echo $want)]"
    failures=$((failures + 1))
  fi
}

# expect_some LINE WORD...: the completions of LINE include every WORD.
expect_some() {
  local line=$1 word got
  shift
  got=$(completions "$line")
  for word in "$@"; do
    if ! grep -qxF -- "$word" <<<"$got"; then
      echo "FAIL: '$line' does not offer $word (offers: $(echo $got))"
      failures=$((failures + 1))
    fi
  done
}

expect_some "vantrel-tool " decode batch eval render fit --help
expect "vantrel-tool de" decode
expect "vantrel-tool decode --to" --top
expect "vantrel-tool decode --input " auto angles points json
expect "vantrel-tool decode --format j" json
expect "vantrel-tool render dict.txt --input p" points
expect "vantrel-tool eval --top " ""              # a number: nothing to offer
expect "vantrel-tool decode dict.txt " ""         # a file: left to bash
expect "vantrel-tool decode --model " ""          # a file: left to bash
expect_some "vantrel-tool batch -" -j --jobs --top --reject --model --y-down --help
expect "vantrel-tool batch --inp" ""              # batch reads JSON Lines only
expect "vantrel-tool fit dict.txt set.jsonl --fo" --folds
expect "vantrel-tool --sigma 2 ev" eval           # the command is the first word naming one

[[ $failures -eq 0 ]] && echo "bash completion: all cases pass"
exit $((failures > 0))
