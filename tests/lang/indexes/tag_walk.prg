* Walks in tag order by SKIP and EOF(): the table held exclusively (its records read from the
* mapped file) and shared, records changed by REPLACE during the walk, SET DELETED, a filter, a
* descending tag, EOF() and BOF() naming an area, and SKIP n / SKIP -1 around both ends.
PRIVATE cHome, cDir
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_tag_walk_" + SYS(3)
MKDIR &cDir
CD &cDir

SET EXCLUSIVE ON
CREATE TABLE w (id N(4), city C(6), due D)
LOCAL i
FOR i = 1 TO 40
  APPEND BLANK
  REPLACE id WITH i
  REPLACE city WITH "C" + STR(i % 7, 1)
  REPLACE due WITH {^2024-01-01} + (i * 13) % 29
ENDFOR
INDEX ON city + DTOS(due) TAG citydue
INDEX ON id TAG iddown DESCENDING
SET ORDER TO TAG citydue
? "exclusive", walk()

* A REPLACE of the key while walking: the walk goes on from the record's new place.
GO TOP
i = 0
DO WHILE !EOF() .AND. i < 60
  i = i + 1
  IF id % 5 = 0
    REPLACE city WITH "C9"
  ENDIF
  SKIP
ENDDO
? "replaced", i, RECNO(), EOF()
? "after", walk()

* Deleted records hidden, then shown again.
GO TOP
DO WHILE !EOF()
  IF id % 3 = 0
    DELETE
  ENDIF
  SKIP
ENDDO
SET DELETED ON
? "deleted on", walk()
SET DELETED OFF
? "deleted off", walk()

SET FILTER TO id % 4 = 1
? "filter", walk()
SET DELETED ON
? "filter+deleted", walk()
SET DELETED OFF
SET FILTER TO

SET ORDER TO TAG iddown
? "descending", walk()
SET ORDER TO TAG citydue DESCENDING
? "citydue descending", walk()
SET ORDER TO TAG citydue

* The ends: SKIP n past either end, SKIP -1 off the first key, SKIP at EOF.
GO TOP
? "top", id, BOF(), EOF()
SKIP -1
? "skip -1", id, BOF(), EOF(), RECNO()
check("SKIP -1")
SKIP 3
? "skip 3", id, BOF(), EOF()
SKIP 1000
? "skip 1000", BOF(), EOF(), RECNO()
check("SKIP")
SKIP -2
? "skip -2 from eof", id, BOF(), EOF()
GO BOTTOM
? "bottom", id
SKIP
? "past bottom", EOF(), RECNO()

* EOF() and BOF() of another area, by alias and by number, in the plain and the general form.
SELECT 0
CREATE TABLE other (x N(2))
APPEND BLANK
SELECT w
GO BOTTOM
SKIP
SELECT other
? "other", EOF(), EOF("w"), EOF(1), BOF("w")
SKIP
? "other skip", EOF(), EOF("w"), RECNO()
SKIP -1 IN w
? "skip in w", EOF("w"), RECNO("w")
USE
SELECT w
USE

* The same walks with the table shared: read through the descriptor.
SET EXCLUSIVE OFF
USE w
SET ORDER TO TAG citydue
? "shared", walk()
SET DELETED ON
? "shared deleted on", walk()
SET DELETED OFF
SET ORDER TO TAG iddown
? "shared descending", walk()
USE

CD &cHome
RUN rm -rf &cDir

FUNCTION walk()
  LOCAL cOut, n
  cOut = ""
  n = 0
  GO TOP
  DO WHILE !EOF()
    cOut = cOut + LTRIM(STR(id)) + " "
    n = n + 1
    SKIP
  ENDDO
  RETURN LTRIM(STR(n)) + ": " + cOut
ENDFUNC

PROCEDURE check(cCommand)
  TRY
    &cCommand
    ? cCommand, "-> no error", RECNO(), EOF()
  CATCH TO e
    ? cCommand, "->", e.ErrorNo, e.Message
  ENDTRY
ENDPROC
