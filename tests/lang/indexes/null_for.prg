* A FOR condition that gives null holds for no record: INDEX ON takes it (also on a record where
* it is null), the tag leaves such records out and keeps them out through changes, and the table
* opens again, for writing and NOUPDATE alike.
PRIVATE cHome, cDir
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_null_for_" + SYS(3)
MKDIR &cDir
CD &cDir

CREATE TABLE t (x N(3))
LOCAL k
FOR k = 1 TO 6
  APPEND BLANK
  REPLACE x WITH k
ENDFOR
* The current record is one whose condition is null.
GO 1
INDEX ON x TAG tx FOR IIF(x < 3, .NULL., .T.)
walk("made on a null record")
GO 6
INDEX ON x TAG ty FOR IIF(x < 3, .NULL., .T.) DESCENDING
walk("made on a true record")
USE

TRY
  USE t
  SET ORDER TO tx
  walk("opened")
  * Into the null range and out of it; an appended record whose condition is null.
  GO 5
  REPLACE x WITH 1
  GO 2
  REPLACE x WITH 7
  APPEND BLANK
  REPLACE x WITH 2
  walk("changed")
  SET ORDER TO ty
  walk("descending")
  USE
  USE t NOUPDATE
  SET ORDER TO tx
  walk("no update")
  USE
CATCH TO e
  ? "error", e.ErrorNo, e.Message
ENDTRY

CD &cHome
RUN rm -rf &cDir

PROCEDURE walk(cWhen)
  LOCAL cList
  cList = ""
  GO TOP
  DO WHILE !EOF()
    cList = cList + " " + TRANSFORM(x)
    SKIP
  ENDDO
  ? cWhen + ":" + cList
ENDPROC
