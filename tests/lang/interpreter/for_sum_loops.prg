* FOR loops whose whole body adds to a LOCAL (s = s + i): the sum, the counter, the step and the
* limit of every kind, sums and counters that leave the 64-bit range, and bodies that change the
* counter or the variable the limit came from.
LOCAL i, j, k, n, s, e
s = 0
FOR i = 1 TO 10
  s = s + i
ENDFOR
? s, i
* numeric limits compare as the FOR test compares them
s = 0
FOR i = 1 TO VAL("10.5")
  s = s + i
ENDFOR
? s, i
s = 0
FOR i = 12 TO 10.000000000000002 STEP -1
  s = s + i
ENDFOR
? s, i
s = 0
FOR i = 1 TO 3 - 2^-51
  s = s + i
ENDFOR
? s, i
k = 1
s = 0
FOR i = 9007199254740980 TO 9007199254740990.0
  s = s + k
ENDFOR
? s, i
* the sum leaves the 64-bit range in the middle of the loop and goes on as a number
s = 9223372036854775800
FOR i = 1 TO 6
  s = s + i
ENDFOR
? s, i, VARTYPE(s)
s = -9223372036854775800
FOR i = -1 TO -6 STEP -1
  s = s + i
ENDFOR
? s, i
* the counter leaves it: the loop ends as its step takes it
s = 0
FOR i = 9223372036854775805 TO 9223372036854775807
  s = s + k
ENDFOR
? s, i
s = 0
FOR i = 9223372036854775800 TO 9223372036854775807 STEP 4
  s = s + i
ENDFOR
? s, i
* the body adds to the counter itself, or the sum to itself
FOR i = 1 TO 100
  i = i + i
ENDFOR
? i
s = 1
FOR i = 1 TO 70
  s = s + s
ENDFOR
? s, i
* the limit's variable grows in the body: the limit was taken at the start
n = 5
FOR i = 1 TO n
  n = n + i
ENDFOR
? n, i
* a step in a LOCAL, a step that is a number, an addend that is a number
j = 3
s = 0
FOR i = 1 TO 20 STEP j
  s = s + i
ENDFOR
? s, i
s = 0
FOR i = 1 TO 3 STEP 0.5
  s = s + i
ENDFOR
? s, i
k = 2.5
s = 0
FOR i = 1 TO 4
  s = s + k
ENDFOR
? s, i
* loops that do not run, and a null limit
s = 0
FOR i = 5 TO 4
  s = s + i
ENDFOR
FOR i = 1 TO .NULL.
  s = s + i
ENDFOR
? s, i
* nested, and in a function
s = 0
FOR j = 1 TO 4
  FOR i = 1 TO j
    s = s + i
  ENDFOR
ENDFOR
? s, i, j
? sumto(1000), sumto(0), sumto(-3)
* a sum that is not a number: the error of the addition, on the body's line
s = "a"
TRY
  FOR i = 1 TO 3
    s = s + i
  ENDFOR
CATCH TO e
  ? e.ErrorNo, e.Message, i
ENDTRY
s = 0
k = .NULL.
FOR i = 1 TO 3
  s = s + k
ENDFOR
? s, i

FUNCTION sumto(n)
  LOCAL i, s
  s = 0
  FOR i = 1 TO n
    s = s + i
  ENDFOR
  RETURN s
ENDFUNC
