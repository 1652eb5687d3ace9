* CREATE TABLE makes its files under build names and puts them in place when they are complete.
* What lies under the table's name without a table (a memo or index file), and build files a
* stopped create or copy left, are no one's: the create replaces or removes them. An existing
* table, or a complete copy waiting to take the name, keeps it (7). A memo file takes the name the
* table's extension gives it.
PRIVATE cHome, cDir
LOCAL e
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_create_leftovers_" + SYS(3)
MKDIR &cDir
CD &cDir

* Leftovers under the name and under the build names.
STRTOFILE("junk", "a.fpt")
STRTOFILE("junk", "a.cdx")
STRTOFILE("junk", "a~build.dbf")
STRTOFILE("junk", "a~build.fpt")
CREATE TABLE a (id I)
USE
files()
STRTOFILE("junk", "b.fpt")
CREATE TABLE b (id I, note M)
APPEND BLANK
REPLACE note WITH "a memo"
USE
USE b
? "b:", note, FILETOSTR("b.fpt") == "junk"
USE
files()

* Taken: a table, and a copy that was complete when its process stopped.
check('CREATE TABLE a (other C(3))')
USE b
COPY TO d
USE
STRTOFILE(FILETOSTR("d.dbf"), "d~new.dbf")
DELETE FILE d.dbf
check('CREATE TABLE d (other C(3))')
USE d
? "d:", RECCOUNT(), note
USE
files()
check('CREATE TABLE f (id I, id I)')
files()

* Memo files named after the table's extension.
CREATE TABLE ("g.DBF") (note M)
APPEND BLANK
REPLACE note WITH "upper"
USE
CREATE TABLE ("h.scx") (note M)
APPEND BLANK
REPLACE note WITH "form"
USE
USE ("h.scx")
? "h:", note
USE
files()

CD &cHome
RUN rm -rf &cDir

PROCEDURE check(cCommand)
  LOCAL e
  TRY
    &cCommand
    ? cCommand, "-> made"
    USE
  CATCH TO e
    ? cCommand, "->", e.ErrorNo, e.Message
  ENDTRY
ENDPROC

PROCEDURE files()
  LOCAL a, n, k, cRow
  n = ADIR(a, "*")
  cRow = "files:"
  ASORT(a)
  FOR k = 1 TO n
    cRow = cRow + " " + a[k, 1]
  ENDFOR
  ? cRow
ENDPROC
