#!/usr/bin/env bash
# The shell completion, in the real shell, on scratch lists: the command words and options,
# the listed servers and then users for remove, servers, their ports and then users for
# change, nothing after add's server, --password-stdin right after add and change, --json
# after show, folders after -C (each in the one before) and then the names of that folder's
# list, nothing (not even an empty candidate) where there is no list, never a password, and
# servers whose names a shell splits or quotes: "host:993", "a=b", "my server", "it's",
# "dom\tab".
#   completion_test.sh SHELL SOURCE_DIR TOOL
# Exits 77 (skipped) when the shell is not installed; bash is driven through zsh's pty.
set -euo pipefail
source "$(dirname "$0")/skip.sh"
shell=$1
source_dir=$2
tool=$3
command -v "$shell" >/dev/null || skip "needs $shell"
command -v zsh >/dev/null || skip "needs zsh, which drives the interactive shells"

source "$(dirname "$0")/scratch.sh"
mkdir "$scratch/bin" "$scratch/list" "$scratch/names" "$scratch/empty" "$scratch/folder" \
  "$scratch/fifo" "$scratch/folder/accounts" "$scratch/records"
mkfifo "$scratch/fifo/accounts"
ln -s "$tool" "$scratch/bin/quorvexcfg"
export PATH=$scratch/bin:$PATH

# bash: each line typed into an interactive bash, then tab and return; sets offered to
# what the completion offered for the last line, and ran to the words bash then ran.
in_bash() {
  rm -f "$scratch/records"/*
  zsh -f "$source_dir/tests/bash_complete.zsh" "$source_dir/completion/quorvexcfg.bash" \
    "$scratch/records" "$@"
  local last=$(($# - 1))
  offered=$(sort "$scratch/records/offered.$last" 2>/dev/null || true)
  ran=$(cat "$scratch/records/ran.$last" 2>/dev/null || true)
}

# What the shell offers for a command line typed in the current folder, as <name> on a
# line each, sorted.
offered() {
  case $shell in
    bash)
      in_bash "$1"
      printf '%s' "$offered" ;;
    zsh) zsh -f "$source_dir/tests/zsh_complete.zsh" "$source_dir/completion" "$1" | sort ;;
    fish)
      fish --no-config -c 'source $argv[1]; complete -C $argv[2]' \
        "$source_dir/completion/quorvexcfg.fish" "$1" | cut -f1 | sed 's/.*/<&>/' | sort ;;
  esac
}

failed=0
fail() {
  printf '%s: %s\n' "$shell" "$1"
  failed=1
}
expect() {  # command line, the names expected, one a line
  local got want=''
  got=$(offered "$1")
  [ -z "$2" ] || want=$(sed 's/.*/<&>/' <<<"$2" | sort)
  [ "$got" = "$want" ] || fail "for \"$1\" offered:"$'\n'"$got"$'\n'"expected:"$'\n'"$want"
  if grep -qE 'secret-|hunter2|pw-carol' <<<"$got"; then fail "a password is offered for \"$1\""; fi
}

cd "$scratch/list"
quorvexcfg add mail.example.org 110 alice secret-alice
quorvexcfg add mail.example.org 995 bob hunter2
quorvexcfg add mail.example.org 143 alice secret-again
quorvexcfg add pop.example.net 110 carol pw-carol
expect "quorvexcfg re" "remove"
# fish offers the options once a word begins with a dash.
if [ "$shell" = fish ]; then
  words=$'add\nchange\nremove\nshow\ncheck'
  expect "quorvexcfg " "$words"
  for command in add change; do
    expect "quorvexcfg $command " $'mail.example.org\npop.example.net'
  done
  expect "quorvexcfg show " ""
  expect "quorvexcfg show -" "--json"
  expect "quorvexcfg -" $'-C\n--help\n--version'
else
  words=$'add\nchange\nremove\nshow\ncheck\n-C\n--help\n--version'
  expect "quorvexcfg " "$words"
  for command in add change; do
    expect "quorvexcfg $command " $'mail.example.org\npop.example.net\n--password-stdin'
  done
  expect "quorvexcfg show " "--json"
fi
expect "quorvexcfg ch" $'change\ncheck'
expect "quorvexcfg show --json " ""
expect "quorvexcfg show x " ""
expect "quorvexcfg check " ""
expect "quorvexcfg --" $'--help\n--version'
expect "quorvexcfg --v" "--version"
expect "quorvexcfg remove " $'mail.example.org\npop.example.net'
expect "quorvexcfg remove p" "pop.example.net"
expect "quorvexcfg remove mail.example.org " $'alice\nbob'
expect "quorvexcfg remove pop.example.net " "carol"
expect "quorvexcfg add mail.example.org " ""
for command in add change; do
  expect "quorvexcfg $command --" "--password-stdin"
  expect "quorvexcfg $command --password-stdin " $'mail.example.org\npop.example.net'
  expect "quorvexcfg $command --password-stdin --" ""
done
expect "quorvexcfg add --password-stdin mail.example.org " ""
expect "quorvexcfg remove --" ""
expect "quorvexcfg change mail.example.org " $'110\n143\n995'
expect "quorvexcfg change mail.example.org 9" "995"
expect "quorvexcfg change mail.example.org 110 " "alice"
expect "quorvexcfg change mail.example.org 995 " "bob"
expect "quorvexcfg change --password-stdin mail.example.org 143 " "alice"
expect "quorvexcfg change pop.example.net 995 " ""
expect "quorvexcfg change mail.example.org 110 alice " ""

# -C: the folders, each in the one before, then the command words and the names of that
# folder's list, its name unquoted as the shell will take it.
mkdir -p "$scratch/top/mail dir" "$scratch/top/sub/deep"
(cd "$scratch/top/mail dir" && quorvexcfg add spaced.example 110 dora pw-dora)
cd "$scratch/top"
case $shell in
  bash) expect "quorvexcfg -C " $'mail dir\nsub' ;;
  zsh) expect "quorvexcfg -C " $'mail\\ dir\nsub' ;;
  fish) expect "quorvexcfg -C " $'mail dir/\nsub/' ;;
esac
if [ "$shell" = fish ]; then expect "quorvexcfg -C sub -C " "deep/"; else expect "quorvexcfg -C sub -C " "deep"; fi
expect "quorvexcfg -C sub -C deep -C " ""
expect "quorvexcfg -C ../list " "$words"
expect "quorvexcfg -C ../list remove " $'mail.example.org\npop.example.net'
expect "quorvexcfg -C ../list remove mail.example.org " $'alice\nbob'
expect "quorvexcfg -C ../list change mail.example.org " $'110\n143\n995'
expect "quorvexcfg -C ../list change mail.example.org 995 " "bob"
expect "quorvexcfg -C sub -C ../../list remove pop.example.net " "carol"
expect "quorvexcfg -C 'mail dir' remove " "spaced.example"
expect "quorvexcfg -C mail\\ dir remove spaced.example " "dora"
expect "quorvexcfg -C sub remove " ""
expect "quorvexcfg -C nowhere remove " ""
if [ "$shell" = bash ]; then
  in_bash "quorvexcfg -C mai"
  [ "$ran" = "<-C>"$'\n'"<mail dir/>" ] || fail "\"-C mai\" completed to:"$'\n'"$ran"
fi

# Each name, typed from a prefix and completed, and then its user: as the shell quotes it.
cd "$scratch/names"
names=("host:993" "a=b" "my server" "it's" 'dom\tab')
prefixes=("host:" "a=" "my" "it" "dom")
typed=("host:993" "a=b" 'my\ server' "it\\'s" 'dom\\tab')
for i in "${!names[@]}"; do quorvexcfg add "${names[i]}" 110 "user$i" pw; done
for i in "${!names[@]}"; do
  if [ "$shell" = bash ]; then
    # What bash puts in place, run as the command line it makes.
    in_bash "quorvexcfg remove ${prefixes[i]}"
    [ "$ran" = "<remove>"$'\n'"<${names[i]}>" ] ||
      fail "\"remove ${prefixes[i]}\" completed to:"$'\n'"$ran"
    in_bash "quorvexcfg remove ${typed[i]} "
    [ "$ran" = "<remove>"$'\n'"<${names[i]}>"$'\n'"<user$i>" ] ||
      fail "\"remove ${typed[i]} \" completed to:"$'\n'"$ran"
    in_bash "quorvexcfg change ${typed[i]} 110 "
    [ "$ran" = "<change>"$'\n'"<${names[i]}>"$'\n'"<110>"$'\n'"<user$i>" ] ||
      fail "\"change ${typed[i]} 110 \" completed to:"$'\n'"$ran"
  else
    # zsh reports a match as it puts it in place, quoted; fish as it is.
    if [ "$shell" = zsh ]; then match=${typed[i]}; else match=${names[i]}; fi
    expect "quorvexcfg remove ${prefixes[i]}" "$match"
    expect "quorvexcfg remove ${typed[i]} " "user$i"
    expect "quorvexcfg change ${typed[i]} " "110"
    expect "quorvexcfg change ${typed[i]} 110 " "user$i"
  fi
done

# Where there is no list to take names from, nothing is offered, not an empty name.
for folder in empty folder fifo; do
  cd "$scratch/$folder"
  expect "quorvexcfg remove " ""
  expect "quorvexcfg remove host " ""
  expect "quorvexcfg change host " ""
  expect "quorvexcfg change host 110 " ""
done
cd "$scratch/empty"
[ -z "$(ls -A)" ] || fail "completing created $(ls -A)"

[ "$failed" = 0 ] && echo "$shell completion: ok"
exit "$failed"
