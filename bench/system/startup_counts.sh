#!/usr/bin/env bash
# The machine-independent costs of starting a shell and running `? 1`, for one or more shells side
# by side (a before and an after): instructions (callgrind, loader included), page faults, system
# calls and the failed ones among them, the symbol relocations of the loader, and the shared
# objects mapped. Load on the machine moves none of these, unlike the wall time (time that with
# farm-bench --vs 'lua5.4 one.lua').
# Usage: startup_counts.sh QZSH...
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 QZSH..." >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '? 1\n' > "$work/one.prg"
export LANG=C.UTF-8 TZ=UTC
column=0
for qzsh in "$@"; do
  column=$((column + 1))
  printf '%s: %s\n' "$column" "$qzsh"
done
printf '%-14s' ""
for column in $(seq $#); do printf ' %14s' "$column"; done
printf '\n'
row() {  # label, then one figure per shell from the function named as the second argument
  local label=$1 measure=$2
  printf '%-14s' "$label"
  for qzsh in "${@:3}"; do printf ' %14s' "$("$measure" "$qzsh")"; done
  printf '\n'
}
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" "$work/one.prg" 2>&1 >/dev/null |
    awk '/Collected/ { print $NF }'
}
page_faults() {
  perf stat -x, -e page-faults "$1" "$work/one.prg" 2>&1 >/dev/null | awk -F, '/page-faults/ { print $1 }'
}
system_calls() {
  strace -f -c -o "$work/strace" "$1" "$work/one.prg" > /dev/null
  awk '$NF == "total" { print $(NF - 2) }' "$work/strace"
}
failed_calls() {
  strace -f -c -o "$work/strace" "$1" "$work/one.prg" > /dev/null
  awk '$NF == "total" { print ($(NF - 1) ~ /^[0-9]+$/) ? $(NF - 1) : 0 }' "$work/strace"
}
relocations() {
  LD_DEBUG=statistics "$1" "$work/one.prg" 2>&1 >/dev/null | awk '/number of relocations:/ { print $NF; exit }'
}
objects() {
  ldd "$1" | grep -c '=>'
}
row instructions instructions "$@"
row page-faults page_faults "$@"
row system-calls system_calls "$@"
row failed-calls failed_calls "$@"
row relocations relocations "$@"
row libraries objects "$@"
