* FOR loops whose counter reaches an end of the integer range: past it the counter turns numeric
* (a double, which cannot hold the integer one past the end and rounds to 2^63 or -2^63), and the
* loop ends there, up or down, against an integer or a numeric limit, with an integer step or one
* smaller than 1. A numeric counter that its step still moves there keeps its last round (the last
* two cases). Each case runs as a loop whose body the VM runs one operation at a time and as one
* whose whole body is a sum of LOCALs, which it runs in one operation; a loop that would not end
* stops after 10 rounds in the first, and runs into the test's time limit in the second.
LOCAL aCases[12, 3], k, nMin
nMin = -9223372036854775807 - 1
* from, to, step
aCases[1, 1] = 9223372036854775805
aCases[1, 2] = 9223372036854775807
aCases[1, 3] = 1
aCases[2, 1] = nMin + 2
aCases[2, 2] = nMin
aCases[2, 3] = -1
aCases[3, 1] = 9223372036854775805
aCases[3, 2] = 2 ^ 63
aCases[3, 3] = 1
aCases[4, 1] = nMin + 2
aCases[4, 2] = -(2 ^ 63)
aCases[4, 3] = -1
aCases[5, 1] = 9223372036854775803
aCases[5, 2] = 9223372036854775807
aCases[5, 3] = 2
aCases[6, 1] = nMin + 4
aCases[6, 2] = nMin
aCases[6, 3] = -2
aCases[7, 1] = 9223372036854775800
aCases[7, 2] = 9223372036854775807
aCases[7, 3] = 0.5
aCases[8, 1] = -9223372036854775800
aCases[8, 2] = nMin
aCases[8, 3] = -0.5
aCases[9, 1] = -9223372036854775800
aCases[9, 2] = -(2 ^ 63)
aCases[9, 3] = -0.5
aCases[10, 1] = nMin
aCases[10, 2] = nMin + 2
aCases[10, 3] = 1
aCases[11, 1] = 2 ^ 62
aCases[11, 2] = 2 ^ 63
aCases[11, 3] = 2 ^ 62
aCases[12, 1] = -(2 ^ 62)
aCases[12, 2] = -(2 ^ 63)
aCases[12, 3] = -(2 ^ 62)
FOR k = 1 TO ALEN(aCases, 1)
  ? TRANSFORM(aCases[k, 1]), "TO", TRANSFORM(aCases[k, 2]), "STEP", TRANSFORM(aCases[k, 3]) + ":", ;
    one_by_one(aCases[k, 1], aCases[k, 2], aCases[k, 3]), "|", summed(aCases[k, 1], aCases[k, 2], aCases[k, 3])
ENDFOR

* The rounds and where the counter ended.
FUNCTION one_by_one(nFrom, nTo, nStep)
  LOCAL i, n
  n = 0
  FOR i = nFrom TO nTo STEP nStep
    n = n + 1
    IF n > 10
      EXIT
    ENDIF
  ENDFOR
  RETURN TRANSFORM(n) + " " + TRANSFORM(i)
ENDFUNC

FUNCTION summed(nFrom, nTo, nStep)
  LOCAL i, n, nOne
  n = 0
  nOne = 1
  FOR i = nFrom TO nTo STEP nStep
    n = n + nOne
  ENDFOR
  RETURN TRANSFORM(n) + " " + TRANSFORM(i)
ENDFUNC
