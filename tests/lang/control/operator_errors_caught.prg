* Type errors of the operators caught by TRY: each operator's error number and message, what
* AERROR, ERROR() and MESSAGE() report for them, the frame the CATCH runs in, nested TRY,
* FINALLY, a WHEN that declines and one that takes, an error raised inside CATCH, an operator
* failing in a called function, in a macro and in EVALUATE, a null operand (no error), and many
* errors in a loop; then an error left uncaught in a function, reported at its operator.
LOCAL e, i, n, a, t, v, d, s, l
LOCAL ops[9]
v = "a"
d = DATE(2024, 1, 31)
l = .T.
ops[1] = "1 / v"
ops[2] = "2 * v"
ops[3] = "3 - v"
ops[4] = "4 + v"
ops[5] = "5 % v"
ops[6] = "6 ^ v"
ops[7] = "7 < v"
ops[8] = "d + d"
ops[9] = "l + 1"
FOR i = 1 TO 9
  TRY
    DO CASE
      CASE i = 1
        t = 1 / v
      CASE i = 2
        t = 2 * v
      CASE i = 3
        t = 3 - v
      CASE i = 4
        t = 4 + v
      CASE i = 5
        t = 5 % v
      CASE i = 6
        t = 6 ^ v
      CASE i = 7
        t = 7 < v
      CASE i = 8
        t = d + d
      OTHERWISE
        t = l + 1
    ENDCASE
    ? "never", i
  CATCH TO e
    n = AERROR(a)
    ? ops[i], e.ErrorNo, e.Message, "[" + e.Detail + "]", n, a[1], a[2], ERROR(), MESSAGE()
  ENDTRY
ENDFOR

* A null operand gives null, not an error.
? "null", VARTYPE(.NULL. / v), VARTYPE(v - .NULL.), VARTYPE(.NULL. + v)

* The CATCH runs in the frame of the failing operator.
TRY
  t = 1
  t = t / v
CATCH TO e
  n = ASTACKINFO(a)
  ? "stack", n, a[n, 3], a[n, 5], t
ENDTRY

* Nested: the inner WHEN declines, its FINALLY runs, the outer CATCH takes the same error.
TRY
  TRY
    t = i * v
  CATCH TO e WHEN e.ErrorNo = 12
    ? "never"
  FINALLY
    ? "inner finally"
  ENDTRY
CATCH TO e WHEN e.ErrorNo = 11
  ? "outer took", e.ErrorNo, e.Message
ENDTRY

* An operator error inside CATCH replaces the one caught.
TRY
  TRY
    t = i / v
  CATCH TO e
    ? "first", e.ErrorNo
    t = e.ErrorNo + v
  FINALLY
    ? "finally after the error in catch"
  ENDTRY
CATCH TO e
  ? "second", e.ErrorNo, e.Message
ENDTRY

* From a called function, past its own frame.
TRY
  t = divide(3, v)
CATCH TO e
  n = AERROR(a)
  ? "from callee", e.ErrorNo, n, a[1]
ENDTRY

* From a macro and from EVALUATE.
s = "t = 1 / v"
TRY
  &s
CATCH TO e
  ? "macro", e.ErrorNo
ENDTRY
TRY
  t = EVALUATE("2 - v")
CATCH TO e
  ? "evaluate", e.ErrorNo
ENDTRY

* Over and over: each time the same error, the loop's values intact.
n = 0
FOR i = 1 TO 1000
  TRY
    t = i / v
  CATCH TO e
    n = n + e.ErrorNo
  FINALLY
    n = n + 1
  ENDTRY
ENDFOR
? "loop", n, i

* The same operator error not caught: reported at the operator in the function.
? "uncaught next"
t = divide(4, v)
? "never"

FUNCTION divide(x, y)
  LOCAL r
  r = x / y
  RETURN r
ENDFUNC
