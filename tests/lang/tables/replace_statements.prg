* One REPLACE statement of a constant name run against whatever its moment offers: tables of
* other shapes in other areas, a field named like a variable, no table at all, a value the field
* refuses, a write from inside the table's own expressions, and a tag whose key a function reads.
LOCAL e, i, cHome, cDir
PRIVATE amount
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_replace_statements_" + SYS(3)
MKDIR &cDir
CD &cDir
SET EXCLUSIVE ON
CREATE TABLE ta (AMOUNT N(8,2), NAME C(6))
CREATE TABLE tb (NAME C(4), CODE C(2), AMOUNT N(5))
* The same statements (in put()) for both tables in turns, the fields at other places.
FOR i = 1 TO 6
  SELECT IIF(i % 2 = 1, "ta", "tb")
  APPEND BLANK
  put(i)
ENDFOR
SELECT ta
GO TOP
SCAN
  ?? AMOUNT, NAME, "|"
ENDSCAN
?
SELECT tb
SCAN
  ?? AMOUNT, NAME, CODE, "|"
ENDSCAN
?
* A variable of the field's name stays as it is; m. names the variable.
amount = 7
REPLACE AMOUNT WITH 99
? "field", tb.AMOUNT, "variable", m.amount
* Values the field refuses, in the loop and out of it.
FOR i = 1 TO 2
  TRY
    REPLACE AMOUNT WITH "text"
    ? "stored", AMOUNT
  CATCH TO e
    ? "refused", e.ErrorNo
  ENDTRY
  TRY
    REPLACE NAME WITH 12
    ? "stored", NAME
  CATCH TO e
    ? "refused", e.ErrorNo
  ENDTRY
  REPLACE NAME WITH "toolongtext"
  TRY
    REPLACE AMOUNT WITH 123456
  CATCH TO e
    ? "overflow", e.ErrorNo
  ENDTRY
  ? "[" + NAME + "]", AMOUNT
ENDFOR
* A write from inside the table's own filter expression, without and with a tag.
SET FILTER TO writer()
TRY
  GO TOP
  ? "no error"
CATCH TO e
  ? "filter", e.ErrorNo
ENDTRY
SET FILTER TO
INDEX ON keyof() TAG k
SET FILTER TO writer()
TRY
  GO TOP
  ? "no error"
CATCH TO e
  ? "filter with tag", e.ErrorNo
ENDTRY
SET FILTER TO
* The tag's key reads the field through a function: the written key is the new value.
SET ORDER TO TAG k
FOR i = 1 TO 3
  APPEND BLANK
  REPLACE NAME WITH "k" + STR(i, 1)
ENDFOR
SEEK "k2"
? FOUND(), NAME, RECNO()
GO TOP
REPLACE NAME WITH "zz"
SEEK "zz"
? FOUND(), NAME
SEEK "k1"
? FOUND()
* No table in the area: the statement raises as it always did.
USE
FOR i = 1 TO 2
  TRY
    put(i)
  CATCH TO e
    ? "no table", e.ErrorNo
  ENDTRY
ENDFOR
SELECT ta
USE
CD &cHome
RUN rm -rf &cDir

FUNCTION put(n)
  REPLACE AMOUNT WITH n * 10
  REPLACE NAME WITH "n" + STR(n, 1)
ENDFUNC

FUNCTION writer
  REPLACE NAME WITH "w"
  RETURN .T.
ENDFUNC

FUNCTION keyof
  RETURN NAME
ENDFUNC
