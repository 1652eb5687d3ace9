* A text compiled while a table runs its own expression (LOCATE FOR, SET FILTER, INDEX ON key and
* FOR, a function they call, a macro line) names that table's fields; the same text later means
* what it would mean compiled afresh: the fields of another table of another layout and other
* types, a variable where no table is bound, and the same again under the first table. Each part
* uses texts of its own.
PRIVATE cHome, cDir
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_bound_texts_" + SYS(3)
MKDIR &cDir
CD &cDir

* Two tables with the same field names in another order, of other types at each position.
CREATE TABLE one (name C(6), cf C(5), nf N(6, 2))
add("ann", "one", 1.25)
add("bob", "uno", 2.5)
CREATE TABLE two (nf N(6, 2), name C(6), cf C(5))
add("carl", "two", 3.75)
add("dora", "dos", 4.5)
add("emil", "deux", 5.25)

LOCAL e, i, aTexts[4]
PRIVATE name

? "LOCATE"
in_each("LOCATE FOR EVALUATE('name') = 'bob'", "LOCATE FOR EVALUATE('name') = 'dora'")
? RECNO(), shown("name")
* Texts whose code depends on the field's type: a width, a rounding, a sum of texts; each value
* printed, or the number of the error it raises.
aTexts[1] = "LEN(cf)"
aTexts[2] = "ROUND(nf, 1)"
aTexts[3] = "cf + 'x'"
aTexts[4] = "name"
PRIVATE cSeen
FOR i = 1 TO ALEN(aTexts)
  cSeen = ""
  SELECT one
  LOCATE FOR noted(aTexts[i])
  SELECT two
  LOCATE FOR noted(aTexts[i])
  ? cSeen
ENDFOR
* The same texts where no table is bound: a field of the selected table by name, or a variable
* when no table is selected.
SELECT one
GO 2
? "selected", shown("LEN(cf)"), shown("name")
SELECT 0
name = "a variable"
? "none selected", shown("name")
* Compiled with no table bound first, then under each table.
SELECT one
? "unbound first", shown("nf * 2")
in_each("LOCATE FOR EVALUATE('nf * 2') = 5", "LOCATE FOR EVALUATE('nf * 2') = 9")

? "SET FILTER"
in_each("SET FILTER TO EVALUATE([cf]) = 'uno'", "SET FILTER TO EVALUATE([cf]) = 'dos'")
SELECT one
SET FILTER TO
SELECT two
SET FILTER TO

? "INDEX ON key"
in_each("INDEX ON EVALUATE('name ') TAG byname", "INDEX ON EVALUATE('name ') TAG byname")
? sought("emil")
? "INDEX ON ... FOR"
in_each("INDEX ON name TAG short FOR EVALUATE('LEN(TRIM(cf))') = 3", ;
  "INDEX ON name TAG short FOR EVALUATE('LEN(TRIM(cf))') = 3")
* The tags on disk hold the right keys: the tables opened again find them.
SELECT one
USE
SELECT two
USE
USE two
SET ORDER TO byname
? "reopened", sought("carl")
SET ORDER TO short
? visible()
USE one
SET ORDER TO byname
? sought("bob")
USE
USE two
SELECT 0
USE one

? "a function called from the expression"
in_each("LOCATE FOR picked('cf', 'uno')", "LOCATE FOR picked('cf', 'deux')")
? "a macro line"
in_each("LOCATE FOR by_macro('nf', 1.3)", "LOCATE FOR by_macro('nf', 4.5)")
in_each("LOCATE FOR by_macro('cf', 'one')", "LOCATE FOR by_macro('cf', 'two')")
SELECT one
USE
SELECT two
USE

CD &cHome
RUN rm -rf &cDir

PROCEDURE add(cName, cText, nValue)
  APPEND BLANK
  REPLACE name WITH cName
  REPLACE cf WITH cText
  REPLACE nf WITH nValue
ENDPROC

* Runs the first command on table one, the second on table two, and prints what each found, or
* the number of the error it raised.
PROCEDURE in_each(cOne, cTwo)
  LOCAL e
  SELECT one
  TRY
    &cOne
    ?? " one:", FOUND(), RECNO(), visible()
  CATCH TO e
    ?? " one: error", e.ErrorNo
  ENDTRY
  SELECT two
  TRY
    &cTwo
    ?? " two:", FOUND(), RECNO(), visible()
  CATCH TO e
    ?? " two: error", e.ErrorNo
  ENDTRY
  ?
ENDPROC

* The records the filter and order let through, the record pointer kept.
FUNCTION visible()
  LOCAL n, nRec
  nRec = RECNO()
  n = 0
  SCAN
    n = n + 1
  ENDSCAN
  IF nRec <= RECCOUNT()
    GO nRec
  ENDIF
  RETURN n
ENDFUNC

* What a SEEK of the key finds in the current order, or the number of the error it raises.
FUNCTION sought(cKey)
  LOCAL e, cOut
  TRY
    SEEK cKey
    cOut = TRANSFORM(FOUND()) + " " + TRANSFORM(RECNO())
  CATCH TO e
    cOut = "error " + TRANSFORM(e.ErrorNo)
  ENDTRY
  RETURN cOut
ENDFUNC

* The text's value as text, or the number of the error it raises.
FUNCTION shown(cText)
  LOCAL e, cOut
  TRY
    cOut = TRANSFORM(EVALUATE(cText))
  CATCH TO e
    cOut = "error " + TRANSFORM(e.ErrorNo)
  ENDTRY
  RETURN cOut
ENDFUNC

* Adds the text's value (or its error) to cSeen; false, so that LOCATE goes on.
FUNCTION noted(cText)
  cSeen = cSeen + "[" + shown(cText) + "]"
  RETURN .F.
ENDFUNC

FUNCTION picked(cName, cWanted)
  RETURN ALLTRIM(EVALUATE(cName)) == cWanted
ENDFUNC

FUNCTION by_macro(cName, vWanted)
  LOCAL cLine
  PRIVATE vGot
  IF VARTYPE(vWanted) = "C"
    cLine = "vGot = ALLTRIM(" + cName + ")"
  ELSE
    cLine = "vGot = ROUND(" + cName + ", 1)"
  ENDIF
  &cLine
  RETURN vGot == vWanted
ENDFUNC
