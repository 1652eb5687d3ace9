* A tag over one plain field follows a change of that field's null mark alone (its bytes stay
* blank), and stays put when another field of the record changes.
PRIVATE cHome, cDir
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_plain_key_bits_" + SYS(3)
MKDIR &cDir
CD &cDir
CREATE TABLE t (a C(5) NULL, b I)
INDEX ON a TAG a
APPEND BLANK
REPLACE a WITH "b"
REPLACE b WITH 1
APPEND BLANK
REPLACE b WITH 2
APPEND BLANK
REPLACE a WITH "a"
REPLACE b WITH 3
DO show WITH "start"
GO 2
REPLACE a WITH .NULL.
DO show WITH "record 2 null"
GO 2
REPLACE b WITH 20
DO show WITH "record 2 other field"
GO 2
REPLACE a WITH SPACE(5)
DO show WITH "record 2 blank again"
USE
USE t
DO show WITH "reopened"
USE
CD &cHome
RUN rm -rf &cDir

PROCEDURE show
LPARAMETERS cWhen
LOCAL cLine
cLine = cWhen + ":"
SET ORDER TO TAG a
GO TOP
DO WHILE !EOF()
  cLine = cLine + " " + TRANSFORM(RECNO()) + IIF(ISNULL(a), "(null)", "[" + a + "]") + TRANSFORM(b)
  SKIP
ENDDO
SEEK SPACE(5)
cLine = cLine + " | seek blank: " + IIF(FOUND(), TRANSFORM(RECNO()), "none")
? cLine
ENDPROC
