# bash completion for vantrel-tool.
#
# The subcommands, their options and the choices an option takes are read
# from the program's own --help at each completion, so the completion follows
# the program as its commands and options change. Arguments that are files
# get bash's file name completion; numbers get nothing.

# The subcommands listed by `vantrel-tool --help`.
_vantrel_tool_commands() {
  "$1" --help 2>/dev/null | sed -n '/^Subcommands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p'
}

# The option lines of `vantrel-tool COMMAND --help`: "  -j,--jobs INT ...".
_vantrel_tool_option_lines() {
  "$1" "$2" --help 2>/dev/null | grep -E '^ +-'
}

_vantrel_tool() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local program=${COMP_WORDS[0]} command="" commands i
  COMPREPLY=()
  commands=$(_vantrel_tool_commands "$program")
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ $'\n'$commands$'\n' == *$'\n'${COMP_WORDS[i]}$'\n'* ]]; then
      command=${COMP_WORDS[i]}
      break
    fi
  done
  if [[ -z $command ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$commands --help --version" -- "$cur")
    return
  fi

  local lines line names value
  lines=$(_vantrel_tool_option_lines "$program" "$command")
  # The option before the cursor: offer its choices, a file, or nothing.
  if [[ $prev == -* ]]; then
    while IFS= read -r line; do
      read -r names value _ <<<"$line"
      [[ ,$names, == *,$prev,* ]] || continue
      if [[ $value =~ \{([^}]*)\} ]]; then
        mapfile -t COMPREPLY < <(compgen -W "${BASH_REMATCH[1]//,/ }" -- "$cur")
        return
      elif [[ $value == TEXT* ]]; then
        compopt -o default 2>/dev/null
        return
      elif [[ $value =~ ^[A-Z] ]]; then
        return
      fi
      break
    done <<<"$lines"
  fi
  if [[ $cur == -* ]]; then
    local options
    options=$(sed -E 's/^ +([^ ]+).*/\1/' <<<"$lines" | tr ',' ' ')
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return
  fi
  compopt -o default 2>/dev/null
}

complete -F _vantrel_tool vantrel-tool
