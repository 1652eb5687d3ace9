* A table whose structural index file is damaged or lost. A damaged file keeps the table closed
* (2066); a lost one is named (1707) to a shared or read-only open, while an exclusive open for
* writing takes the table without tags. That open changes nothing on disk: a session that only
* reads leaves the table byte for byte as it was, and a file put back is used by the next open.
* The first write of the table takes the header's flag away (INDEX ON sets it again, for its new
* file). The records are never touched.
PRIVATE cHome, cDir
LOCAL e, i, aTags[1], cTable, cGood, cHow, cWrite, cHeader
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_lost_index_" + SYS(3)
MKDIR &cDir
CD &cDir

CREATE TABLE t (name C(8), n N(4))
FOR i = 1 TO 5
  APPEND BLANK
  REPLACE name WITH CHR(70 - i) + "x"
  REPLACE n WITH i
ENDFOR
INDEX ON name TAG name
INDEX ON n TAG n
USE
cTable = FILETOSTR("t.dbf")
cGood = FILETOSTR("t.cdx")

* Damaged: every open refuses it, naming the file.
STRTOFILE(REPLICATE(CHR(0), 1536), "t.cdx")
FOR EACH cHow IN ARRAY("EXCLUSIVE", "SHARED")
  TRY
    USE t &cHow
    ? cHow, "opened"
  CATCH TO e
    ? cHow, e.ErrorNo, RIGHT(e.Message, 40)
  ENDTRY
ENDFOR

* Lost: shared and read-only opens are told which file is missing, and leave the header as it was.
DELETE FILE t.cdx
FOR EACH cHow IN ARRAY("SHARED", "NOUPDATE")
  TRY
    USE t &cHow
    ? cHow, "opened"
  CATCH TO e
    ? cHow, e.ErrorNo, RIGHT(e.Message, 21)
  ENDTRY
ENDFOR

* The exclusive open has the records and no tags. Reading them changes nothing: the table file is
* as it was, and once the index file is back every open has its tags again.
USE t EXCLUSIVE
? "exclusive", RECCOUNT(), ATAGINFO(aTags)
SCAN
  ?? "", RTRIM(name)
ENDSCAN
?
GO BOTTOM
LOCATE FOR n = 3
USE
? "unchanged", FILETOSTR("t.dbf") == cTable
STRTOFILE(cGood, "t.cdx")
USE t SHARED
SET ORDER TO TAG n
SEEK 4
? "put back", ATAGINFO(aTags), FOUND(), RECNO()
USE
USE t EXCLUSIVE
APPEND BLANK
REPLACE n WITH 77
SET ORDER TO TAG n
SEEK 77
? "new record keyed", FOUND(), RECNO()
USE

* Each statement on the table opened without its index file: whether the table file changed, the
* header's flag afterwards, and whether an index file is there.
FOR EACH cWrite IN ARRAY("GO BOTTOM", "REINDEX", "APPEND BLANK", "REPLACE n WITH 9", "DELETE", "PACK", "ZAP", ;
    "INDEX ON n TAG n")
  STRTOFILE(cTable, "t.dbf")
  IF FILE("t.cdx")
    DELETE FILE t.cdx
  ENDIF
  USE t EXCLUSIVE
  &cWrite
  USE
  cHeader = FILETOSTR("t.dbf")
  ? PADR(cWrite, 17), cHeader == cTable, BITAND(ASC(SUBSTR(cHeader, 29, 1)), 1), FILE("t.cdx")
ENDFOR

* A whole record behind the header's count (its writer stopped before counting it) is counted in
* by the exclusive open: a write, without a key, so the flag goes.
STRTOFILE(cTable + " Qx        99", "t.dbf")
IF FILE("t.cdx")
  DELETE FILE t.cdx
ENDIF
USE t EXCLUSIVE
GO BOTTOM
? "counted in", RECCOUNT(), RTRIM(name), n
USE
? "flag after counting in", BITAND(ASC(SUBSTR(FILETOSTR("t.dbf"), 29, 1)), 1)

* After a write, an index file put back (it lacks the change) is not used, and any open takes
* the table without tags.
STRTOFILE(cTable, "t.dbf")
IF FILE("t.cdx")
  DELETE FILE t.cdx
ENDIF
USE t EXCLUSIVE
REPLACE name WITH "Zx"
USE
STRTOFILE(cGood, "t.cdx")
USE t SHARED
? "shared after a write", RECCOUNT(), ATAGINFO(aTags), RTRIM(name)
USE
DELETE FILE t.cdx

* INDEX ON builds the tags again.
USE t EXCLUSIVE
INDEX ON name TAG name
USE t SHARED
SET ORDER TO name
SEEK "Cx"
? "rebuilt", FOUND(), RECNO(), ATAGINFO(aTags)
GO TOP
SCAN
  ?? "", RTRIM(name)
ENDSCAN
?
USE

CD &cHome
RUN rm -rf &cDir
