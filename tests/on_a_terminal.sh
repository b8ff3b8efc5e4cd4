#!/usr/bin/env bash
# Runs a command on a pseudo-terminal of its own (script, from util-linux), for a Windows
# program under Wine to get a console: Wine makes one of the terminal it is started on.
# Nothing is typed on it but what the command itself types into its console.
#   on_a_terminal.sh COMMAND [ARGUMENT...]
set -euo pipefail
exec script --quiet --return --command "$(printf '%q ' "$@")" /dev/null </dev/null
