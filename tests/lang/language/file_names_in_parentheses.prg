* A file or folder name in parentheses is an expression, evaluated when the command runs, in every
* command that takes one: each command below takes the name held in x (and y), in a program file
* and through EXECSCRIPT, and shows what it did. A name the file system refuses (a part longer
* than it takes) raises 202 with the name, whichever command is given it.
PRIVATE x, y, cHome, cDir, cRan
LOCAL aCases[16, 4], i, e, cResult, cLong, cCommand
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_file_names_in_parentheses_" + SYS(3)
MKDIR (cDir)
CD (cDir)
STRTOFILE("cRan = 'ran'" + CHR(10), "run me.prg")
STRTOFILE("FUNCTION from_library()" + CHR(10) + "RETURN 'called'" + CHR(10) + "ENDFUNC" + CHR(10), ;
  "library.prg")

* command, x, y, what shows what it did
aCases[1, 1] = "MKDIR (x)"
aCases[1, 2] = "sub dir"
aCases[1, 3] = ""
aCases[1, 4] = "TRANSFORM(DIRECTORY('sub dir'))"
aCases[2, 1] = "CD (x)"
aCases[2, 2] = "sub dir"
aCases[2, 3] = ""
aCases[2, 4] = "JUSTFNAME(LEFT(CURDIR(), LEN(CURDIR()) - 1))"
aCases[3, 1] = "CD ( x )"
aCases[3, 2] = ".."
aCases[3, 3] = ""
aCases[3, 4] = "TRANSFORM(CURDIR() == ADDBS(cDir))"
aCases[4, 1] = "CREATE TABLE (x) (n N(3))"
aCases[4, 2] = "first table"
aCases[4, 3] = ""
aCases[4, 4] = "TRANSFORM(FILE('first table.dbf'))"
aCases[5, 1] = "USE (x)"
aCases[5, 2] = "first table"
aCases[5, 3] = ""
aCases[5, 4] = "ALIAS()"
aCases[6, 1] = "COPY TO (x)"
aCases[6, 2] = "second table"
aCases[6, 3] = ""
aCases[6, 4] = "TRANSFORM(FILE('second table.dbf'))"
aCases[7, 1] = "ALTER TABLE (x) ADD COLUMN c C(3)"
aCases[7, 2] = "first table"
aCases[7, 3] = ""
aCases[7, 4] = "TYPE('c')"
aCases[8, 1] = "RENAME TABLE (x) TO (y)"
aCases[8, 2] = "second table"
aCases[8, 3] = "third table"
aCases[8, 4] = "TRANSFORM(FILE('third table.dbf'))"
aCases[9, 1] = "DROP TABLE (x)"
aCases[9, 2] = "third table"
aCases[9, 3] = ""
aCases[9, 4] = "TRANSFORM(FILE('third table.dbf'))"
aCases[10, 1] = "DO (x)"
aCases[10, 2] = "run me.prg"
aCases[10, 3] = ""
aCases[10, 4] = "cRan"
aCases[11, 1] = "DELETE FILE (x)"
aCases[11, 2] = "run me.prg"
aCases[11, 3] = ""
aCases[11, 4] = "TRANSFORM(FILE('run me.prg'))"
aCases[12, 1] = "SET PROCEDURE TO (x)"
aCases[12, 2] = "library"
aCases[12, 3] = ""
aCases[12, 4] = "from_library()"
aCases[13, 1] = "SET PATH TO (x)"
aCases[13, 2] = "sub dir"
aCases[13, 3] = ""
aCases[13, 4] = "SET('PATH')"
aCases[14, 1] = "SET PATH TO (x), (y)"
aCases[14, 2] = "sub dir"
aCases[14, 3] = ".."
aCases[14, 4] = "SET('PATH')"
aCases[15, 1] = "USE"
aCases[15, 2] = ""
aCases[15, 3] = ""
aCases[15, 4] = "ALIAS()"
aCases[16, 1] = "DELETE FILE (x)"
aCases[16, 2] = "first table.dbf"
aCases[16, 3] = ""
aCases[16, 4] = "TRANSFORM(FILE('first table.dbf'))"

FOR i = 1 TO ALEN(aCases, 1)
  x = aCases[i, 2]
  y = aCases[i, 3]
  cRan = ""
  cResult = aCases[i, 1] + " [" + x + "]"
  TRY
    EXECSCRIPT(aCases[i, 1])
    cResult = cResult + ": " + EVALUATE(aCases[i, 4])
  CATCH TO e
    cResult = cResult + ": error " + TRANSFORM(e.ErrorNo) + " " + e.Message
  ENDTRY
  ? cResult
ENDFOR
SET PATH TO

* The same forms written in the program itself.
x = "sub dir"
CD (x)
? JUSTFNAME(LEFT(CURDIR(), LEN(CURDIR()) - 1))
x = ".."
CD (x)
? CURDIR() == ADDBS(cDir)

* A name the file system refuses.
cLong = REPLICATE("a ", 200)
FOR EACH cCommand IN ARRAY("MKDIR (x)", "CD (x)", "USE (x)", "CREATE TABLE (x) (n N(3))", "DO (x)", ;
    "DELETE FILE (x)", "DROP TABLE (x)", "RENAME TABLE (x) TO (y)", "ALTER TABLE (x) ADD COLUMN c C(3)", ;
    "SET PROCEDURE TO (x)")
  x = cLong
  y = "other"
  TRY
    EXECSCRIPT(cCommand)
    ? cCommand, "no error"
  CATCH TO e
    ? cCommand, e.ErrorNo, AT(cLong, e.Message) > 0
  ENDTRY
ENDFOR
x = "first"
y = cLong
CREATE TABLE (x) (n N(3))
TRY
  COPY TO (y)
CATCH TO e
  ? "COPY TO (y)", e.ErrorNo, AT(cLong, e.Message) > 0
ENDTRY
USE
TRY
  RENAME TABLE (x) TO (y)
CATCH TO e
  ? "RENAME TABLE (x) TO (y)", e.ErrorNo, AT(cLong, e.Message) > 0
ENDTRY
? FILE("first.dbf")
CD (cHome)
RUN rm -rf "&cDir"
