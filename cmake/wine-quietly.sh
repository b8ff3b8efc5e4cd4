#!/bin/sh
# Runs a Windows program under Wine with nothing of Wine's own on the terminal: no debug
# output, and on first use a prefix made quietly, with no offer to install Mono or Gecko.
#   wine-quietly.sh PREFIX PROGRAM [ARGUMENT...]
# The prefix is a folder of the build's own, so that building and testing never touch the
# user's Wine (~/.wine), nor, with Wine's menu builder off, their desktop's menus. Wine
# also gets a HOME inside the prefix: the prefix links Windows' Desktop and Documents to
# HOME, which must not lead a test's Windows program into the user's own files.
export WINEPREFIX="$1"
export HOME="$WINEPREFIX/home"
shift
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d"
# Wine 8 needs a fixed address for the data it shares with each process; with the address
# space laid out at random it now and then finds that taken and fails to start ("failed to
# map the shared user data", about one start in 1,800 here), so it runs without that
# (setarch -R).
# Tests start many runs at once: the prefix is made by one of them, under a lock, and counts
# as made only once wineboot is done, so that no run starts Wine in a half-made one.
made="$WINEPREFIX/.made-by-wine-quietly"
if [ ! -f "$made" ]; then
  mkdir -p "$HOME"
  (
    flock 9
    if [ ! -f "$made" ]; then
      WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" \
        setarch "$(uname -m)" -R wineboot --init >/dev/null 2>&1
      wineserver --wait
      touch "$made"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
exec setarch "$(uname -m)" -R wine "$@"
