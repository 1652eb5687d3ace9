#!/usr/bin/env bash
# Limits met while writing and reading program text: a file-size limit (file_size_limit.prg) and
# a program whose line holds more tokens than a line may.
# Usage: file_limits.sh QZSH
set -u
qzsh=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
failed=0

cp "$here/file_size_limit.prg" .
(ulimit -f 64 && exec "$qzsh" file_size_limit.prg) > out 2> err < /dev/null
status=$?
cat > expected <<OUT
new: 1105 Error writing to file 'new.txt'.
new file left: false
4
append: 1105
old file: kept
table: 1105 Error writing to file '$(pwd -P)/grow.dbf'.
table reopened: true
row324
OUT
if [ "$status" != 0 ] || ! cmp -s expected out || [ -s err ]; then
  echo "file size limit: status $status"
  diff -u expected out
  cat err
  failed=1
fi

# A line of more tokens than a line may hold: message 103 at that line, whatever the memory.
{
  printf '? "before"\n'
  printf 'x = 1'
  head -c 600000 /dev/zero | tr '\0' '+' | sed 's/+/+1/g'
  printf '\n? x\n'
} > long_line.prg
"$qzsh" long_line.prg > out 2> err < /dev/null
status=$?
if [ "$status" = 0 ] || ! grep -q '^(Preprocessor error) 103 - Allowed DO nesting or expression evaluation level exceeded.' err ||
   ! grep -q 'long_line.prg, line 2' err || [ -s out ]; then
  echo "long line: status $status, error output '$(head -c 400 err)', output '$(head -c 200 out)'"
  failed=1
fi
exit $failed
