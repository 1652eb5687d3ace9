#!/usr/bin/env bash
# The file layer's fault injection belongs to the test configuration alone. Built without
# QZ_FAULT_INJECTION, the library holds neither variable's name and a program that writes a
# table runs whole with QZ_TEST_FAIL_AT_WRITE and QZ_TEST_KILL_AT_WRITE set; built with it, the
# first write fails as on a full disk (1105) and the first change kills the process.
# Usage: fault_injection.sh QZSH LIBRARY ON|OFF
set -u
qzsh=$1 library=$2 mode=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() {
  echo "$1"
  exit 1
}

cat > writes.prg <<'PRG'
CREATE TABLE t (k N(4), name C(10), note M)
INDEX ON k TAG k
FOR i = 1 TO 3
  APPEND BLANK
  REPLACE k WITH i
  REPLACE name WITH "n" + STR(i, 1)
  REPLACE note WITH REPLICATE("m", 100 * i)
ENDFOR
USE
USE t
? RECCOUNT(), LEN(note)
PRG

# One run in a fresh folder with one more variable set: its exit status, output in out.txt.
run_with() {
  rm -f t.dbf t.cdx t.fpt
  env "$1" "$qzsh" writes.prg > out.txt 2>&1
}

if [ "$mode" = OFF ]; then
  # (QZ_TEST_SLOW_PATHS, the switch of the fast paths, is read by every build.)
  if grep -q -a -E "QZ_TEST_(FAIL_AT_WRITE|KILL_AT_WRITE|KEY_BUILD_BUDGET)" "$library"; then
    fail "the library built without QZ_FAULT_INJECTION names a variable of the fault injection"
  fi
  for variable in QZ_TEST_FAIL_AT_WRITE=1 QZ_TEST_FAIL_AT_WRITE=3 QZ_TEST_KILL_AT_WRITE=1 QZ_TEST_KILL_AT_WRITE=2; do
    run_with "$variable"
    status=$?
    [ "$status" -eq 0 ] || { cat out.txt; fail "$variable: qzsh ended with status $status"; }
    [ "$(cat out.txt)" = "3 100" ] || { cat out.txt; fail "$variable: the table does not read back whole"; }
  done
else
  run_with QZ_TEST_FAIL_AT_WRITE=1
  status=$?
  [ "$status" -ne 0 ] && grep -q "Error writing to file" out.txt ||
    { cat out.txt; fail "QZ_TEST_FAIL_AT_WRITE=1: the first write did not fail (status $status)"; }
  run_with QZ_TEST_KILL_AT_WRITE=1
  status=$?
  [ "$status" -eq 137 ] || { cat out.txt; fail "QZ_TEST_KILL_AT_WRITE=1: qzsh was not killed (status $status)"; }
fi
echo "fault injection $mode: as built"
