* Elements of two-dimensional arrays found by name: a PRIVATE array written and read in loops, by
* the callee that sees it, hidden by a callee's own PRIVATE array of the name and seen again,
* redimensioned and replaced by a number between the reads.
LOCAL i, j, e
PRIVATE a
DIMENSION a(3, 4)
FOR i = 1 TO 3
  FOR j = 1 TO 4
    a[i, j] = i * 10 + j
  ENDFOR
ENDFOR
? total(), own(), total()
DIMENSION a(2, 2)
? total()
a[2, 2] = "x"
TRY
  ? total()
CATCH TO e
  ? "error", e.ErrorNo
ENDTRY
TRY
  a[3, 1] = 1
CATCH TO e
  ? "error", e.ErrorNo
ENDTRY
a = 5
TRY
  ? first()
CATCH TO e
  ? "error", e.ErrorNo, e.Message
ENDTRY

FUNCTION total()
  LOCAL i, j, s
  s = 0
  FOR i = 1 TO ALEN(a, 1)
    FOR j = 1 TO ALEN(a, 2)
      s = s + a[i, j]
    ENDFOR
  ENDFOR
  RETURN s
ENDFUNC

FUNCTION first()
  RETURN a[1, 1]
ENDFUNC

FUNCTION own()
  PRIVATE a
  DIMENSION a(2, 5)
  STORE 2 TO a
  a[2, 5] = 100
  RETURN total()
ENDFUNC
