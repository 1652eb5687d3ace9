* A filter set before ALTER TABLE still tests the columns it names afterwards, also when a
* dropped column moved them; a filter naming the dropped column itself is refused like a
* missing variable once the table is looked at through it. CONTINUE after ALTER TABLE goes on
* with the conditions of the LOCATE before it in the same way.
PRIVATE cHome, cDir
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_filter_columns_" + SYS(3)
MKDIR &cDir
CD &cDir

CREATE TABLE t (k N(3), c C(3), d C(3), e C(3))
LOCAL i
FOR i = 1 TO 4
  APPEND BLANK
  REPLACE k WITH i
  REPLACE c WITH IIF(i % 2 = 0, "c", "-")
  REPLACE d WITH IIF(i < 3, "d", "-")
  REPLACE e WITH "e" + TRANSFORM(i)
ENDFOR
SET FILTER TO c = "c" AND e <> "e4"
show("set")
ALTER TABLE t DROP COLUMN k
show("drop k")
ALTER TABLE t DROP COLUMN d
show("drop d")
ALTER TABLE t ADD COLUMN f N(2)
show("add f")
PACK
show("pack")
TRY
  ALTER TABLE t DROP COLUMN c
CATCH TO oErr
  ? "drop c ->", oErr.ErrorNo, oErr.Message
ENDTRY
SET FILTER TO
show("no filter")
USE

CREATE TABLE l (k N(3), c C(3), d C(3))
FOR i = 1 TO 5
  APPEND BLANK
  REPLACE k WITH i
  REPLACE c WITH IIF(i % 2 = 0, "c", "-")
  REPLACE d WITH IIF(i < 4, "d", "-")
ENDFOR
LOCATE FOR c = "c"
? "locate", FOUND(), RECNO()
ALTER TABLE l DROP COLUMN k
CONTINUE
? "continue", FOUND(), RECNO()
CONTINUE
? "continue", FOUND(), RECNO()
CONTINUE
? "continue", FOUND(), EOF()
GO TOP
LOCATE FOR c = "c" WHILE d = "d"
? "locate while", FOUND(), RECNO()
ALTER TABLE l ADD COLUMN z N(1)
ALTER TABLE l DROP COLUMN z
CONTINUE
? "continue", FOUND(), RECNO()
CONTINUE
? "continue while", FOUND(), RECNO()
USE

CD &cHome
RUN rm -rf &cDir

PROCEDURE show(cWhat)
  LOCAL cRow, nF, aF
  nF = AFIELDS(aF)
  cRow = cWhat + " (" + TRANSFORM(nF) + " fields):"
  SCAN
    cRow = cRow + " " + TRANSFORM(RECNO()) + "=" + RTRIM(e)
  ENDSCAN
  ? cRow
ENDPROC
