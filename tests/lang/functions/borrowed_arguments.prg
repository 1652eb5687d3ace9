* Built-ins that only read their arguments, called with texts held by LOCALs and constants: the
* texts stay whole through errors raised inside the calls, by-reference parameters, results
* written over the LOCAL they came from, and a table whose fields have the LOCALs' names.
LOCAL c, s, n, lg, i, e, t, cHome, cDir
c = "2024-01-15;alpha;beta;"
n = -3
lg = .T.
* The built-ins raise with the texts in their argument slots, again and again; an argument of
* the wrong type is refused before the call.
t = 0
FOR i = 1 TO 200
  TRY
    s = SUBSTR(c, n)
  CATCH TO e
    t = t + e.ErrorNo
  ENDTRY
  TRY
    s = AT(";", c, 0)
  CATCH TO e
    t = t + e.ErrorNo
  ENDTRY
  TRY
    s = REPLICATE(c, 2^62)
  CATCH TO e
    t = t + e.ErrorNo
  ENDTRY
  TRY
    s = RIGHT(c, lg)
  CATCH TO e
    t = t + e.ErrorNo
  ENDTRY
ENDFOR
? t, c, LEN(c)
* Each result written over the text it was made from.
s = c
FOR i = 1 TO 50
  s = STRTRAN(s, ";", ";;")
  s = LEFT(s, 40)
ENDFOR
? s, LEN(s), c
? twice(@c), c
? twice(c), c
* A field of the selected table hides the LOCAL of its name.
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_borrowed_arguments_" + SYS(3)
MKDIR &cDir
CD &cDir
CREATE TABLE borrowed (c C(8))
APPEND BLANK
REPLACE c WITH "fld;x"
? "[" + STRTRAN(c, ";", ", ") + "]", LEN(c), UPPER(m.c)
USE
CD &cHome
RUN rm -rf &cDir
? "[" + STRTRAN(c, ";", ", ") + "]", LEN(c)
* A null argument gives a null result; a wrong one the error, at the call's line.
s = .NULL.
? STRTRAN(c, s), LEN(s)
TRY
  ? SUBSTR(c, c)
CATCH TO e
  ? e.ErrorNo, e.Message
ENDTRY

FUNCTION twice(p)
  p = STRTRAN(p, ";", "|")
  RETURN LEN(p) + AT("|", p)
