* A table whose structural index file is damaged or lost. A damaged file keeps the table closed
* (2066); a lost one is named (1707) to a shared or read-only open, while an exclusive open for
* writing takes the table without tags, records that in its header, and lets INDEX ON build the
* tags again. The records are never touched.
PRIVATE cHome, cDir
LOCAL e, i, aTags[1]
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

* The way back: the exclusive open has the records and no tags; INDEX ON builds them again.
USE t EXCLUSIVE
? "exclusive", RECCOUNT(), ATAGINFO(aTags)
SCAN
  ?? "", RTRIM(name)
ENDSCAN
?
USE
* The header no longer announces the file: any open now takes the table without tags.
USE t SHARED
? "shared after", RECCOUNT(), ATAGINFO(aTags), FILE("t.cdx")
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
