* After INDEX ON the new tag is the order and the record is its first one (the end of the table
* when no record is in it), wherever the record was, so that a walk without GO TOP sees every
* record; a binary tag leaves the order and the record as they were. The table holds 30 10 50 20 40
* 60; each case opens it exclusively and shared, goes to record 5, runs its commands and INDEX ON.
PRIVATE cHome, cDir
LOCAL aCases[12, 2], k, e, cShow, cMode
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_index_top_" + SYS(3)
MKDIR (cDir)
CD &cDir
CREATE TABLE empty (n N(3))
USE

* the commands before INDEX ON, INDEX ON's clauses
aCases[1, 1] = ""
aCases[1, 2] = "n TAG up"
aCases[2, 1] = ""
aCases[2, 2] = "n TAG down DESCENDING"
aCases[3, 1] = ""
aCases[3, 2] = "n TAG some FOR n > 25 AND n < 60"
aCases[4, 1] = ""
aCases[4, 2] = "n TAG none FOR n > 100"
aCases[5, 1] = ""
aCases[5, 2] = "INT(n / 20) TAG uniq UNIQUE"
aCases[6, 1] = ""
aCases[6, 2] = "-n TAG add ADDITIVE"
aCases[7, 1] = "SET FILTER TO n <> 10"
aCases[7, 2] = "n TAG filtered"
aCases[8, 1] = "SET FILTER TO n > 100"
aCases[8, 2] = "n TAG nothing"
aCases[9, 1] = "SET ORDER TO"
aCases[9, 2] = "n > 25 TAG bin BINARY"
aCases[10, 1] = "INDEX ON n TAG down DESCENDING" + CHR(10) + "GO 5"
aCases[10, 2] = "n > 25 TAG bin2 BINARY"
aCases[11, 1] = "SET DELETED ON" + CHR(10) + "GO 2" + CHR(10) + "DELETE" + CHR(10) + "GO 5"
aCases[11, 2] = "n TAG live"
aCases[12, 1] = "GO 3"
aCases[12, 2] = "n TAG cand CANDIDATE"
FOR k = 1 TO ALEN(aCases, 1)
  cShow = "INDEX ON " + aCases[k, 2]
  FOR EACH cMode IN ARRAY("EXCLUSIVE", "SHARED")
    make_nums()
    USE nums &cMode
    GO 5
    TRY
      IF !EMPTY(aCases[k, 1])
        EXECSCRIPT(aCases[k, 1])
      ENDIF
      EXECSCRIPT("INDEX ON " + aCases[k, 2])
      cShow = cShow + " | " + cMode + " " + walk()
    CATCH TO e
      cShow = cShow + " | " + cMode + " error " + TRANSFORM(e.ErrorNo)
    ENDTRY
    SET FILTER TO
    SET DELETED OFF
    USE
  ENDFOR
  ? cShow
ENDFOR

* An empty table ends at once; SCAN WHILE, which starts where the record is, sees every record.
USE empty
INDEX ON n TAG n
? "empty", RECNO(), EOF()
make_nums()
USE nums
GO 4
INDEX ON n TAG n
LOCAL cSeen
cSeen = ""
SCAN WHILE n < 100
  cSeen = cSeen + TRANSFORM(n) + " "
ENDSCAN
? "scan while", cSeen
USE
CD &cHome
RUN rm -rf &cDir

* The record, the order and the values a walk from there sees.
FUNCTION walk()
  LOCAL cOut
  cOut = TRANSFORM(RECNO()) + " [" + ORDER() + "]:"
  DO WHILE !EOF()
    cOut = cOut + " " + TRANSFORM(n)
    SKIP
  ENDDO
  RETURN cOut
ENDFUNC

* nums anew, without tags: 30 10 50 20 40 60.
PROCEDURE make_nums()
  LOCAL k
  IF FILE("nums.cdx")
    DELETE FILE nums.cdx
  ENDIF
  IF FILE("nums.dbf")
    DELETE FILE nums.dbf
  ENDIF
  CREATE TABLE nums (n N(3))
  FOR k = 1 TO 6
    APPEND BLANK
    REPLACE n WITH VAL(SUBSTR("030010050020040060", k * 3 - 2, 3))
  ENDFOR
  USE
ENDPROC
