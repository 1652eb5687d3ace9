* A LOCAL read by name in a loop reads the variable until the table names are read from has a
* field of its name, whichever table is selected on each round, and again once it has none.
PRIVATE cHome, cDir
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_local_reads_" + SYS(3)
MKDIR &cDir
CD &cDir

CREATE TABLE plain (a C(3))
APPEND BLANK
REPLACE a WITH "p"
SELECT 0
CREATE TABLE named (n N(3), a C(3))
APPEND BLANK
REPLACE n WITH 7
REPLACE a WITH "q"
SELECT 0
LOCAL n, k, cRound
n = 100
FOR k = 1 TO 7
  DO CASE
  CASE k = 1
    SELECT 0
  CASE k = 2 .OR. k = 3
    SELECT plain
  CASE k = 4 .OR. k = 5
    SELECT named
  CASE k = 6
    SELECT plain
  CASE k = 7
    USE IN plain
    SELECT named
    USE
  ENDCASE
  cRound = STR(k, 1) + ":" + ALIAS() + "="
  ?? cRound, n, m.n, " "
  n = n + 1
ENDFOR
?
* The same read while fields are added to and dropped from the selected table.
CREATE TABLE grows (a C(3))
APPEND BLANK
FOR k = 1 TO 3
  IF k = 2
    ALTER TABLE grows ADD COLUMN n N(3)
    REPLACE n WITH 55
  ENDIF
  IF k = 3
    ALTER TABLE grows DROP COLUMN n
  ENDIF
  ?? n, " "
ENDFOR
?
USE
CD &cHome
RUN rm -rf &cDir
