#!/bin/sh
# Runs a Windows program under Wine with nothing of Wine's own on the terminal: no debug
# output, and on first use a prefix made quietly, with no offer to install Mono or Gecko.
export WINEDEBUG=-all
if [ ! -d "${WINEPREFIX:-$HOME/.wine}" ]; then
  WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init >/dev/null 2>&1
fi
exec wine "$@"
