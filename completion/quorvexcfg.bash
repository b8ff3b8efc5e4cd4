# bash completion for quorvexcfg: the command words and options, and for remove the servers
# and then the users that the accounts file in the current folder lists. The names come from
# `quorvexcfg show`, which never prints a password.

# The listed values of "Server", or with a server given, the users listed for it. The
# values reach awk through its environment, which takes no backslash for an escape.
_quorvexcfg_listed() {  # field [server]
  command quorvexcfg show 2>/dev/null |
    QUORVEXCFG_FIELD="$1: " QUORVEXCFG_SERVER=$2 QUORVEXCFG_FILTER=$# awk '
      BEGIN { field = ENVIRON["QUORVEXCFG_FIELD"]; server = ENVIRON["QUORVEXCFG_SERVER"] }
      /^Server: / { listed = substr($0, 9) }
      index($0, field) == 1 && (ENVIRON["QUORVEXCFG_FILTER"] < 2 || listed == server) {
        print substr($0, length(field) + 1)
      }' | sort -u
}

# The words before the cursor as the shell will take them: split at blanks outside quotes,
# with quotes and backslashes gone; the last, empty after a blank, is the one completed.
# bash's own COMP_WORDS splits at ':' and '=' too, and keeps the quotes. Sets
# _quorvexcfg_typed, and _quorvexcfg_raw to the last word as it was typed.
_quorvexcfg_words() {
  local line=${COMP_LINE:0:COMP_POINT} word='' quote='' started='' start=0 c i
  _quorvexcfg_typed=()
  for ((i = 0; i < ${#line}; i++)); do
    c=${line:i:1}
    if [[ -z $started && $c != [[:blank:]] ]]; then
      started=1
      start=$i
    fi
    if [[ $quote == "'" ]]; then
      if [[ $c == "'" ]]; then quote=''; else word+=$c; fi
    elif [[ $quote == '"' ]]; then
      if [[ $c == '"' ]]; then
        quote=''
      elif [[ $c == '\' && ${line:i+1:1} == [\"\\\$\`] ]]; then
        word+=${line:i+1:1}
        ((i++))
      else
        word+=$c
      fi
    elif [[ $c == '\' ]]; then
      word+=${line:i+1:1}
      ((i++))
    elif [[ $c == [\'\"] ]]; then
      quote=$c
    elif [[ $c == [[:blank:]] ]]; then
      [[ -n $started ]] && _quorvexcfg_typed+=("$word")
      word='' started=''
    else
      word+=$c
    fi
  done
  _quorvexcfg_typed+=("$word")
  _quorvexcfg_raw=''
  [[ -n $started ]] && _quorvexcfg_raw=${line:start}
}

_quorvexcfg() {
  local -a _quorvexcfg_typed
  local _quorvexcfg_raw candidates name quoted breaks='' replaced=''
  _quorvexcfg_words
  local current=${_quorvexcfg_typed[-1]}
  COMPREPLY=()
  case ${#_quorvexcfg_typed[@]} in
    2) candidates=$'add\nremove\nshow\n--help\n--version' ;;
    3) [[ ${_quorvexcfg_typed[1]} == add || ${_quorvexcfg_typed[1]} == remove ]] &&
      candidates=$(_quorvexcfg_listed Server) ;;
    4) [[ ${_quorvexcfg_typed[1]} == remove ]] &&
      candidates=$(_quorvexcfg_listed User "${_quorvexcfg_typed[2]}") ;;
  esac
  # bash puts a reply in place of the word's part after its last ':' or '=', where those
  # break words for it; that part of the reply is left out.
  [[ $COMP_WORDBREAKS == *:* ]] && breaks+=':'
  [[ $COMP_WORDBREAKS == *=* ]] && breaks+='='
  [[ -n $breaks ]] && replaced=${_quorvexcfg_raw%"${_quorvexcfg_raw##*[$breaks]}"}
  while IFS= read -r name; do
    [[ -n $name && $name == "$current"* ]] || continue
    quoted=$(printf '%q' "$name")
    [[ $quoted == "$replaced"* ]] && COMPREPLY+=("${quoted#"$replaced"}")
  done <<<"$candidates"
}

complete -F _quorvexcfg quorvexcfg
