* Elements of a two-dimensional array found by name with LOCAL subscripts, written and read in
* loops: the values of every type go in and come out, a[i] reads the linear element, subscripts
* out of range, fractional, negative, texts or .NULL. raise what the element operations raise, the
* array redimensioned or replaced inside the loop is followed, one passed by reference is written
* through, a macro or EVALUATE names it, and a field of the selected table named like a subscript
* is read in the subscript's place. The last error is not caught: its report names the line and
* the function.
LOCAL i, j, k, s, e, n
PRIVATE a, cName
DIMENSION a(3, 4)
k = 100
FOR i = 1 TO 3
  FOR j = 1 TO 4
    a[i, j] = i * j + k
  ENDFOR
ENDFOR
s = 0
FOR i = 1 TO 3
  FOR j = 1 TO 4
    s = s + a[i, j]
  ENDFOR
ENDFOR
? s, a[2, 3], a[7], a[12]
* Values other than integers go in and come out; a text element then takes the general way.
i = 2
j = 1
a[i, j] = "text"
? a[i, j], a[5]
a[i, j] = 2.5
s = 0
s = s + a[i, j]
? s
a[i, j] = .NULL.
? a[i, j]
a[i, j] = DATE(2024, 2, 29)
? a[i, j]
* Subscripts outside the array, of other types, or with decimals.
FOR n = 1 TO 8
  DO CASE
  CASE n = 1
    i = 4
    j = 1
  CASE n = 2
    i = 1
    j = 5
  CASE n = 3
    i = 0
    j = 1
  CASE n = 4
    i = -1
    j = 2
  CASE n = 5
    i = 1.5
    j = 2
  CASE n = 6
    i = "1"
    j = 2
  CASE n = 7
    i = .NULL.
    j = 2
  OTHERWISE
    i = 9223372036854775807
    j = 9223372036854775807
  ENDCASE
  TRY
    ? n, "read", a[i, j]
  CATCH TO e
    ? n, "read error", e.ErrorNo
  ENDTRY
  TRY
    a[i, j] = n
    ? n, "written", a[i, j]
  CATCH TO e
    ? n, "write error", e.ErrorNo
  ENDTRY
ENDFOR
* Redimensioned and replaced inside the loops.
DIMENSION a(2, 2)
STORE 1 TO a
s = 0
FOR i = 1 TO 3
  FOR j = 1 TO 2
    TRY
      s = s + a[i, j]
    CATCH TO e
      ? "row", i, "error", e.ErrorNo
      DIMENSION a(3, 2)
      a[i, j] = 10
      s = s + a[i, j]
    ENDTRY
  ENDFOR
ENDFOR
? s, ALEN(a, 1), a[3, 1], a[3, 2]
DIMENSION a(2, 3)
FOR i = 1 TO 2
  FOR j = 1 TO 3
    a[i, j] = i * j
    IF i = 1 AND j = 3
      DIMENSION a(2, 4)
    ENDIF
  ENDFOR
ENDFOR
? a[1, 1], a[1, 2], a[1, 3], a[2, 1], a[2, 3], a[2, 4], ALEN(a)
* One-dimensional now: two subscripts are refused, one reads.
DIMENSION a(4)
STORE 3 TO a
TRY
  i = 1
  j = 1
  ? a[i, j]
CATCH TO e
  ? "one dimension", e.ErrorNo
ENDTRY
i = 4
? a[i]
* Passed by reference and written by the callee; a copy keeps its own elements.
DIMENSION a(2, 2)
STORE 0 TO a
fill(@a)
? a[1, 1], a[2, 2]
PRIVATE b
DIMENSION b(2, 2)
b = a
i = 2
j = 2
a[i, j] = -1
? a[i, j], b[i, j]
* Named through a macro and EVALUATE.
cName = "a"
i = 1
j = 2
&cName[i, j] = 77
? a[1, 2], &cName[i, j], EVALUATE("a[1, 2] + 1")
* A text in place of the array.
a = "abc"
i = 1
j = 1
TRY
  ? a[i, j]
CATCH TO e
  ? "not an array", e.ErrorNo
ENDTRY
* A table with a field named like a subscript: the field is read in its place.
DIMENSION a(3, 3)
STORE 0 TO a
PRIVATE cHome, cDir
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_two_dims_locals_" + SYS(3)
MKDIR &cDir
CD &cDir
CREATE TABLE rows (i I)
APPEND BLANK
REPLACE i WITH 3
i = 1
j = 2
a[i, j] = 5
? a[3, 2], a[1, 2], a[i, j]
USE
? a[i, j]
CD &cHome
RUN rm -rf &cDir
DIMENSION a(2, 2)
last()

FUNCTION fill(x)
  LOCAL r, c
  FOR r = 1 TO 2
    FOR c = 1 TO 2
      x[r, c] = r * 10 + c
    ENDFOR
  ENDFOR
ENDFUNC

FUNCTION last()
  LOCAL r, c
  r = 3
  c = 1
  RETURN a[r, c]
ENDFUNC
