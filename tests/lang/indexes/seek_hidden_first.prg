* SEEK finds the first record of the key, in the order of the search, that passes SET DELETED and
* the filter, also where the first records of that key are hidden; in an ascending and a
* descending tag, and against the tag's direction.
PRIVATE cHome, cDir
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_seek_hidden_" + SYS(3)
MKDIR &cDir
CD &cDir

* Orders of customer A are records 1, 3 and 4: the newest (4) comes first in the descending tag.
CREATE TABLE orders (cust C(4), no N(3))
LOCAL k, aCust
aCust = ARRAY("A", "B", "A", "A", "C", "B")
FOR k = 1 TO ALEN(aCust)
  APPEND BLANK
  REPLACE cust WITH aCust[k]
  REPLACE no WITH k
ENDFOR
INDEX ON cust TAG up
INDEX ON cust TAG down DESCENDING

* Hiding, order, SEEK.
LOCAL aCases
aCases = ARRAY( ;
  "", "up", [SEEK "A"], ;
  "", "down", [SEEK "A"], ;
  "deleted 4", "up", [SEEK "A"], ;
  "deleted 4", "down", [SEEK "A"], ;
  "deleted 4", "up", [SEEK "A" DESCENDING], ;
  "deleted 4", "down", [SEEK "A" ASCENDING], ;
  "filter no <> 4", "down", [SEEK "A"], ;
  "filter no < 3", "down", [SEEK "A"], ;
  "filter no <> 1", "down", [SEEK "A" ASCENDING], ;
  "filter no <> 1", "up", [SEEK "A"], ;
  "filter no > 1", "down", [SEEK "A"], ;
  "filter cust <> 'A'", "down", [SEEK "A"], ;
  "filter cust <> 'A'", "up", [SEEK "A"], ;
  "filter cust <> 'A'", "down", [SEEK "A" NEAR ON], ;
  "filter no <> 4", "down", [SEEK "B" AFTER], ;
  "filter no <> 6", "down", [SEEK "B"], ;
  "filter no <> 6", "down", [SEEK "B" SAME], ;
  "deleted 5", "down", [SEEK "C"], ;
  "deleted 5", "down", [SEEK "C" NEAR ON])
FOR k = 1 TO ALEN(aCases) STEP 3
  show(aCases[k], aCases[k + 1], aCases[k + 2])
ENDFOR

USE
CD &cHome
RUN rm -rf &cDir

PROCEDURE show(cHide, cOrder, cSeek)
  LOCAL cWhat
  IF cHide = "deleted "
    GO VAL(SUBSTR(cHide, 9))
    DELETE
    SET DELETED ON
  ENDIF
  IF cHide = "filter "
    cWhat = SUBSTR(cHide, 8)
    SET FILTER TO &cWhat
  ENDIF
  SET ORDER TO &cOrder
  GO TOP
  &cSeek
  ? PADR(cHide, 18), PADR(cOrder, 4), PADR(cSeek, 20), FOUND(), EOF(), RECNO(), ;
    IIF(EOF(), "", cust + STR(no, 2))
  SET FILTER TO
  IF cHide = "deleted "
    SET DELETED OFF
    GO VAL(SUBSTR(cHide, 9))
    RECALL
  ENDIF
ENDPROC
