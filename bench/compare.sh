#!/usr/bin/env bash
# Whole-process timings of quorvexcfg against the floors it is measured by, side by side.
# Prints each ratio of medians with its goal; exits 1 when one misses its goal. Shared
# machines drift, so each pair is timed in five rounds and the middle ratio counts.
#
#   bench/compare.sh [path/to/quorvexcfg]       (needs hyperfine and GNU time)
set -euo pipefail
tool=$(realpath "${1:-build/quorvexcfg}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# 10 accounts made by the tool itself, then 100,000 as 10,000 copies of them.
for i in $(seq 1 10); do "$tool" add "host$i.example.com" 110 "user$i" "password$i" "$i"; done
cp accounts small
for _ in $(seq 1 10000); do cat small; done > big
rm accounts

# The median of each command, in seconds, in the order given.
medians() {
  hyperfine --style none --export-csv times.csv "$@" >/dev/null 2>&1
  awk -F, 'NR > 1 { print $4 }' times.csv
}

failed=0
report() {  # name, ratio, goal
  local verdict=ok
  awk -v r="$2" -v g="$3" 'BEGIN { exit !(r <= g) }' || { verdict=MISSED; failed=1; }
  printf '%-44s %6.2f x   goal <= %-5s %s\n' "$1" "$2" "$3" "$verdict"
}
ratio() {  # the first median over the second, the middle of five rounds
  local times round
  for round in 1 2 3 4 5; do
    times=$(medians "$@" | tr '\n' ' ')
    awk -v t="$times" 'BEGIN { split(t, m, " "); printf "%.4f\n", m[1] / m[2] }'
  done | sort -n | sed -n 3p
}

cp small accounts
report "show, 10 accounts / true" \
  "$(ratio -N --warmup 20 --runs 300 "$tool show" "/bin/true")" 1.05
report "add, 10 accounts / dd conv=fsync" \
  "$(ratio -N --warmup 5 --runs 60 --prepare "cp small accounts" \
      "$tool add new.example 1 u p" "dd if=accounts of=copy bs=1M conv=fsync status=none")" 1.15
cp big accounts
report "show, 100,000 accounts / cat" \
  "$(ratio -N --warmup 3 --runs 40 --output=null "$tool show" "cat accounts")" 4
report "add, 100,000 accounts / dd conv=fsync" \
  "$(ratio -N --warmup 2 --runs 12 --prepare "cp big accounts" \
      "$tool add new.example 1 u p" "dd if=accounts of=copy bs=1M conv=fsync status=none")" 1.5

cp big accounts
peak_kib=$(/usr/bin/time -f %M "$tool" show 2>&1 >/dev/null | tail -1)
file_kib=$(( $(stat -c %s accounts) / 1024 ))
over_mib=$(awk -v p="$peak_kib" -v f="$file_kib" 'BEGIN { printf "%.2f", (p - f) / 1024 }')
verdict=ok
awk -v o="$over_mib" 'BEGIN { exit !(o <= 2) }' || { verdict=MISSED; failed=1; }
printf '%-44s file + %s MiB   goal <= file + 2 MiB %s\n' "peak memory, show of 100,000 accounts" \
  "$over_mib" "$verdict"
exit "$failed"
