#!/usr/bin/env zsh
# bash_complete.zsh COMPLETION RECORDS LINE...: types each LINE into an interactive bash on
# a pseudo-terminal, then tab and return, as a user would, so that bash splits the words,
# sets the line and the break characters, and puts the completion in place itself. What
# the completion offered for line N goes to RECORDS/offered.N, and the words of the command
# that bash then ran to RECORDS/ran.N, each as <word> on a line of its own.
zmodload zsh/zpty
completion=$1 records=$2
shift 2
zpty shell bash --norc --noprofile -i
zpty -w shell "PS1=''; source ${(q)completion}; n=0; records=${(q)records}"
zpty -w shell '_recorded() { local r; _quorvexcfg "$@"; for r in "${COMPREPLY[@]}"; do printf "<%s>\n" "$r"; done >"$records/offered.$n"; }'
zpty -w shell 'complete -F _recorded quorvexcfg'
# The command that the completed line runs: a function, where the completion itself runs
# the real tool (`command quorvexcfg`).
zpty -w shell 'quorvexcfg() { local w; for w in "$@"; do printf "<%s>\n" "$w"; done >"$records/ran.$n"; n=$((n + 1)); }'
for line in "$@"; do
  zpty -w -n shell "$line"$'\t\n'
done
zpty -w shell 'exit'
while zpty -r shell output; do :; done
exit 0
