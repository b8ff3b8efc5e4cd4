#!/usr/bin/env bash
# A file written by the Linux build is read alike by the Windows build under Wine, and the
# other way round; and what a Linux pipe without reader does to the Windows build. Exits 77
# (skipped) when there is no Windows build or no Wine.
set -euo pipefail
source "$(dirname "$0")/skip.sh"
linux=$1
windows=$2
command -v wine >/dev/null && [ -f "$windows" ] || skip "needs Wine and the Windows build (cmake --workflow --preset windows)"
wine_quietly=$(realpath "$(dirname "$0")/../cmake/wine-quietly.sh")

source "$(dirname "$0")/scratch.sh"
mkdir "$scratch/work"
cd "$scratch/work"
# A Wine prefix of this build tree's own, so that suites side by side never share one.
prefix=$(dirname "$linux")/wine-prefix
on_windows() { "$wine_quietly" "$prefix" "$windows" "$@" | tr -d '\r'; }

"$linux" add mail.example.org 110 alice secret 20
# Wine hands non-ASCII arguments over through the Unix locale, so the values stay ASCII;
# the port and limit still store the bytes 0A and 1A that a text-mode stream would change.
on_windows add relay.example.com 10 dave '*' 26
"$linux" add pop.example.net 995 bob hunter2
on_windows add after.example 143 carol pw 3

# $(...) drops the final empty line of the listing, so expected ends without it.
expected="Server: mail.example.org
Port: 110
User: alice
Limit: 20

Server: relay.example.com
Port: 10
User: dave
Limit: 26

Server: pop.example.net
Port: 995
User: bob
Limit: 0

Server: after.example
Port: 143
User: carol
Limit: 3"
[ "$(stat -c %s accounts)" = $((4 * 158)) ] || { echo "file is $(stat -c %s accounts) bytes"; exit 1; }
[ "$("$linux" show)" = "$expected" ] || { echo "Linux reads it differently"; exit 1; }
[ "$(on_windows show)" = "$expected" ] || { echo "Windows reads it differently"; exit 1; }

on_windows remove pop.example.net bob
"$linux" remove mail.example.org alice
[ "$("$linux" show)" = "$(on_windows show)" ] || { echo "the builds disagree after remove"; exit 1; }
[ "$(stat -c %s accounts)" = $((2 * 158)) ] || { echo "remove left the wrong size"; exit 1; }
# What the Windows build does with a Unix link under Wine (doc/testing.md, Windows): Wine 8 shows a
# link to a folder as a folder that is a reparse point, refused; a link to a file as a
# plain file, so it is read through, and a change puts a regular file in the link's place.
mkdir linked
mv accounts linked/list
ln -s linked accounts
[ "$(on_windows show)" = "Cannot read accounts" ] || { echo "a link to a folder was not refused"; exit 1; }
rm accounts
ln -s linked/list accounts
[ -n "$("$linux" show)" ] && [ "$(on_windows show)" = "$("$linux" show)" ] ||
  { echo "Wine no longer shows a link to a file as the file: doc/testing.md must change"; exit 1; }
on_windows add linked.example 1 u p
[ ! -L accounts ] && [ -f accounts ] || { echo "a change under Wine left the link"; exit 1; }
# A Linux pipe whose reader has gone reaches the Windows build as a pipe that is not
# connected: the run fails and says nothing, as for a Windows pipe that is being closed.
{
  sleep 1
  status=0
  "$wine_quietly" "$prefix" "$windows" show 2>"$scratch/errors" || status=$?
  echo "$status" >"$scratch/status"
} | true
[ "$(cat "$scratch/status")" = 1 ] && [ ! -s "$scratch/errors" ] ||
  { echo "into a pipe without reader: status $(cat "$scratch/status"), $(cat "$scratch/errors")"; exit 1; }
echo "both builds read and write the same file; under Wine a link is a folder or a file"
