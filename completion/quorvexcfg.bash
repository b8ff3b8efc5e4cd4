# bash completion for quorvexcfg: the command words, and for remove the servers and then
# the users that the accounts file in the current folder lists. The names come from
# `quorvexcfg show`, which never prints a password.

_quorvexcfg_listed() {  # field [server]: the listed values of "Server" or of "User"
  command quorvexcfg show 2>/dev/null |
    awk -v field="$1" -v server="$2" '
      /^Server: / { listed = substr($0, 9) }
      index($0, field ": ") == 1 && (server == "" || listed == server) {
        print substr($0, length(field) + 3)
      }' | sort -u
}

# A word as typed, without the quotes and backslashes that bash keeps in COMP_WORDS.
_quorvexcfg_dequote() {
  local word=$1
  if [[ $word == \'*\' ]]; then
    printf '%s' "${word:1:${#word}-2}"
    return
  fi
  [[ $word == \"*\" ]] && word=${word:1:${#word}-2}
  printf '%s' "${word//\\/}"
}

_quorvexcfg() {
  local current=${COMP_WORDS[COMP_CWORD]} name candidates
  COMPREPLY=()
  case $COMP_CWORD in
    1) candidates=$'add\nremove\nshow' ;;
    2) [[ ${COMP_WORDS[1]} == add || ${COMP_WORDS[1]} == remove ]] &&
      candidates=$(_quorvexcfg_listed Server) ;;
    3) [[ ${COMP_WORDS[1]} == remove ]] &&
      candidates=$(_quorvexcfg_listed User "$(_quorvexcfg_dequote "${COMP_WORDS[2]}")") ;;
  esac
  while IFS= read -r name; do
    [[ -n $name && $name == "$current"* ]] && COMPREPLY+=("$(printf '%q' "$name")")
  done <<<"$candidates"
}

complete -F _quorvexcfg quorvexcfg
