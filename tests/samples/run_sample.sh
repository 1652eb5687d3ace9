#!/usr/bin/env bash
# Runs a program of samples/ as a user runs it, from a folder of its own, and compares its output
# with the expected one: no error output, status 0, and nothing left behind in the current or the
# temporary folder.
# Usage: run_sample.sh QZSH PROGRAM EXPECTED [QZSH OPTIONS ...]
set -u
qzsh=$1 program=$2 expected=$3
shift 3
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
mkdir "$work/cwd" "$work/tmp"
cd "$work/cwd" || exit 2
TMPDIR="$work/tmp" "$qzsh" "$@" "$program" < /dev/null > "$work/stdout" 2> "$work/stderr"
status=$?
failed=0
if ! cmp -s "$expected" "$work/stdout"; then
  echo "--- standard output: expected (-) / actual (+)"
  diff -u --label expected --label actual "$expected" "$work/stdout" | tail -n +3
  failed=1
fi
if [ -s "$work/stderr" ]; then
  echo "--- error output:"
  cat "$work/stderr"
  failed=1
fi
[ "$status" = 0 ] || { echo "--- exit status $status"; failed=1; }
left=$(cd "$work" && find cwd tmp -mindepth 1)
[ -z "$left" ] || { echo "--- left behind:"; echo "$left"; failed=1; }
exit $failed
