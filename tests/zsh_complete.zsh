#!/usr/bin/env zsh
# zsh_complete.zsh FUNCTIONS_DIR LINE: prints, as <match> on a line each, what zsh's
# completion system adds for LINE, typed into an interactive zsh on a pseudo-terminal and
# completed with tab. An empty match shows as <>.
zmodload zsh/zpty
zpty shell zsh -f -i
zpty -w shell "PS1=''; fpath=(${(q)1} \$fpath); autoload -Uz compinit; compinit -u -D"
# Each match is printed instead of being shown; the shell ends once completion is done.
zpty -w shell 'compadd() { local -a found; builtin compadd -A found "$@"; print -rl -- "" "${found[@]/#/match: }" }'
zpty -w shell 'compprefuncs=(); comppostfuncs=(exit)'
zpty -w -n shell "$2"$'\t'
while zpty -r shell line; do
  line=${line%$'\n'}
  line=${line%$'\r'}
  [[ $line == match:\ * ]] && print -r -- "<${line#match: }>"
done
exit 0
