#!/usr/bin/env bash
# The crash report of a native stack overflow: qzsh compiles an expression nested deeper than a
# small stack takes and must say so on its error output (its handler runs on an alternate signal
# stack) and end with the signal's number as its status. The same on a language thread, whose
# stack is as small and which has no alternate signal stack from the host.
# Usage: stack_overflow_report.sh QZSH
set -u
qzsh=$1
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
{
  printf 'x = '
  for ((i = 0; i < 3000; ++i)); do printf '('; done
  printf '1'
  for ((i = 0; i < 3000; ++i)); do printf ')'; done
  printf '\n? x\n'
} > "$work/deep.prg"
cat > "$work/thread.prg" <<'PRG'
LOCAL t
t = CREATEOBJECT("Deep")
t.Start()
t.Join()
? "not reached"
DEFINE CLASS Deep AS Thread
  PROCEDURE run
    EXECSCRIPT(FILETOSTR("deep.prg"))
  ENDPROC
ENDDEFINE
PRG
failed=0
for program in deep.prg thread.prg; do
  # The sanitizer's own handler steps aside so that the shell's is installed.
  (
    cd "$work" || exit 2
    ulimit -s 256
    ASAN_OPTIONS=handle_segv=0:detect_leaks=0 "$qzsh" "$program" > "$work/stdout" 2> "$work/stderr"
  )
  status=$?
  if ! head -n 1 "$work/stderr" | grep -qx 'Program abnormally terminated after SIGSEGV'; then
    echo "$program: no crash report (status $status); error output:"
    head -c 2000 "$work/stderr"
    failed=1
  elif [ "$status" != 11 ]; then
    echo "$program: exit status: expected 11, got $status"
    failed=1
  fi
done
exit $failed
