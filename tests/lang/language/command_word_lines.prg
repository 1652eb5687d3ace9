* A command word before a parenthesised expression and "=", before a member of the WITH object or
* before the alias arrow starts the command; a number directly before .AND. or .OR. ends there; a
* command word alone before "=" names a variable; an element of an array named like a command is
* assigned where no command form takes the line.
LOCAL a, b, i, n, x, y, o, e, nPos, nLen, cHome, cDir
a = 4
b = 6
IF (a + b) = 10
  ? "IF (a + b) = 10"
ENDIF
IF(a)=4
  ? "IF(a)=4"
ENDIF
DO CASE
CASE (a * 2) = 6
  ? "wrong case"
CASE(a * 2)=8
  ? "CASE(a * 2)=8"
ENDCASE
? "RETURN (k % 2) = 0:", even(4), even(3)
SET ASSERTS ON
ASSERT (a) = 4
? "ASSERT (a) = 4 holds"
TRY
  ASSERT (a) = 5
CATCH TO e
  ? "ASSERT (a) = 5 fails:", e.ErrorNo
ENDTRY
TRY
  THROW (a) = 4
CATCH TO e
  ? "THROW (a) = 4 throws", e.UserValue
ENDTRY

* The same commands over the members of a WITH object, written with "=".
o = CREATEOBJECT("Empty")
ADDPROPERTY(o, "Visible", .T.)
ADDPROPERTY(o, "Size", 3)
ADDPROPERTY(o, "aX[2]")
o.aX[1] = 1
WITH o
  IF .Visible = .T.
    ? "IF .Visible = .T."
  ENDIF
  IF .Size = 3 AND .Visible = .T.
    ? "IF .Size = 3 AND .Visible = .T."
  ENDIF
  IF .aX[1] = 1
    ? "IF .aX[1] = 1"
  ENDIF
  IF ->Size = 3
    ? "IF ->Size = 3"
  ENDIF
  DO CASE
  CASE .Size = 4
    ? "wrong case"
  CASE .Size = 3
    ? "CASE .Size = 3"
  ENDCASE
  ? "RETURN .Size = 3:", size_is(o, 3), size_is(o, 4)
ENDWITH

* SEEK takes the key after the word.
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_command_word_lines_" + SYS(3)
MKDIR (cDir)
CD (cDir)
CREATE TABLE t (k L, v N(3))
INDEX ON k TAG k
FOR i = 1 TO 3
  APPEND BLANK
  REPLACE k WITH i = 2
  REPLACE v WITH i
ENDFOR
x = 2
SEEK (x) = 2
? "SEEK (x) = 2:", FOUND(), v
SEEK(x)=3
? "SEEK(x)=3:", FOUND(), v
USE
CD (cHome)
RUN rm -rf &cDir

* A number directly before .AND. or .OR.
nPos = 5
nLen = 3
IF nPos>0.AND.nLen<10
  ? "IF nPos>0.AND.nLen<10"
ENDIF
? "nPos==5.OR.nPos==6:", nPos==5.OR.nPos==6, nLen==5.OR.nLen==6

* A command word alone before "=" is a variable.
run = 1
cd = "work"
use =3
do =4
select = 5
? "variables:", run, cd, use, do, select

* An array named like a command: assigned where no command form takes the line.
DIMENSION pack[2], zap[2]
pack[1] = "pack"
zap(2) = "zap"
? "elements:", pack[1], zap[2]

* Lines that read the same as before.
x = (a) = 4
? "x = (a) = 4:", x
? (a) = 4
STORE (a) = 5 TO y
? "STORE (a) = 5 TO y:", y
n = 0
DO WHILE (n) = 0
  n = n + 1
ENDDO
? "DO WHILE (n) = 0 ran", n

FUNCTION even(k)
  RETURN (k % 2) = 0
ENDFUNC

FUNCTION size_is(o, nSize)
  WITH o
    RETURN .Size = nSize
  ENDWITH
ENDFUNC
