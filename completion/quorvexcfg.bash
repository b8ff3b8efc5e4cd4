# bash completion for quorvexcfg: the command words and options; for remove the servers and
# then the users that the accounts file in the current folder lists, for change the servers,
# then their ports and then the users, and for add the servers; --password-stdin right after
# add and change. The names come from `quorvexcfg show`, which never prints a password.

# The listed values of a field (Server, Port, User), of the accounts with the server and the
# port given, if any. The values reach awk through its environment, which takes no backslash
# for an escape.
_quorvexcfg_listed() {  # field [server [port]]
  command quorvexcfg show 2>/dev/null |
    QUORVEXCFG_FIELD="$1: " QUORVEXCFG_SERVER=$2 QUORVEXCFG_PORT=$3 QUORVEXCFG_FILTER=$# awk '
      BEGIN {
        field = ENVIRON["QUORVEXCFG_FIELD"]; filters = ENVIRON["QUORVEXCFG_FILTER"]
        server = ENVIRON["QUORVEXCFG_SERVER"]; port = ENVIRON["QUORVEXCFG_PORT"]
      }
      /^Server: / { listed = substr($0, 9) }
      /^Port: / { listed_port = substr($0, 7) }
      index($0, field) == 1 && (filters < 2 || listed == server) &&
          (filters < 3 || listed_port == port) {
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
  # The values typed before the one completed, --password-stdin left out where it counts.
  local command=${_quorvexcfg_typed[1]} option=''
  local -a values=("${_quorvexcfg_typed[@]:2:${#_quorvexcfg_typed[@]}-3}")
  if [[ ($command == add || $command == change) && ${values[0]} == --password-stdin ]]; then
    option=1
    values=("${values[@]:1}")
  fi
  if ((${#_quorvexcfg_typed[@]} == 2)); then
    candidates=$'add\nchange\nremove\nshow\n--help\n--version'
  else
    case $command:${#values[@]} in
      add:0 | change:0)
        candidates=$(_quorvexcfg_listed Server)
        [[ -n $option ]] || candidates+=$'\n--password-stdin' ;;
      remove:0) candidates=$(_quorvexcfg_listed Server) ;;
      remove:1) candidates=$(_quorvexcfg_listed User "${values[0]}") ;;
      change:1) candidates=$(_quorvexcfg_listed Port "${values[0]}") ;;
      change:2) candidates=$(_quorvexcfg_listed User "${values[0]}" "${values[1]}") ;;
    esac
  fi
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
