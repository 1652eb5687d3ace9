* FOR loops whose counter the step cannot move: the sum rounds back to the counter where the step
* is less than half the gap between neighbouring doubles, or half of it where the tie keeps the
* counter (2^53 + 1 is 2^53; gaps of 2 from 2^53 on, 1024 from 2^62 on, 2048 from 2^63 on, so at
* 10^19); money keeps four decimals and a date whole days. The first test is the plain one, so the
* body runs once with a counter within its limit; the step then leaves the counter as it was, and
* the loop ends after that round, up and down, integer or numeric counter; ordinary loops are as
* ever. Printed: the rounds and how far the counter moved from its start, for a LOCAL counter
* whose body the VM runs one operation at a time (a loop that would not end stops after 20
* rounds), for one whose whole body is a sum of LOCALs (run in one operation with the fast paths
* on, into the test's time limit if it did not end) and for a PRIVATE counter whose body goes on
* with LOOP.
LOCAL aCases[25, 4], k, nMin
nMin = -9223372036854775807 - 1
k = 0
* text, from, to, step
k = add_case(@aCases, k, "5 TO 5", 5, 5, 1)
k = add_case(@aCases, k, "1.5 TO 1.5", 1.5, 1.5, 1)
k = add_case(@aCases, k, "1 TO 3", 1, 3, 1)
k = add_case(@aCases, k, "3 TO 1", 3, 1, 1)
k = add_case(@aCases, k, "10 TO 1 STEP -3", 10, 1, -3)
k = add_case(@aCases, k, "0 TO 1 STEP 0.25", 0, 1, 0.25)
k = add_case(@aCases, k, "1 TO 1 STEP 0", 1, 1, 0)
k = add_case(@aCases, k, "2^63 TO 2^63", 2 ^ 63, 2 ^ 63, 1)
k = add_case(@aCases, k, "10^19 TO 10^19", 10 ^ 19, 10 ^ 19, 1)
k = add_case(@aCases, k, "-(2^63) TO -(2^63) STEP -1", -(2 ^ 63), -(2 ^ 63), -1)
k = add_case(@aCases, k, "nMin TO nMin STEP -1", nMin, nMin, -1)
k = add_case(@aCases, k, "10^300 TO 10^300 STEP 0.5", 10 ^ 300, 10 ^ 300, 0.5)
* 10^19 is a double exactly, and so is 10^19 + 4096; between them lie only 10^19 + 2048 and the
* limit, and a step of 1 rounds back to 10^19: one round.
k = add_case(@aCases, k, "10^19 TO 10^19 + 4096", 10 ^ 19, 10 ^ 19 + 4096, 1)
k = add_case(@aCases, k, "2^62 TO 2^62", 2 ^ 62, 2 ^ 62, 1)
k = add_case(@aCases, k, "2^60 TO 2^60 + 1000 STEP 0.25", 2 ^ 60, 2 ^ 60 + 1000, 0.25)
k = add_case(@aCases, k, "-(2^55) TO -(2^55) - 100 STEP -1", -(2 ^ 55), -(2 ^ 55) - 100, -1)
k = add_case(@aCases, k, "2^52 TO 2^52 + 2 STEP 0.5", 2 ^ 52, 2 ^ 52 + 2, 0.5)
k = add_case(@aCases, k, "1 TO 2 STEP 10^-17", 1, 2, 10 ^ -17)
* The step moves 2^53 - 2 to 2^53, where it can move it no more: the round at 2^53 runs, then the
* loop ends.
k = add_case(@aCases, k, "2^53 - 2 TO 2^53 + 100", 2 ^ 53 - 2, 2 ^ 53 + 100, 1)
k = add_case(@aCases, k, "-(2^53) + 2 TO -(2^53) - 100 STEP -1", -(2 ^ 53) + 2, -(2 ^ 53) - 100, -1)
* Integers move by every step at any size; the double that an integer and a step of 0.5 make is the
* integer.
k = add_case(@aCases, k, "2^62 TO 2^62 + 2 (integers)", 4611686018427387904, 4611686018427387906, 1)
k = add_case(@aCases, k, "2^62 TO 2^62 + 2 STEP 0.5 (integers)", 4611686018427387904, 4611686018427387906, 0.5)
k = add_case(@aCases, k, "$1 TO $2 STEP 0.00001", $1, $2, 0.00001)
k = add_case(@aCases, k, "DATE(2020, 1, 1) TO DATE(2020, 1, 3) STEP 0.5", DATE(2020, 1, 1), DATE(2020, 1, 3), 0.5)
k = add_case(@aCases, k, "DATE(2020, 1, 1) TO DATE(2020, 1, 3)", DATE(2020, 1, 1), DATE(2020, 1, 3), 1)
FOR k = 1 TO ALEN(aCases, 1)
  ? aCases[k, 1] + ":", one_by_one(aCases[k, 2], aCases[k, 3], aCases[k, 4]), "|", ;
    summed(aCases[k, 2], aCases[k, 3], aCases[k, 4]), "|", private_counter(aCases[k, 2], aCases[k, 3], aCases[k, 4])
ENDFOR

* A zero step leaves the counter to the body: the loop runs while it differs from the limit.
LOCAL i, n
n = 0
FOR i = 1 TO 3 STEP 0
  n = n + 1
  i = i + 1
ENDFOR
? "1 TO 3 STEP 0, the body adding 1:", n, i

* A body that puts the counter where the step cannot move it: that round is the last.
n = 0
FOR i = 1 TO 10
  n = n + 1
  i = 2 ^ 62
ENDFOR
? "1 TO 10, the body setting 2^62:", n, i - 2 ^ 62

FUNCTION add_case(aCases, k, cText, nFrom, nTo, nStep)
  k = k + 1
  aCases[k, 1] = cText
  aCases[k, 2] = nFrom
  aCases[k, 3] = nTo
  aCases[k, 4] = nStep
  RETURN k
ENDFUNC

* The rounds and how far the counter moved.
FUNCTION one_by_one(nFrom, nTo, nStep)
  LOCAL i, n
  n = 0
  FOR i = nFrom TO nTo STEP nStep
    n = n + 1
    IF n >= 20
      EXIT
    ENDIF
  ENDFOR
  RETURN TRANSFORM(n) + " " + TRANSFORM(i - nFrom)
ENDFUNC

FUNCTION summed(nFrom, nTo, nStep)
  LOCAL i, n, nOne
  n = 0
  nOne = 1
  FOR i = nFrom TO nTo STEP nStep
    n = n + nOne
  ENDFOR
  RETURN TRANSFORM(n) + " " + TRANSFORM(i - nFrom)
ENDFUNC

FUNCTION private_counter(nFrom, nTo, nStep)
  PRIVATE i, n
  n = 0
  FOR i = nFrom TO nTo STEP nStep
    n = n + 1
    IF n < 20
      LOOP
    ENDIF
    EXIT
  ENDFOR
  RETURN TRANSFORM(n) + " " + TRANSFORM(i - nFrom)
ENDFUNC
