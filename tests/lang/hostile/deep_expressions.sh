#!/usr/bin/env bash
# Expressions and calls nested deeper than the native stack takes raise error 103 ("Allowed DO
# nesting or expression evaluation level exceeded.") instead of running the stack out: in a program
# file, through EVALUATE and macros, in a #if of the preprocessor, in nested blocks, in recursion
# that alternates frames and EVALUATE, on the main thread under small stack limits and on a
# language thread (whose stack does not depend on the limit). Shallower ones still give their value.
# A program file on both sides of each bound: the compiler's (103), the parser's stack (9013,
# "Parser stack exhausted."), the tokens of a line (103). A recursion past the nesting
# bound stops at the same place, as deep, under the default limit, bigger ones and none; a program
# that does not recurse deeply reads no /proc/self/maps to learn its stack's bounds.
# Usage: deep_expressions.sh QZSH
set -u
qzsh=$1
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2

nested() {  # prefix suffix levels core: the core wrapped levels times
  local i out=$4
  for ((i = 0; i < $3; ++i)); do out="$1$out$2"; done
  printf '%s' "$out"
}

{ printf 'x = '; nested '(' ')' 3000 1; printf '\n? x\n'; } > parens.prg
{ printf 'x = '; nested 'LEN(STR(' '))' 3000 1; printf '\n? x\n'; } > calls.prg
{ printf '#if '; nested 'LEN(STR(' '))' 3000 1; printf ' > 0\n? "yes"\n#endif\n'; } > directive.prg
{ for ((i = 0; i < 900; ++i)); do echo 'IF .T.'; done; echo '? 1';
  for ((i = 0; i < 900; ++i)); do echo 'ENDIF'; done; } > blocks.prg

cat > evaluate.prg <<'PRG'
* Each shape shallow and deep, through EVALUATE and a macro: a deep one gives its value or 103,
* as the stack allows.
LOCAL aShapes[3, 3], aLevels[2], i, k, n, c, e, cResult, x
aShapes[1, 1] = "LEN(STR("
aShapes[1, 2] = "))"
aShapes[1, 3] = 10
aShapes[2, 1] = "("
aShapes[2, 2] = ")"
aShapes[2, 3] = 1
aShapes[3, 1] = "IIF(.T., "
aShapes[3, 2] = ", 2)"
aShapes[3, 3] = 1
aLevels[1] = 5
aLevels[2] = 3000
FOR i = 1 TO 3
  FOR k = 1 TO 2
    n = aLevels[k]
    c = REPLICATE(aShapes[i, 1], n) + "1" + REPLICATE(aShapes[i, 2], n)
    cResult = aShapes[i, 1] + " " + TRANSFORM(n)
    TRY
      x = EVALUATE(c)
      cResult = cResult + IIF(x = aShapes[i, 3], " value", " wrong " + TRANSFORM(x))
    CATCH TO e
      cResult = cResult + IIF(e.ErrorNo = 103 AND n > 5, " value", " error " + TRANSFORM(e.ErrorNo))
    ENDTRY
    TRY
      x = &c
      cResult = cResult + IIF(x = aShapes[i, 3], " value", " wrong " + TRANSFORM(x))
    CATCH TO e
      cResult = cResult + IIF(e.ErrorNo = 103 AND n > 5, " value", " error " + TRANSFORM(e.ErrorNo))
    ENDTRY
    ? cResult
  ENDFOR
ENDFOR
* Six thousand levels of calls are past the compiler's bound on any stack.
c = REPLICATE("LEN(STR(", 3000) + "1" + REPLICATE("))", 3000)
TRY
  ? EVALUATE(c)
CATCH TO e
  ? "calls", e.ErrorNo
ENDTRY
* Frames and EVALUATE levels alternating, each level compiling an expression of its own.
PRIVATE cDeep
cDeep = REPLICATE("LEN(STR(", 40) + "1" + REPLICATE("))", 40)
TRY
  ? recurse(1)
CATCH TO e
  ? "alternating", e.ErrorNo
ENDTRY
? "plain recursion", f(120)

FUNCTION recurse(n)
  RETURN EVALUATE("EVALUATE('recurse(n + 1)') + EVALUATE(cDeep)")
ENDFUNC

FUNCTION f(n)
  RETURN IIF(n > 0, f(n - 1) + 1, 0)
ENDFUNC
PRG
cat > expected_evaluate <<'OUT'
LEN(STR( 5 value value
LEN(STR( 3000 value value
( 5 value value
( 3000 value value
IIF(.T.,  5 value value
IIF(.T.,  3000 value value
calls 103
alternating 103
plain recursion 120
OUT

cat > thread.prg <<'PRG'
LOCAL t
t = CREATEOBJECT("Deep")
t.Start()
t.Join()
? t.Result
DEFINE CLASS Deep AS Thread
  Result = ""
  PROCEDURE run
    TRY
      EXECSCRIPT(FILETOSTR(GETENV("QZ_DEEP_PROGRAM")))
      This.Result = "ran"
    CATCH TO e
      This.Result = "error " + TRANSFORM(e.ErrorNo)
    ENDTRY
  ENDPROC
ENDDEFINE
PRG
cat > thread_evaluate.prg <<'PRG'
LOCAL t
t = CREATEOBJECT("Deep")
t.Start()
t.Join()
? t.Result
DEFINE CLASS Deep AS Thread
  Result = ""
  PROCEDURE run
    This.Result = TRANSFORM(EVALUATE(REPLICATE("LEN(STR(", 1500) + "1" + REPLICATE("))", 1500)))
  ENDPROC
ENDDEFINE
PRG

failed=0
fail() { echo "$*"; failed=1; }
# The report of a compile-time 103, as the shell prints it.
compile_error='^([A-Za-z]* error) 103 - Allowed DO nesting or expression evaluation level exceeded\.'
runtime_error='^(Runtime error) 103 - Allowed DO nesting or expression evaluation level exceeded\.'

for limit in 2048 256; do
  for program in parens.prg calls.prg directive.prg blocks.prg; do
    (ulimit -s $limit; "$qzsh" $program > out 2> err)
    status=$?
    if [ "$status" -ge 128 ] || head -n 1 err | grep -q 'abnormally'; then
      fail "$program, stack $limit KB: crashed (status $status): $(head -c 300 err)"
    elif [ "$status" != 0 ] && { [ "$status" != 103 ] || ! grep -q "$compile_error" err; }; then
      fail "$program, stack $limit KB: status $status, expected 0 or 103 with its report: $(head -c 300 err)"
    fi
  done
  (ulimit -s $limit; "$qzsh" evaluate.prg > out 2> err)
  status=$?
  # The plain recursion of 120 calls needs more than 256 KB in a sanitizer build (ASan's frames are
  # several times larger): there it ends in the report of 103 after every other line, not a crash.
  if [ "$status" = 103 ] && [ "$limit" = 256 ] && cmp -s <(head -n 8 out) <(head -n 8 expected_evaluate) &&
     [ "$(wc -l < out)" = 8 ] && grep -q "$runtime_error" err; then
    :
  elif [ "$status" != 0 ] || ! cmp -s out expected_evaluate || [ -s err ]; then
    fail "evaluate.prg, stack $limit KB: status $status; output:"; cat out err
  fi
  # On a language thread the deep program runs or raises 103 to the thread's TRY; the process
  # lives.
  for program in parens.prg calls.prg; do
    (ulimit -s $limit; QZ_DEEP_PROGRAM=$program "$qzsh" thread.prg > out 2> err)
    status=$?
    if [ "$status" != 0 ] || ! { [ "$(tail -n 1 out)" = "ran" ] || [ "$(cat out)" = "error 103" ]; }; then
      fail "thread.prg with $program, stack $limit KB: status $status, output $(head -c 300 out) $(head -c 300 err)"
    fi
  done
done
# With no stack limit a language thread still has room for what the compiler takes: 1,500 levels
# of calls evaluate to their value.
(ulimit -s unlimited; "$qzsh" thread_evaluate.prg > out 2> err)
status=$?
if [ "$status" != 0 ] || [ "$(cat out)" != "10" ]; then
  fail "thread_evaluate.prg, no stack limit: status $status, output $(head -c 300 out) $(head -c 300 err)"
fi
# A recursion through EVALUATE, each level compiling an expression of its own, past the bound of
# nesting: the same report of 103 (its place and every level of its trace) under every limit from
# 8 MB up, and none; 1,000 levels of calls give their value under each.
cat > recursion.prg <<'PRG'
PRIVATE cDeep
cDeep = REPLICATE("LEN(STR(", 40) + "1" + REPLICATE("))", 40)
? "start"
? recurse(1)

FUNCTION recurse(n)
  RETURN EVALUATE("EVALUATE('recurse(n + 1)') + EVALUATE(cDeep)")
ENDFUNC
PRG
{ printf 'x = '; nested 'LEN(STR(' '))' 1000 1; printf '\n? x\n'; } > calls_1000.prg
"$qzsh" recursion.prg > expected_recursion 2> expected_recursion_err
status=$?
if [ "$status" != 103 ] || ! grep -q "$runtime_error" expected_recursion_err ||
   ! grep -q 'line 7, column 10, program recurse$' expected_recursion_err; then
  fail "recursion.prg, default stack: status $status, expected 103 at line 7: $(head -c 300 expected_recursion_err)"
fi
for limit in 8188 8192 16384 65536 1048576 unlimited; do
  (ulimit -s $limit; "$qzsh" recursion.prg > out 2> err)
  status=$?
  if [ "$status" != 103 ] || ! cmp -s out expected_recursion || ! cmp -s err expected_recursion_err; then
    fail "recursion.prg, stack $limit KB: status $status, a report other than the default limit's: $(head -c 300 err)"
  fi
  (ulimit -s $limit; "$qzsh" calls_1000.prg > out 2> err)
  status=$?
  if [ "$status" != 0 ] || [ "$(cat out)" != "10" ] || [ -s err ]; then
    fail "calls_1000.prg, stack $limit KB: status $status, output $(head -c 300 out) $(head -c 300 err)"
  fi
done
# Where strace is at hand: `? 1` under the default limit and a bigger one opens /proc/self/maps
# fewer times than with the fast paths off, where the bounds are learnt from it at once (none in a
# plain build; a sanitizer's runtime reads it too, and its leak checker does not run under a
# tracer).
if command -v strace > /dev/null && strace -o /dev/null true 2> /dev/null; then
  printf '? 1\n' > one.prg
  for run in 8192-slow 8192 65536; do
    limit=${run%-slow}
    slow=0
    [ "$run" != "$limit" ] && slow=1
    (ulimit -s $limit; QZ_TEST_SLOW_PATHS=$slow ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
       strace -f -qq -e trace=open,openat -o trace "$qzsh" one.prg > out 2> err)
    status=$?
    reads=$(grep -c '/proc/self/maps' trace)
    if [ "$status" != 0 ] || [ "$(cat out)" != "1" ]; then
      fail "one.prg under strace, $run: status $status, output $(head -c 300 out) $(head -c 300 err)"
    elif [ "$slow" = 1 ]; then
      slow_reads=$reads
      [ "$reads" = 0 ] && fail "one.prg, fast paths off: the trace shows no read of /proc/self/maps: $(head -c 600 trace)"
    elif [ "$reads" -ge "$slow_reads" ]; then
      fail "one.prg, stack $limit KB: /proc/self/maps read $reads times at start-up, as often as with the fast paths off"
    fi
  done
fi
# A 3,000-level program file under the default limit: 103 or its value, never a crash.
"$qzsh" calls.prg > out 2> err
status=$?
if [ "$status" != 0 ] && [ "$status" != 103 ]; then
  fail "calls.prg, default stack: status $status: $(head -c 300 err)"
fi
# `? ` and parentheses in a program file, on both sides of each bound: the compiler's bound of
# operands (4,000), the parser's stack (some 50,000 levels), the tokens a line may hold (2^18: some
# 131,000 levels). Each error is the build's report and its number's low byte the exit status; the
# parser's stack is reached before the pairing of the parentheses is known, the pairing of shallow
# ones is a syntax error. A RETURN over 1,000 levels, whose parse keeps two readings open to the end
# of the line, runs.
report_103='^([A-Za-z]* error) 103 - Allowed DO nesting or expression evaluation level exceeded\.'
report_9013='^(Parser error) 9013 - Parser stack exhausted\.'
report_10='^(Parser error) 10 - Syntax error\.'
while read -r head levels closing status report; do
  { printf '%s' "${head//_/ }"; printf '(%.0s' $(seq $levels); printf 1; printf ')%.0s' $(seq $closing); printf '\n'; } \
    > levels.prg
  "$qzsh" levels.prg > out 2> err < /dev/null
  actual=$?
  if [ "$actual" != "$status" ]; then
    fail "levels.prg, '$head' $levels/$closing levels: status $actual, expected $status: $(head -c 300 err)"
  elif [ "$status" = 0 ]; then
    [ "$(cat out)" = "${report#none}" ] && [ ! -s err ] ||
      fail "levels.prg, '$head' $levels levels: output $(head -c 300 out) $(head -c 300 err)"
  else
    pattern=report_$report
    { head -n 1 err | grep -q "${!pattern}" && [ ! -s out ]; } ||
      fail "levels.prg, '$head' $levels/$closing levels: expected the report of $report: $(head -c 300 err)"
  fi
done <<'TABLE'
?_ 3999 3999 0 1
?_ 4000 4000 103 103
?_ 49000 49000 103 103
?_ 51000 51000 53 9013
?_ 130000 130000 53 9013
?_ 132000 132000 103 103
?_ 51000 50999 53 9013
?_ 500 499 10 10
RETURN_ 1000 1000 0 none
TABLE
exit $failed
