#!/usr/bin/env bash
# Run by ctest after the tests (CTEST_CUSTOM_POST_TEST): names each test that skipped in
# this run and says why, from the file where the skipping tests wrote it.
#   skip_reasons.sh SKIP_LOG
log=$1
[ -s "$log" ] || exit 0
echo "Skipped, and why:"
tr -d '\r' <"$log" | sort | sed 's/^/  /'
