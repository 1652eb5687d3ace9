* Pairs of operations the interpreter runs as one where their operands allow, and what each pair
* leaves to the operations as compiled: n = n + 1 on a LOCAL, !x before a jump, an optional clause
* of a command left out, and a built-in called without arguments.
PRIVATE cHome, cDir
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_fused_pairs_" + SYS(3)
MKDIR &cDir
CD &cDir
LOCAL n, x, e, k
* n = n + <constant>: an integer, a numeric, past the 64-bit range, a null, a text, a reference.
n = 0
FOR k = 1 TO 4
  n = n + 1
ENDFOR
? n
n = 0.5
n = n + 2
? n
n = 9223372036854775807
n = n + 1
? n
n = .NULL.
n = n + 1
? n
n = "a"
TRY
  n = n + 1
CATCH TO e
  ? "error", e.ErrorNo, n
ENDTRY
n = 5
? bump(@n), n
n = -3
n = n + 7
? n
* !x before a jump: true, false, null (no turn) and a value that is no logical.
x = .F.
k = 0
DO WHILE !x
  k = k + 1
  x = k >= 3
ENDDO
? k
x = .NULL.
IF !x
  ? "null taken"
ELSE
  ? "null not taken"
ENDIF
x = 1
TRY
  IF !x
    ? "no"
  ENDIF
CATCH TO e
  ? "error", e.ErrorNo
ENDTRY
* Built-ins of no arguments in a walk, and SKIP with and without its clauses.
CREATE TABLE fp (ID N(4))
FOR k = 1 TO 5
  APPEND BLANK
  REPLACE ID WITH k * 10
ENDFOR
GO TOP
k = 0
DO WHILE !EOF()
  k = k + ID
  SKIP
ENDDO
? k, EOF(), RECNO()
GO TOP
SKIP 2
? RECNO()
SKIP -1
? RECNO()
SKIP IN fp
? RECNO()
SKIP 1 IN 1
? RECNO()
USE
TRY
  ? EOF()
CATCH TO e
  ? "error", e.ErrorNo
ENDTRY
TRY
  SKIP
CATCH TO e
  ? "error", e.ErrorNo
ENDTRY
CD &cHome
RUN rm -rf &cDir

FUNCTION bump(r)
  r = r + 1
  RETURN r
ENDFUNC
