* Loops over the elements of arrays found by name (a[i] = v and s = s + a[i], i a LOCAL): the
* variable the name denotes is looked up again whenever a PRIVATE, a PARAMETERS, a RELEASE or a
* return may have changed it, and everything the short way does not handle goes the full way.
PRIVATE a
LOCAL i, s, e, cHome, cDir
DIMENSION a[5]
fill(10)
? "main", total()
? "hidden", hide()
? "main again", total(), ALEN(a)
PRIVATE c
DIMENSION c[2]
c[1] = 1000
c[2] = 2000
? "by parameter", bypar(a), bypar(c), bypar(a)
? "deep", deep(3)
* Values the short way leaves alone: texts, nulls, a number that is no integer, an overflow.
a[2] = "x"
TRY
  ? total()
CATCH TO e
  ? "text", e.ErrorNo
ENDTRY
FOR i = 1 TO 5
  a[i] = IIF(i = 3, .NULL., i)
ENDFOR
? "null", total()
FOR i = 1 TO 5
  a[i] = i + 0.5
ENDFOR
? "numeric", total()
a[1] = 9223372036854775807
a[2] = 1
FOR i = 3 TO 5
  a[i] = 0
ENDFOR
? "overflow", total()
* An index that is no integer, or out of range.
FOR i = 1 TO 2
  a[i] = 7
ENDFOR
i = 2.0
? "numeric index", a[i]
FOR i = 5 TO 7
  TRY
    a[i] = 1
    ? "stored", i
  CATCH TO e
    ? "write", i, e.ErrorNo
  ENDTRY
  TRY
    s = 0
    s = s + a[i]
    ? "read", i, s
  CATCH TO e
    ? "read", i, e.ErrorNo
  ENDTRY
ENDFOR
* A shared array is copied before the store; the other holder keeps its values.
PRIVATE b
fill(1)
b = a
FOR i = 1 TO 5
  a[i] = -i
ENDFOR
? "shared", a[1], a[5], b[1], b[5]
* A table with fields I and A: the index is the field I, the array is still the variable.
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_array_private_loops_" + SYS(3)
MKDIR &cDir
CD &cDir
CREATE TABLE t (I N(3), A N(3))
APPEND BLANK
REPLACE I WITH 4
REPLACE A WITH 99
? ALEN(m.a), m.a[4]
FOR i = 1 TO 2
  a[i] = 100 + i
  s = 0
  s = s + a[i]
  ? "field", i, s
ENDFOR
? a[1], a[2], a[4]
USE
CD &cHome
RUN rm -rf &cDir
* A private array that is gone once its function returned, then no array at all.
? "made", makez()
TRY
  ? sumz()
CATCH TO e
  ? "gone", e.ErrorNo, e.Message
ENDTRY
a = 5
TRY
  ? total()
CATCH TO e
  ? "no array", e.ErrorNo
ENDTRY

FUNCTION fill(n)
  LOCAL i
  FOR i = 1 TO ALEN(a)
    a[i] = i * n
  ENDFOR
ENDFUNC

FUNCTION total
  LOCAL i, s
  s = 0
  FOR i = 1 TO ALEN(a)
    s = s + a[i]
  ENDFOR
  RETURN s
ENDFUNC

FUNCTION hide
  PRIVATE a
  DIMENSION a[3]
  fill(100)
  RETURN total()
ENDFUNC

FUNCTION bypar
  PARAMETERS a
  RETURN total()
ENDFUNC

FUNCTION makez
  PRIVATE z
  DIMENSION z[3]
  LOCAL i
  FOR i = 1 TO 3
    z[i] = i
  ENDFOR
  RETURN sumz()
ENDFUNC

FUNCTION sumz
  LOCAL i, s
  s = 0
  FOR i = 1 TO 3
    s = s + z[i]
  ENDFOR
  RETURN s
ENDFUNC

FUNCTION deep(n)
  LOCAL r
  PRIVATE a
  DIMENSION a[n]
  fill(n)
  r = total()
  IF n > 1
    r = r + deep(n - 1) * 1000
  ENDIF
  RETURN r + total() * 0
ENDFUNC
