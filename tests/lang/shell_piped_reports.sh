#!/usr/bin/env bash
# Error reports as a process sees them: commands piped into the shell all run after one of them
# fails (the report's question takes its default without reading them), and a main program whose
# locals do not fit on the stack gets the report lines of any other error, not only the message.
# Usage: shell_piped_reports.sh QZSH
set -u
qzsh=$1
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
cd "$work" && work=$(pwd -P) || exit 2
failed=0

compare() {  # label expected-file actual-file
  if ! cmp -s "$2" "$3"; then
    echo "--- $1: expected (-) / actual (+)"
    diff -u --label expected --label actual "$2" "$3" | tail -n +3
    failed=1
  fi
}

printf '? "in fails"\ny = "a"\nx = 1 / y\n? "after"\n' > fails.prg
printf 'DO fails\n? "next"\nQUIT\n' | "$qzsh" > out 2> err
status=$?
# The banner, then the prompts: no question, and the line after the failing one still runs.
sed -n '/^qz /,$p' out > prompts
printf 'qz %s> in fails\nqz %s> next\nqz %s> ' "$work" "$work" "$work" > expected
compare "piped shell, standard output" expected prompts
cat > expected <<TEXT
(Runtime error) 11 - Function argument value, type or count is invalid.
 in $work/fails.prg, line 3, column 5, program fails

(Stack trace)
 #001 in $work/fails.prg, line 3, column 5, program fails

Function argument value, type or count is invalid.
TEXT
compare "piped shell, error output" expected err
[ "$status" = 0 ] || { echo "piped shell: exit status $status"; failed=1; }

# 70,000 locals in the first line: more than the main stack's 65,536 slots.
{
  printf 'LOCAL v0'
  for ((i = 1; i < 70000; ++i)); do printf ', v%d' "$i"; done
  printf '\n? "never"\n'
} > crowded.prg
"$qzsh" crowded.prg > out 2> err < /dev/null
status=$?
cat > expected <<TEXT
(Runtime error) 9010 - Stack overflow.
 in $work/crowded.prg, line 1, column 7, program crowded

(Stack trace)
 #001 in $work/crowded.prg, line 1, column 7, program crowded

Stack overflow.
TEXT
compare "main program over the stack, error output" expected err
[ -s out ] && { echo "main program over the stack printed: $(cat out)"; failed=1; }
[ "$status" = 50 ] || { echo "main program over the stack: exit status $status, expected 50"; failed=1; }
exit $failed
