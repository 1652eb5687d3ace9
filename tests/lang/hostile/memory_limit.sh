#!/usr/bin/env bash
# memory_limit.prg under a 400 MB limit of the address space: failed allocations are error 43 and
# the process lives on. The sanitizer runtimes reserve far more address space than any such limit
# and end the process themselves when an allocation fails, so there the test is skipped (77).
# Usage: memory_limit.sh QZSH SANITIZED(0|1)
set -u
qzsh=$1 sanitized=$2
here=$(cd "$(dirname "$0")" && pwd)
if [ "$sanitized" = 1 ]; then
  echo "skipped: a sanitizer build cannot run under an address-space limit"
  exit 77
fi
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
cp "$here/memory_limit.prg" "$work/"
cd "$work" || exit 2
(ulimit -v 400000 && exec "$qzsh" memory_limit.prg) > out 2> err < /dev/null
status=$?
cat > expected <<'OUT'
doubling: 43 There is not enough memory to complete this operation.
device: 43
macro: 103
kept 1 first     
first     
second    
2
OUT
failed=0
if [ "$status" != 0 ] || ! cmp -s expected out || [ -s err ]; then
  echo "status $status"
  diff -u expected out
  cat err
  failed=1
fi

# A line typed into the shell that runs out of memory is reported and the next line runs.
printf 's = REPLICATE("x", 100000000)\ns = s + s + s + s\n? "alive"\n' |
  (ulimit -v 400000 && exec "$qzsh") > out 2> err
status=$?
if [ "$status" != 0 ] || [ "$(cat err)" != "There is not enough memory to complete this operation." ] ||
   ! grep -q alive out; then
  echo "shell: status $status, error output '$(cat err)'"
  failed=1
fi
exit $failed
