# bash completion for quorvexcfg: the command words and options, folders after -C; for
# remove the servers and then the users that the accounts file in the current folder (or
# the one -C names) lists, for change the servers, then their ports and then the users, and
# for add the servers; --password-stdin right after add and change, --json after show. The
# names come from `quorvexcfg show`, which never prints a password.

# The listed values of a field (Server, Port, User), of the accounts with the server and the
# port given, if any, in the folders of -C typed (_quorvexcfg_folders). The values reach awk
# through its environment, which takes no backslash for an escape.
_quorvexcfg_listed() {  # field [server [port]]
  command quorvexcfg "${_quorvexcfg_folders[@]}" show 2>/dev/null |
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
  local -a _quorvexcfg_typed _quorvexcfg_folders=()
  local _quorvexcfg_raw candidates name quoted breaks='' replaced='' folder i
  _quorvexcfg_words
  local current=${_quorvexcfg_typed[-1]}
  COMPREPLY=()
  # Each -C and its folder before the command word, ~/ as the shell will take it.
  local first=1
  while [[ ${_quorvexcfg_typed[first]} == -C ]] && ((first + 2 < ${#_quorvexcfg_typed[@]})); do
    folder=${_quorvexcfg_typed[first + 1]}
    [[ $folder == "~/"* ]] && folder=$HOME/${folder#"~/"}
    _quorvexcfg_folders+=(-C "$folder")
    ((first += 2))
  done
  if [[ ${_quorvexcfg_typed[first]} == -C ]] && ((first + 2 == ${#_quorvexcfg_typed[@]})); then
    # A folder, as cd completes one, in the folder the -C before it lead to: bash quotes it
    # and gives it its slash.
    compopt -o filenames -o nospace 2>/dev/null
    while IFS= read -r name; do
      [[ -n $name ]] && COMPREPLY+=("$name")
    done < <(
      for ((i = 1; i < ${#_quorvexcfg_folders[@]}; i += 2)); do
        CDPATH='' cd -- "${_quorvexcfg_folders[i]}" 2>/dev/null || exit
      done
      compgen -d -- "$current"
    )
    return
  fi
  # The values typed before the one completed, --password-stdin left out where it counts.
  local command=${_quorvexcfg_typed[first]} option=''
  local -a values=("${_quorvexcfg_typed[@]:first+1:${#_quorvexcfg_typed[@]}-first-2}")
  if [[ ($command == add || $command == change) && ${values[0]} == --password-stdin ]]; then
    option=1
    values=("${values[@]:1}")
  fi
  if ((${#_quorvexcfg_typed[@]} == first + 1)); then
    candidates=$'add\nchange\nremove\nshow\ncheck\n-C\n--help\n--version'
  else
    case $command:${#values[@]} in
      show:0) candidates=--json ;;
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
