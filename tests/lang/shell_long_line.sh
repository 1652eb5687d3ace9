#!/usr/bin/env bash
# A line on the shell's input longer than a program file may be is refused and dropped, with
# memory bounded, and the next line runs: an input that never ends a line (/dev/zero) no longer
# makes the shell grow without end.
# Usage: shell_long_line.sh QZSH
set -u
qzsh=$1
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
{
  head -c $((64 * 1024 * 1024 + 1)) /dev/zero | tr '\0' 'x'
  printf '\n? "alive"\n'
} | "$qzsh" > out 2> err
status=$?
failed=0
if [ "$status" != 0 ] || [ "$(cat err)" != "String is too long to fit." ] || ! grep -q 'alive' out; then
  echo "status $status, error output '$(head -c 300 err)', output '$(tail -c 300 out)'"
  failed=1
fi
# An ordinary line longer than a read chunk comes whole.
{
  printf '? "%s"\n' "$(head -c 1000 /dev/zero | tr '\0' 'y')"
} | "$qzsh" > out 2> err
if [ $? != 0 ] || ! grep -q 'yyyyyyyyyy' out || [ -s err ]; then
  echo "short line: error output '$(head -c 300 err)'"
  failed=1
fi
exit $failed
