#!/usr/bin/env bash
# bench/compare.sh fails when a goal is missed: a stand-in for the tool that waits 50 ms a
# run misses every goal of the quick comparison, which must then say MISSED and exit 1; and
# without the floor of add it cannot measure, exit 2.
#   compare_test.sh SOURCE_DIR TOOL FLOOR
# Exits 77 (skipped) without hyperfine or GNU time, which the script needs.
set -euo pipefail
source "$(dirname "$0")/skip.sh"
source_dir=$1
tool=$2
floor=$3
command -v hyperfine >/dev/null || skip "needs hyperfine"
/usr/bin/time -f %M true >/dev/null 2>&1 || skip "needs GNU time"

source "$(dirname "$0")/scratch.sh"
printf '#!/bin/sh\nsleep 0.05\nexec "%s" "$@"\n' "$tool" >"$scratch/slow-quorvexcfg"
chmod +x "$scratch/slow-quorvexcfg"
status=0
output=$(TMPDIR=$scratch "$source_dir/bench/compare.sh" --quick "$scratch/slow-quorvexcfg" "$floor") ||
  status=$?
echo "$output"
[ "$status" = 1 ] || { echo "compare.sh exited $status for a tool that misses every goal"; exit 1; }
# The quick comparison's six rows: show of 10 and 1,000 accounts, add and change of each.
[ "$(grep -c 'MISSED$' <<<"$output")" = 6 ] || { echo "not every row says MISSED"; exit 1; }
# Without the floor there is nothing to measure add by: exit status 2, saying so.
status=0
error=$(TMPDIR=$scratch "$source_dir/bench/compare.sh" --quick "$tool" "$scratch/no-floor" 2>&1 >/dev/null) ||
  status=$?
[ "$status" = 2 ] && [ "$error" = "compare.sh: no floor at $scratch/no-floor (build the tool's tree)" ] ||
  { echo "without a floor compare.sh exited $status, saying: $error"; exit 1; }
echo "compare.sh: exit status 1 when a goal is missed, 2 without a floor"
