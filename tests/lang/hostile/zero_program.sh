#!/usr/bin/env bash
# A program file that never ends (a link to /dev/zero): reading it stops at the longest text the
# runtime holds, with "String is too long to fit." and exit status 111, instead of growing until
# memory runs out. The link is made here, in a temporary folder, so that nothing in the tree reads
# forever when searched.
# Usage: zero_program.sh QZSH
set -u
qzsh=$1
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
ln -s /dev/zero "$work/zero_program.prg"
cd "$work" || exit 2
"$qzsh" zero_program.prg > out 2> err
status=$?
printf 'String is too long to fit.\n' > expected_err
if [ "$status" != 111 ] || [ -s out ] || ! cmp -s err expected_err; then
  echo "status $status (expected 111); output $(wc -c < out) bytes; error output:"
  head -c 500 err
  exit 1
fi
echo "a program file that never ends is refused"
