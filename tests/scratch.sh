# Sourced by the shell checks: $scratch, a new folder of the check's own under TMPDIR that
# is removed when the check ends, and a HOME in it for everything the check starts, so that
# no shell, Wine or other program writes to the developer's own files (bash trims the
# history file when an interactive shell exits; fish makes its folders on first start).
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch/home
mkdir "$HOME"
# Each of these would name a place in the developer's own HOME instead.
unset HISTFILE ZDOTDIR XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME
