# fish completion for quorvexcfg: the command words and options, folders after -C; for
# remove the servers and then the users that the accounts file in the current folder (or
# the one -C names) lists, for change the servers, then their ports and then the users, and
# for add the servers; --password-stdin right after add and change, --json after show. The
# names come from `quorvexcfg show`, which never prints a password.

# The listed values of a field (Server, Port, User), of the accounts with the server and the
# port given, if any, in the folders of -C typed. The values reach awk through its
# environment, which takes no backslash for an escape.
function __quorvexcfg_listed --argument-names field server port
    command quorvexcfg (__quorvexcfg_folders) show 2>/dev/null | QUORVEXCFG_FIELD="$field: " QUORVEXCFG_SERVER="$server" \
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

# Each -C and its folder typed before the command word, one a line, ~/ as the shell will
# take it.
function __quorvexcfg_folders
    set -l words (commandline -opc)
    set -e words[1]
    while test (count $words) -ge 2; and test "$words[1]" = -C
        printf '%s\n' -C (string replace -r '^~/' "$HOME/" -- $words[2])
        set -e words[1..2]
    end
end

# The words typed before the one completed from the command word on, one a line: the
# program's name and each -C with its folder left out.
function __quorvexcfg_typed
    set -l words (commandline -opc)
    set -e words[1]
    while test (count $words) -ge 2; and test "$words[1]" = -C
        set -e words[1..2]
    end
    for word in $words
        echo $word
    end
end

# A folder after -C, as cd completes one, in the folder the -C before it lead to.
function __quorvexcfg_directories
    set -l inside
    for word in (__quorvexcfg_folders)
        if set -q skip[1]
            set -e skip
            set -a inside $word
        else
            set -f skip 1
        end
    end
    set -l token (commandline -ct)
    if not set -q inside[1]
        __fish_complete_directories $token
        return
    end
    set -l base (string join / -- $inside)/
    string match -q -- '/*' $base; or set base $PWD/$base
    for folder in (__fish_complete_directories $base$token)
        string replace -- $base '' $folder
    end
end

# Whether the word completed is the folder of a -C.
function __quorvexcfg_wants_folder
    set -l words (__quorvexcfg_typed)
    test (count $words) -eq 1; and test "$words[1]" = -C
end

# The values typed before the one completed, after the command word, one a line;
# --password-stdin is left out where it counts.
function __quorvexcfg_values
    set -l words (__quorvexcfg_typed)
    set -l command $words[1]
    set -e words[1]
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
    set -l words (__quorvexcfg_typed)
    if test (count $argv) -eq 1
        test (count $words) -eq 0
        return
    end
    test (count $words) -ge 1; and contains -- "$words[1]" $argv[2..-1]; or return 1
    test (count (__quorvexcfg_values)) -eq $count
end

# Whether --password-stdin is typed where it counts.
function __quorvexcfg_reads_password
    set -l words (__quorvexcfg_typed)
    test "$words[2]" = --password-stdin
end

complete -c quorvexcfg -f
complete -c quorvexcfg -n '__quorvexcfg_at 0' -a 'add change remove show check'
complete -c quorvexcfg -n '__quorvexcfg_at 0' -s C -d 'work on the list in this folder'
complete -c quorvexcfg -n __quorvexcfg_wants_folder -a '(__quorvexcfg_directories)'
complete -c quorvexcfg -n '__quorvexcfg_at 0 show' -l json -d 'one JSON object a line'
complete -c quorvexcfg -n '__quorvexcfg_at 0' -l help -d 'print the usage text and the forms'
complete -c quorvexcfg -n '__quorvexcfg_at 0' -l version -d 'print the version'
complete -c quorvexcfg -n '__quorvexcfg_at 0 add change; and not __quorvexcfg_reads_password' \
    -l password-stdin -d 'read the password instead'
complete -c quorvexcfg -n '__quorvexcfg_at 0 add change remove' -a '(__quorvexcfg_listed Server)'
complete -c quorvexcfg -n '__quorvexcfg_at 1 remove' -a '(__quorvexcfg_listed User (__quorvexcfg_values)[1])'
complete -c quorvexcfg -n '__quorvexcfg_at 1 change' -a '(__quorvexcfg_listed Port (__quorvexcfg_values)[1])'
complete -c quorvexcfg -n '__quorvexcfg_at 2 change' \
    -a '(__quorvexcfg_listed User (__quorvexcfg_values)[1..2])'
