#!/usr/bin/env bash
# Whole-process timings and peak memory of quorvexcfg against the floors they are measured
# by, side by side. Prints each ratio of medians and each peak with its goal; exits 1 when
# one misses its goal, 2 when it cannot measure. Shared machines drift, so each pair is
# timed in fifteen short rounds, the two commands' order swapped every other round, and the
# middle ratio counts: a round too long lets the machine drift between its two halves.
#
#   bench/compare.sh [--quick] [path/to/quorvexcfg [path/to/durable_replace]]
#
# Needs hyperfine and GNU time. durable_replace, the floor of add and change (the least a
# durable replace of the list does), is built beside the benchmarks: by default the one in
# the tool's build tree.
#
# --quick: one round of a few runs, on the lists of 10 and 1,000 accounts only; it checks
# the script itself (the tests use it), and its numbers mean little.
set -euo pipefail
rounds=15 quick=''
if [ "${1:-}" = --quick ]; then
  rounds=1 quick=1
  shift
fi
for tool in hyperfine /usr/bin/time; do
  command -v "$tool" >/dev/null || {
    echo "compare.sh: needs $tool (apt-get install -y hyperfine time)" >&2
    exit 2
  }
done
/usr/bin/time -f %M true >/dev/null 2>&1 || { echo "compare.sh: /usr/bin/time is not GNU time" >&2; exit 2; }
tool=$(realpath "${1:-build/quorvexcfg}")
[ -x "$tool" ] || { echo "compare.sh: no program at $tool" >&2; exit 2; }
floor=$(realpath "${2:-$(dirname "$tool")/bench/durable_replace}")
[ -x "$floor" ] || { echo "compare.sh: no floor at $floor (build the tool's tree)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# 10 accounts made by the tool itself, then longer lists as copies of them.
for i in $(seq 1 10); do "$tool" add "host$i.example.com" 110 "user$i" "password$i" "$i"; done
mv accounts list-10
copies() { for _ in $(seq 1 "$1"); do cat "$2"; done; }
copies 100 list-10 >list-1000
if [ -z "$quick" ]; then
  copies 100 list-1000 >list-100000
  copies 10 list-100000 >list-1000000
fi
# On disk before anything is timed: the writeback of 150 MB would otherwise fall into the first
# rows' flushes.
sync

# The median of each command, in seconds, in the order given.
medians() {
  hyperfine --style none --export-csv times.csv "$@" >/dev/null 2>&1
  awk -F, 'NR > 1 { print $4 }' times.csv
}

# Set here, in the script's own shell: a verdict found inside $(...) would be lost with it.
failed=0
verdict=''
judge() {  # value, goal: ok when value <= goal
  if awk -v v="$1" -v g="$2" 'BEGIN { exit !(v <= g) }'; then
    verdict=ok
  else
    verdict=MISSED
    failed=1
  fi
}
runs() {  # the number of runs, a tenth of it (at least 3) when quick
  if [ -n "$quick" ]; then echo $(($1 / 10 > 3 ? $1 / 10 : 3)); else echo "$1"; fi
}
ratio() {  # the first command's median over the second's, the middle of the rounds
  # Every other round times the second command first, so that a machine that drifts while a
  # round runs (writeback, other work) does not count against whichever always goes first.
  local times round args=("$@") count=$#
  local swapped=("${args[@]:0:count-2}" "${args[count-1]}" "${args[count-2]}")
  for round in $(seq 1 "$rounds"); do
    if ((round % 2)); then
      times=$(medians "${args[@]}" | tr '\n' ' ')
    else
      times=$(medians "${swapped[@]}" | awk '{ m[NR] = $0 } END { print m[2], m[1] }')
    fi
    awk -v t="$times" 'BEGIN { split(t, m, " "); if (m[2] > 0) printf "%.4f\n", m[1] / m[2] }'
  done | sort -n | sed -n "$(((rounds + 1) / 2))p"
}
report_ratio() {  # name, goal, hyperfine arguments...
  local name=$1 goal=$2 value
  shift 2
  value=$(ratio "$@")
  [ -n "$value" ] || { echo "compare.sh: no timing for $name" >&2; exit 2; }
  judge "$value" "$goal"
  printf '%-44s %6.3f x            goal <= %-4s x         %s\n' "$name" "$value" "$goal" "$verdict"
}
peak_kib() {  # the peak resident memory of a command, in KiB
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1
}

# The thousands written out, as the table in bench/README.md writes them.
name_of() { case $1 in 10) echo 10 ;; 1000) echo 1,000 ;; 100000) echo 100,000 ;; *) echo 1,000,000 ;; esac; }

echo "run                                           measured               goal"
for size in 10 1000; do
  cp "list-$size" accounts
  report_ratio "show, $(name_of $size) accounts / true" "$([ $size = 10 ] && echo 1.0 || echo 1.2)" \
    -N --warmup "$(runs 20)" --runs "$(runs 100)" "$tool show" "/bin/true"
done
if [ -z "$quick" ]; then
  cp list-100000 accounts
  report_ratio "show, 100,000 accounts / cat" 2.5 \
    -N --warmup 1 --runs 10 --output=null "$tool show" "cat accounts"
fi
for size in 10 1000 100000; do
  case $size in
    10) goal=1.05 count=40 ;;
    1000) goal=1.1 count=40 ;;
    *) goal=1.2 count=8 ;;
  esac
  [ -z "$quick" ] || [ "$size" != 100000 ] || continue
  report_ratio "add, $(name_of $size) accounts / durable replace" $goal \
    -N --warmup 2 --runs "$(runs $count)" --prepare "cp list-$size accounts" \
    "$tool add new.example 1 u p" "$floor"
  # change copies the list as add does, the account changed in its place: the same goals.
  report_ratio "change, $(name_of $size) accounts / durable replace" $goal \
    -N --warmup 2 --runs "$(runs $count)" --prepare "cp list-$size accounts" \
    "$tool change host5.example.com 110 user5 new-password" "$floor"
done

[ -z "$quick" ] || exit "$failed"
for size in 100000 1000000; do
  cp "list-$size" accounts
  peak=$(awk -v p="$(peak_kib "$tool" show)" 'BEGIN { printf "%.2f", p / 1024 }')
  judge "$peak" 3
  printf '%-44s %6s MiB          goal <= 3 MiB            %s\n' \
    "peak memory, show of $(name_of $size) accounts" "$peak" "$verdict"
done
cp list-100000 accounts
peak=$(awk -v p="$(peak_kib "$tool" add new.example 1 u p)" 'BEGIN { printf "%.2f", p / 1024 }')
file=$(awk -v f="$(stat -c %s list-100000)" 'BEGIN { printf "%.2f", f / 1048576 }')
over=$(awk -v p="$peak" -v f="$file" 'BEGIN { printf "%.2f", p - f }')
judge "$over" 3
printf '%-44s %6s MiB          goal <= file + 3 MiB     %s\n' \
  "peak memory, add to 100,000 accounts" "$peak" "$verdict"
cp list-100000 accounts
peak=$(awk -v p="$(peak_kib "$tool" change host5.example.com 110 user5 new-password)" \
  'BEGIN { printf "%.2f", p / 1024 }')
over=$(awk -v p="$peak" -v f="$file" 'BEGIN { printf "%.2f", p - f }')
judge "$over" 3
printf '%-44s %6s MiB          goal <= file + 3 MiB     %s\n' \
  "peak memory, change in 100,000 accounts" "$peak" "$verdict"
echo "(the file of 100,000 accounts is $file MiB)"
exit "$failed"
