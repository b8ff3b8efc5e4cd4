# fish completion for quorvexcfg: the command words and options; for remove the servers and
# then the users that the accounts file in the current folder lists, for change the servers,
# then their ports and then the users, and for add the servers; --password-stdin right after
# add and change. The names come from `quorvexcfg show`, which never prints a password.

# The listed values of a field (Server, Port, User), of the accounts with the server and the
# port given, if any. The values reach awk through its environment, which takes no backslash
# for an escape.
function __quorvexcfg_listed --argument-names field server port
    command quorvexcfg show 2>/dev/null | QUORVEXCFG_FIELD="$field: " QUORVEXCFG_SERVER="$server" \
        QUORVEXCFG_PORT="$port" QUORVEXCFG_FILTER=(count $argv) awk '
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
end

# The values typed before the one completed, after the command word, one a line;
# --password-stdin is left out where it counts.
function __quorvexcfg_values
    set -l words (commandline -opc)
    set -l command $words[2]
    set -e words[1..2]
    if contains -- "$command" add change; and test "$words[1]" = --password-stdin
        set -e words[1]
    end
    for word in $words
        echo $word
    end
end

# Whether the command word is one of those given and count values are typed before the one
# completed; with no command word given, whether none is typed yet.
function __quorvexcfg_at --argument-names count
    set -l words (commandline -opc)
    if test (count $argv) -eq 1
        test (count $words) -eq 1
        return
    end
    test (count $words) -ge 2; and contains -- "$words[2]" $argv[2..-1]; or return 1
    test (count (__quorvexcfg_values)) -eq $count
end

# Whether --password-stdin is typed where it counts.
function __quorvexcfg_reads_password
    set -l words (commandline -opc)
    test "$words[3]" = --password-stdin
end

complete -c quorvexcfg -f
complete -c quorvexcfg -n '__quorvexcfg_at 0' -a 'add change remove show'
complete -c quorvexcfg -n '__quorvexcfg_at 0' -l help -d 'print the usage text and the forms'
complete -c quorvexcfg -n '__quorvexcfg_at 0' -l version -d 'print the version'
complete -c quorvexcfg -n '__quorvexcfg_at 0 add change; and not __quorvexcfg_reads_password' \
    -l password-stdin -d 'read the password instead'
complete -c quorvexcfg -n '__quorvexcfg_at 0 add change remove' -a '(__quorvexcfg_listed Server)'
complete -c quorvexcfg -n '__quorvexcfg_at 1 remove' -a '(__quorvexcfg_listed User (__quorvexcfg_values)[1])'
complete -c quorvexcfg -n '__quorvexcfg_at 1 change' -a '(__quorvexcfg_listed Port (__quorvexcfg_values)[1])'
complete -c quorvexcfg -n '__quorvexcfg_at 2 change' \
    -a '(__quorvexcfg_listed User (__quorvexcfg_values)[1..2])'
