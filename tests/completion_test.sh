#!/usr/bin/env bash
# The shell completion, in the real shell, on a scratch list: the command words, the listed
# servers and then users for remove, nothing after add's server, nothing without a file,
# and never a password.
#   completion_test.sh SHELL SOURCE_DIR TOOL
# Exits 77 (skipped) when the shell is not installed.
set -euo pipefail
source "$(dirname "$0")/skip.sh"
shell=$1
source_dir=$2
tool=$3
command -v "$shell" >/dev/null || skip "needs $shell"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin" "$scratch/list" "$scratch/empty"
ln -s "$tool" "$scratch/bin/quorvexcfg"
export PATH=$scratch/bin:$PATH

# What the shell offers for a command line typed in the current folder, sorted.
offered() {
  case $shell in
    bash)
      bash --norc --noprofile -c '
        source "$1"
        read -ra COMP_WORDS <<<"$2"
        [[ $2 == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$2 COMP_POINT=${#2}
        _quorvexcfg
        ((${#COMPREPLY[@]} == 0)) || printf "%s\n" "${COMPREPLY[@]}"' \
        _ "$source_dir/completion/quorvexcfg.bash" "$1" ;;
    zsh) zsh -f "$source_dir/tests/zsh_complete.zsh" "$source_dir/completion" "$1" ;;
    fish) fish --no-config -c "source $source_dir/completion/quorvexcfg.fish; complete -C '$1'" ;;
  esac | sort
}

failed=0
expect() {  # command line, the completions expected, one a line
  local got
  got=$(offered "$1")
  if [ "$got" != "$2" ]; then
    printf '%s: for "%s" offered:\n%s\nexpected:\n%s\n' "$shell" "$1" "$got" "$2"
    failed=1
  fi
  if grep -qE 'secret-|hunter2|pw-carol' <<<"$got"; then
    echo "$shell: a password is offered for \"$1\""
    failed=1
  fi
}

cd "$scratch/list"
quorvexcfg add mail.example.org 110 alice secret-alice
quorvexcfg add mail.example.org 995 bob hunter2
quorvexcfg add mail.example.org 143 alice secret-again
quorvexcfg add pop.example.net 110 carol pw-carol
expect "quorvexcfg re" "remove"
expect "quorvexcfg " $'add\nremove\nshow'
expect "quorvexcfg remove " $'mail.example.org\npop.example.net'
expect "quorvexcfg remove p" "pop.example.net"
expect "quorvexcfg remove mail.example.org " $'alice\nbob'
expect "quorvexcfg remove pop.example.net " "carol"
expect "quorvexcfg add " $'mail.example.org\npop.example.net'
expect "quorvexcfg add mail.example.org " ""
expect "quorvexcfg show " ""

cd "$scratch/empty"
expect "quorvexcfg remove " ""
[ -z "$(ls -A)" ] || { echo "$shell: completing created $(ls -A)"; failed=1; }

[ "$failed" = 0 ] && echo "$shell completion: ok"
exit "$failed"
