* A new order chosen while the table stands at the beginning of file, where the record stays
* current: the following steps go on from that record's place in the new order.
PRIVATE cHome, cDir
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_order_at_bof_" + SYS(3)
MKDIR &cDir
CD &cDir

CREATE TABLE letters (k C(3), v N(3))
LOCAL s
FOR EACH s IN ARRAY("d", "b", "a", "c", "e")
  APPEND BLANK
  REPLACE k WITH s
  REPLACE v WITH 10 - RECNO()
ENDFOR
* By k: records 3 2 4 1 5; by v: 5 4 3 2 1.
INDEX ON k TAG byk
INDEX ON v TAG byv

SET ORDER TO byk
GO TOP
SKIP -1
SET ORDER TO byv
? "byk to byv", RECNO(), walk()

SET ORDER TO byk
GO TOP
SKIP -1
SET ORDER TO byv DESCENDING
? "byk to byv descending", RECNO(), walk()

SET ORDER TO
GO TOP
SKIP -1
SET ORDER TO byk
? "physical to byk", RECNO(), walk()

SET ORDER TO byv
GO TOP
SKIP -1
SET ORDER TO byv DESCENDING
? "byv to byv descending", RECNO(), walk()

* A new tag becomes the order the same way: by -v the records run 1 2 3 4 5.
SET ORDER TO
GO TOP
SKIP -1
INDEX ON -v TAG negv
? "physical to new tag", RECNO(), walk()

USE
CD &cHome
RUN rm -rf &cDir

* The records after the current one, up to the end of file.
FUNCTION walk()
  LOCAL cOut
  cOut = ""
  SKIP
  DO WHILE !EOF()
    cOut = cOut + TRANSFORM(RECNO()) + " "
    SKIP
  ENDDO
  RETURN "[" + ALLTRIM(cOut) + "]"
ENDFUNC
