* REPLACE names its field by text: the name is found again in the current table every time, so a
* REPLACE in a loop follows a change of area, of the table in the area and of its structure; a name
* that is no field of the current table (a variable, an alias-qualified field's value) fails as it
* always did, whatever the REPLACE before it found.
LOCAL e, i, k, v, cName, aF
PRIVATE cHome, cDir
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_replace_names_" + SYS(3)
MKDIR &cDir
CD &cDir
SET EXCLUSIVE ON
CREATE TABLE ta (ID N(5), NAME C(10))
APPEND BLANK
CREATE TABLE tb (CODE C(4), NAME C(6), ID N(3))
APPEND BLANK
* The same statement in one loop, the area switched under it: NAME is the second field of ta
* and of tb, ID the first of ta and the third of tb.
FOR i = 1 TO 4
  IF i % 2 = 1
    SELECT ta
  ELSE
    SELECT tb
  ENDIF
  REPLACE ID WITH i
  REPLACE name WITH "n" + STR(i, 1)
ENDFOR
? "ta", ta.ID, ta.NAME, "tb", tb.CODE, tb.NAME, tb.ID
* Another table opened in the same area: the same name at another place.
SELECT ta
USE
CREATE TABLE tc (NAME C(3), X N(2), ID N(4))
APPEND BLANK
FOR i = 1 TO 2
  REPLACE ID WITH 10 * i
  REPLACE NAME WITH "c" + STR(i, 1)
ENDFOR
? ALIAS(), ID, NAME, X
* The structure changed under the loop: a column added, one dropped, then the one written.
ALTER TABLE tc ADD COLUMN CITY C(5)
REPLACE CITY WITH "Bern"
REPLACE ID WITH 77
? ALIAS(), ID, NAME, CITY, X
ALTER TABLE tc DROP COLUMN X
AFIELDS(aF)
REPLACE ID WITH 78
? ALIAS(), ID, NAME, CITY, ALEN(aF, 1)
ALTER TABLE tc DROP COLUMN ID
TRY
  REPLACE ID WITH 79
CATCH TO e
  ? "dropped:", e.ErrorNo, e.Message
ENDTRY
* Names as expressions, in any case, and through the IN clause.
REPLACE ("ci" + "ty") WITH "Genf"
cName = "Name"
REPLACE (cName) WITH "zz"
REPLACE name WITH "yy" IN tb
? CITY, NAME, tb.NAME
* Alias-qualified names are values, not field names; a variable is no field.
v = 5
FOR k = 1 TO 2
  TRY
    REPLACE tb.ID WITH 7
    ? "tb.ID -> no error"
  CATCH TO e
    ? "tb.ID ->", e.ErrorNo, e.Message
  ENDTRY
  TRY
    REPLACE tb.CODE WITH "x"
    ? "tb.CODE -> no error"
  CATCH TO e
    ? "tb.CODE ->", e.ErrorNo, e.Message
  ENDTRY
  TRY
    REPLACE v WITH 9
    ? "v -> no error"
  CATCH TO e
    ? "v ->", e.ErrorNo, e.Message
  ENDTRY
  REPLACE NAME WITH "ok"
ENDFOR
? "v", v, "tb.ID", tb.ID, "tb.CODE", "[" + tb.CODE + "]", NAME
* A name too long for any field, one that is no field at all, then a field again.
TRY
  REPLACE a_name_much_longer_than_any_field_can_be WITH 1
CATCH TO e
  ? e.ErrorNo, e.Message
ENDTRY
REPLACE NAME WITH "ab"
? NAME
* More names than a loop usually has, each written many times in turns.
CREATE TABLE wide (F1 N(3), F2 N(3), F3 N(3), F4 N(3), F5 N(3), F6 N(3), F7 N(3), F8 N(3), F9 N(3), F10 N(3), F11 N(3), F12 N(3), F13 N(3), F14 N(3), F15 N(3), F16 N(3), F17 N(3), F18 N(3), F19 N(3), F20 N(3), F21 N(3), F22 N(3), F23 N(3), F24 N(3), F25 N(3), F26 N(3), F27 N(3), F28 N(3), F29 N(3), F30 N(3), F31 N(3), F32 N(3), F33 N(3), F34 N(3), F35 N(3), F36 N(3), F37 N(3), F38 N(3), F39 N(3), F40 N(3))
APPEND BLANK
FOR k = 1 TO 3
  FOR i = 1 TO 40
    REPLACE ("F" + LTRIM(STR(i))) WITH i + k
  ENDFOR
ENDFOR
v = 0
FOR i = 1 TO 40
  v = v + EVALUATE("F" + LTRIM(STR(i)))
ENDFOR
? "wide", F1, F17, F40, v

CD &cHome
RUN rm -rf &cDir
