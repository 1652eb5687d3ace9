* On a table held exclusively, REPLACE writes the record in place while no index file is open
* and keeps every tag current once one is: the writes follow the index file as it comes and goes.
PRIVATE cHome, cDir
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_replace_index_" + SYS(3)
MKDIR &cDir
CD &cDir

SET EXCLUSIVE ON
CREATE TABLE t (k N(4), s C(6))
LOCAL i
FOR i = 1 TO 5
  APPEND BLANK
  REPLACE k WITH i * 10
  REPLACE s WITH "r" + LTRIM(STR(i))
ENDFOR
GO 2
REPLACE k WITH 25
INDEX ON k TAG k
GO 3
REPLACE k WITH 5
SEEK 5
? "after INDEX ON:", FOUND(), RECNO(), s
SEEK 30
? "old key gone:", FOUND()
DELETE TAG ALL
GO 4
REPLACE k WITH 41
? "no tag:", k, ORDER()
INDEX ON k TAG k2
GO 1
REPLACE k WITH 99
SEEK 99
? "new tag:", FOUND(), RECNO()
SET ORDER TO TAG k2
GO TOP
DO WHILE !EOF()
  ?? k, " "
  SKIP
ENDDO
?
USE
CD &cHome
RUN rm -rf &cDir
