* A file in the way that cannot be removed, and a target name longer than a file name may be:
* PACK, REINDEX and COPY TO fail naming that file or that name, and the table goes on as it was.
PRIVATE cHome, cDir, cName, cLong
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_blocked_names_" + SYS(3)
MKDIR &cDir
CD &cDir

CREATE TABLE t (id I, note M)
FOR i = 3 TO 1 STEP -1
  APPEND BLANK
  REPLACE id WITH i
  REPLACE note WITH "note " + TRANSFORM(i)
ENDFOR
INDEX ON id TAG id
GO 2
DELETE
USE
USE t EXCLUSIVE

* Directories holding a file, where PACK makes its new memo file and REINDEX its new index file.
cName = "t~build.fpt"
MKDIR &cName
STRTOFILE("x", cName + "/x")
cName = "t~build.cdx"
MKDIR &cName
STRTOFILE("x", cName + "/x")
cHere = ADDBS(JUSTPATH(DBF()))
TRY
  PACK
  ? "PACK done"
CATCH TO e
  ? "PACK:", e.ErrorNo, STRTRAN(e.Message, cHere, "")
ENDTRY
DO show
TRY
  REINDEX
  ? "REINDEX done"
CATCH TO e
  ? "REINDEX:", e.ErrorNo, STRTRAN(e.Message, cHere, "")
ENDTRY
DO show

* A target name of 300 bytes: the name is refused as it was given, nothing is made.
cLong = REPLICATE("c", 300)
TRY
  COPY TO (cLong)
  ? "COPY TO done"
CATCH TO e
  ? "COPY TO:", e.ErrorNo, e.Message == "Invalid path or file name: " + cLong
ENDTRY
? "files", ADIR(aFiles, "*.*")

* Out of the way, both work.
USE
RUN rm -rf t~build.fpt t~build.cdx
USE t EXCLUSIVE
PACK
REINDEX
DO show
USE

CD &cHome
RUN rm -rf &cDir

PROCEDURE show
  SET ORDER TO TAG id
  GO TOP
  DO WHILE !EOF()
    ?? "", TRANSFORM(RECNO()) + ":" + TRANSFORM(id) + IIF(DELETED(), "*", "")
    SKIP
  ENDDO
  ? ""
ENDPROC
