#!/usr/bin/env bash
# The machine-independent costs of starting a shell and running `? 1`, for one or more shells side
# by side (a before and an after), with Lua 5.4 printing 1 (lua5.4 -e 'print(1)') in the last
# column: instructions (callgrind, loader included), page faults, system calls and the failed ones
# among them, the symbol relocations of the loader, and the shared objects mapped. Load on the
# machine moves none of these, unlike the wall time (time that with a whole-process timer that
# alternates the shell with 'lua5.4 one.lua').
# Usage: startup_counts.sh QZSH...   (without lua5.4 on the PATH its column is left out)
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 QZSH..." >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '? 1\n' > "$work/one.prg"
export LANG=C.UTF-8 TZ=UTC
# Each column's command, its words separated by tabs.
columns=()
for qzsh in "$@"; do columns+=("$qzsh"$'\t'"$work/one.prg"); done
if lua=$(command -v lua5.4); then columns+=("$lua"$'\t'"-e"$'\t'"print(1)"); fi
for k in "${!columns[@]}"; do
  printf '%s: %s\n' "$((k + 1))" "${columns[$k]//$'\t'/ }"
done
printf '%-14s' ""
for k in "${!columns[@]}"; do printf ' %14s' "$((k + 1))"; done
printf '\n'
row() {  # label, then one figure per column from the function named as the second argument
  local label=$1 measure=$2 column command
  printf '%-14s' "$label"
  for column in "${columns[@]}"; do
    IFS=$'\t' read -r -a command <<< "$column"
    printf ' %14s' "$("$measure" "${command[@]}")"
  done
  printf '\n'
}
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null | awk '/Collected/ { print $NF }'
}
page_faults() {
  perf stat -x, -e page-faults "$@" 2>&1 >/dev/null | awk -F, '/page-faults/ { print $1 }'
}
system_calls() {
  strace -f -c -o "$work/strace" "$@" > /dev/null
  awk '$NF == "total" { print $(NF - 2) }' "$work/strace"
}
failed_calls() {
  strace -f -c -o "$work/strace" "$@" > /dev/null
  awk '$NF == "total" { print ($(NF - 1) ~ /^[0-9]+$/) ? $(NF - 1) : 0 }' "$work/strace"
}
relocations() {
  LD_DEBUG=statistics "$@" 2>&1 >/dev/null | awk '/number of relocations:/ { print $NF; exit }'
}
objects() {
  ldd "$1" | grep -c '=>'
}
row instructions instructions
row page-faults page_faults
row system-calls system_calls
row failed-calls failed_calls
row relocations relocations
row libraries objects
