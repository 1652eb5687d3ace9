* A name or value in parentheses after TO and TAG is the clause's value: each command below takes
* the one held in x, in a program file and through EXECSCRIPT, and shows what it set. (TO and TAG
* are names too: `TO (x)` and `TAG (x)` must not read as calls.)
PRIVATE x, n, nLast, cHome, cDir
LOCAL aCases[18, 3], i, e, cResult
STORE 0 TO n, nLast
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_names_in_parentheses_" + SYS(3)
MKDIR &cDir
CD &cDir

CREATE TABLE people (name C(10), city C(10))
APPEND BLANK
REPLACE name WITH "Bea"
REPLACE city WITH "Zug"
APPEND BLANK
REPLACE name WITH "Al"
REPLACE city WITH "Aarau"

* command, the value of x, what shows the setting
aCases[1, 1] = "SET DATE TO (x)"
aCases[1, 2] = "ansi"
aCases[1, 3] = "DTOC(DATE(2024, 5, 17))"
aCases[2, 1] = "SET DATE TO(x)"
aCases[2, 2] = "german"
aCases[2, 3] = "DTOC(DATE(2024, 5, 17))"
aCases[3, 1] = "SET DATE (x)"
aCases[3, 2] = "british"
aCases[3, 3] = "DTOC(DATE(2024, 5, 17))"
aCases[4, 1] = "INDEX ON name TAG (x)"
aCases[4, 2] = "byname"
aCases[4, 3] = "ORDER()"
aCases[5, 1] = "INDEX ON city TAG(x) DESCENDING"
aCases[5, 2] = "bycity"
aCases[5, 3] = "ORDER() + IIF(DESCENDING(), ' descending', '')"
aCases[6, 1] = "SET ORDER TO TAG (x)"
aCases[6, 2] = "byname"
aCases[6, 3] = "ORDER() + ' ' + first()"
aCases[7, 1] = "SET ORDER TO TAG(x)"
aCases[7, 2] = "bycity"
aCases[7, 3] = "ORDER() + ' ' + first()"
aCases[8, 1] = "SET ORDER TO TAG (x) DESCENDING"
aCases[8, 2] = "byname"
aCases[8, 3] = "ORDER() + ' ' + first()"
aCases[9, 1] = "SET ORDER TO TAG (x) IN people ASCENDING"
aCases[9, 2] = "bycity"
aCases[9, 3] = "ORDER() + ' ' + first()"
aCases[10, 1] = "SET ORDER TO (x)"
aCases[10, 2] = "byname"
aCases[10, 3] = "ORDER() + ' ' + first()"
aCases[11, 1] = "DELETE TAG (x)"
aCases[11, 2] = "bycity"
aCases[11, 3] = "TRANSFORM(ATAGINFO(aTags)) + ' ' + aTags[1, 1]"
aCases[12, 1] = "SET DECIMALS TO (x)"
aCases[12, 2] = 4
aCases[12, 3] = "TRANSFORM(1 / 3)"
aCases[13, 1] = "SET FDOW TO (x)"
aCases[13, 2] = 3
aCases[13, 3] = "TRANSFORM(SET('FDOW'))"
aCases[14, 1] = "SET POINT TO (x)"
aCases[14, 2] = ","
aCases[14, 3] = "TRANSFORM(1.5)"
aCases[15, 1] = "SET POINT TO (x)"
aCases[15, 2] = "."
aCases[15, 3] = "TRANSFORM(1.5)"
aCases[16, 1] = "SET HOURS TO (x)"
aCases[16, 2] = 12
aCases[16, 3] = "TRANSFORM(SET('HOURS'))"
aCases[17, 1] = "COPY TO (x)"
aCases[17, 2] = "copied"
aCases[17, 3] = "TRANSFORM(FILE('copied.dbf'))"
aCases[18, 1] = "FOR n = 1 TO (x)" + CHR(10) + "nLast = n" + CHR(10) + "ENDFOR"
aCases[18, 2] = 3
aCases[18, 3] = "TRANSFORM(nLast)"

FOR i = 1 TO ALEN(aCases, 1)
  x = aCases[i, 2]
  cResult = STRTRAN(aCases[i, 1], CHR(10), "; ")
  TRY
    EXECSCRIPT(aCases[i, 1])
    cResult = cResult + ": " + EVALUATE(aCases[i, 3])
  CATCH TO e
    cResult = cResult + ": error " + TRANSFORM(e.ErrorNo)
  ENDTRY
  ? cResult
ENDFOR

* The same forms written in the program itself, so that the program compiles with them.
x = "dmy"
SET DATE TO (x)
? DTOC(DATE(2024, 5, 17))
x = "byname"
SET ORDER TO TAG (x)
? ORDER(), first()
SET ORDER TO TAG (x) DESCENDING
? ORDER(), first()
USE
x = "people"
y = "renamed"
RENAME TABLE (x) TO (y)
? FILE("renamed.dbf")
CD &cHome
RUN rm -rf &cDir

FUNCTION first()
  GO TOP
  RETURN ALLTRIM(name)
ENDFUNC
