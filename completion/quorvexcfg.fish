# fish completion for quorvexcfg: the command words and options, and for remove the servers
# and then the users that the accounts file in the current folder lists. The names come from
# `quorvexcfg show`, which never prints a password.

# The listed values of "Server", or with a server given, the users listed for it. The
# values reach awk through its environment, which takes no backslash for an escape.
function __quorvexcfg_listed --argument-names field server
    command quorvexcfg show 2>/dev/null | QUORVEXCFG_FIELD="$field: " QUORVEXCFG_SERVER="$server" \
        QUORVEXCFG_FILTER=(count $argv) awk '
      BEGIN { field = ENVIRON["QUORVEXCFG_FIELD"]; server = ENVIRON["QUORVEXCFG_SERVER"] }
      /^Server: / { listed = substr($0, 9) }
      index($0, field) == 1 && (ENVIRON["QUORVEXCFG_FILTER"] < 2 || listed == server) {
        print substr($0, length(field) + 1)
      }' | sort -u
end

# The words typed so far after the program's name, the one being completed left out.
function __quorvexcfg_words_are --argument-names count command
    set -l words (commandline -opc)
    test (count $words) -eq (math $count + 1); and begin
        test -z "$command"; or test "$words[2]" = "$command"
    end
end

complete -c quorvexcfg -f
complete -c quorvexcfg -n '__quorvexcfg_words_are 0' -a 'add remove show'
complete -c quorvexcfg -n '__quorvexcfg_words_are 0' -l help -d 'print the usage text'
complete -c quorvexcfg -n '__quorvexcfg_words_are 0' -l version -d 'print the version'
complete -c quorvexcfg -n '__quorvexcfg_words_are 1 add' -a '(__quorvexcfg_listed Server)'
complete -c quorvexcfg -n '__quorvexcfg_words_are 1 remove' -a '(__quorvexcfg_listed Server)'
complete -c quorvexcfg -n '__quorvexcfg_words_are 2 remove' \
    -a '(__quorvexcfg_listed User (commandline -opc)[3])'
