#!/usr/bin/env bash
# Runs a command (a whole test suite) with HOME a sentinel folder laid out like a
# developer's, and fails when the command changed anything in it: a name, a kind, the bits,
# the owner, a size, a time of change, a byte.
#   home_untouched.sh [--passed TEST]... COMMAND [ARGUMENT...]
# The command also gets HISTFILE and the XDG_*_HOME settings pointing into the sentinel, as
# a developer may have them, so that a test which gives what it starts a HOME of its own
# but leaves those set is caught too.
# So that it cannot pass by looking at nothing, it first shows on a copy of the sentinel
# that the comparison sees what the tests must not do (an interactive bash trims the
# history file when it exits, fish makes its folders), and with --passed it fails unless
# the command's output says that each TEST named passed, as ctest reports it, rather than
# skipped: name the tests that start shells, the ones that would write under HOME.
set -euo pipefail
passed=()
while [ "${1:-}" = --passed ]; do
  passed+=("$2")
  shift 2
done
[ $# -gt 0 ] || { echo "usage: home_untouched.sh [--passed TEST]... COMMAND [ARGUMENT...]" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sentinel=$work/home
mkdir -m 0700 "$sentinel" "$sentinel/.config" "$sentinel/.local" "$sentinel/.local/share"
seq -f 'echo history line %g' 3000 >"$sentinel/.bash_history"
printf 'kept = yes\n' >"$sentinel/.config/settings"
printf 'data\n' >"$sentinel/.local/share/data"
# Times long past, so that a file written again with the same bytes still shows.
find "$sentinel" -exec touch -h -d '2001-02-03 04:05:06' {} +

# Every entry with its kind, bits, owner, group, size and times of change, then every
# file's bytes as a checksum.
state() {  # folder
  (cd "$1" && find . -printf '%p %y %m %U %G %s %T@ %C@\n' | LC_ALL=C sort &&
    find . -type f -exec sha256sum {} + | LC_ALL=C sort)
}
# The command, with HOME and the settings that name places in it set to the folder.
with_home() {  # folder, command...
  local home=$1
  shift
  env HOME="$home" HISTFILE="$home/.bash_history" XDG_CONFIG_HOME="$home/.config" \
    XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
    XDG_STATE_HOME="$home/.local/state" ZDOTDIR="$home" "$@"
}

# The comparison sees a shell that writes under HOME: on a copy, bash (and fish) must change it.
cp -a "$sentinel" "$work/copy"
before=$(state "$work/copy")
with_home "$work/copy" bash --norc --noprofile -i </dev/null >/dev/null 2>&1
if command -v fish >/dev/null; then with_home "$work/copy" fish --no-config -c true; fi
if [ "$(state "$work/copy")" = "$before" ]; then
  echo "home_untouched.sh: an interactive bash left the copy as it was; this check would see nothing"
  exit 1
fi

before=$(state "$sentinel")
status=0
with_home "$sentinel" "$@" 2>&1 | tee "$work/log" || status=$?
after=$(state "$sentinel")

failed=0
for test in "${passed[@]}"; do
  if ! grep -E "Test +#[0-9]+: $test \.* +Passed" "$work/log" >/dev/null; then
    echo "home_untouched.sh: $test did not pass, so the run did not show that it leaves HOME alone"
    failed=1
  fi
done
if [ "$after" != "$before" ]; then
  echo "home_untouched.sh: the run changed its HOME (< before, > after):"
  diff <(echo "$before") <(echo "$after") || true
  failed=1
else
  echo "home_untouched.sh: HOME is byte for byte as it was"
fi
[ "$status" = 0 ] || exit "$status"
exit "$failed"
