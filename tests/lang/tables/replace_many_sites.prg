* More REPLACE statements of constant names than the stack remembers, run against two tables
* that hold the same field names at opposite places: every statement writes its own field, however
* the remembered statements evict one another.
LOCAL i, j, k, nBad, cAlias, cHome, cDir
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_replace_many_sites_" + SYS(3)
MKDIR &cDir
CD &cDir
SET EXCLUSIVE ON
CREATE TABLE ma (F01 N(6), F02 N(6), F03 N(6), F04 N(6), F05 N(6), F06 N(6), F07 N(6), F08 N(6), F09 N(6), F10 N(6), F11 N(6), F12 N(6), F13 N(6), F14 N(6), F15 N(6), F16 N(6), F17 N(6), F18 N(6), F19 N(6), F20 N(6), F21 N(6), F22 N(6), F23 N(6), F24 N(6), F25 N(6), F26 N(6), F27 N(6), F28 N(6), F29 N(6), F30 N(6), F31 N(6), F32 N(6), F33 N(6), F34 N(6), F35 N(6), F36 N(6), F37 N(6), F38 N(6), F39 N(6), F40 N(6))
CREATE TABLE mb (F40 N(6), F39 N(6), F38 N(6), F37 N(6), F36 N(6), F35 N(6), F34 N(6), F33 N(6), F32 N(6), F31 N(6), F30 N(6), F29 N(6), F28 N(6), F27 N(6), F26 N(6), F25 N(6), F24 N(6), F23 N(6), F22 N(6), F21 N(6), F20 N(6), F19 N(6), F18 N(6), F17 N(6), F16 N(6), F15 N(6), F14 N(6), F13 N(6), F12 N(6), F11 N(6), F10 N(6), F09 N(6), F08 N(6), F07 N(6), F06 N(6), F05 N(6), F04 N(6), F03 N(6), F02 N(6), F01 N(6))
FOR i = 1 TO 6
  SELECT IIF(i % 3 = 0, "mb", "ma")
  APPEND BLANK
  put(i)
ENDFOR
FOR j = 1 TO 2
  cAlias = IIF(j = 1, "ma", "mb")
  SELECT (cAlias)
  GO TOP
  SCAN
    nBad = 0
    FOR k = 1 TO 40
      IF EVALUATE("F" + STRTRAN(STR(k, 2), " ", "0")) != base() * 100 + k
        nBad = nBad + 1
      ENDIF
    ENDFOR
    ? cAlias, RECNO(), base(), nBad
  ENDSCAN
ENDFOR
SELECT ma
USE
SELECT mb
USE
CD &cHome
RUN rm -rf &cDir

FUNCTION base
  RETURN INT(F01 / 100)
ENDFUNC

FUNCTION put(v)
  REPLACE F01 WITH v * 100 + 1
  REPLACE F02 WITH v * 100 + 2
  REPLACE F03 WITH v * 100 + 3
  REPLACE F04 WITH v * 100 + 4
  REPLACE F05 WITH v * 100 + 5
  REPLACE F06 WITH v * 100 + 6
  REPLACE F07 WITH v * 100 + 7
  REPLACE F08 WITH v * 100 + 8
  REPLACE F09 WITH v * 100 + 9
  REPLACE F10 WITH v * 100 + 10
  REPLACE F11 WITH v * 100 + 11
  REPLACE F12 WITH v * 100 + 12
  REPLACE F13 WITH v * 100 + 13
  REPLACE F14 WITH v * 100 + 14
  REPLACE F15 WITH v * 100 + 15
  REPLACE F16 WITH v * 100 + 16
  REPLACE F17 WITH v * 100 + 17
  REPLACE F18 WITH v * 100 + 18
  REPLACE F19 WITH v * 100 + 19
  REPLACE F20 WITH v * 100 + 20
  REPLACE F21 WITH v * 100 + 21
  REPLACE F22 WITH v * 100 + 22
  REPLACE F23 WITH v * 100 + 23
  REPLACE F24 WITH v * 100 + 24
  REPLACE F25 WITH v * 100 + 25
  REPLACE F26 WITH v * 100 + 26
  REPLACE F27 WITH v * 100 + 27
  REPLACE F28 WITH v * 100 + 28
  REPLACE F29 WITH v * 100 + 29
  REPLACE F30 WITH v * 100 + 30
  REPLACE F31 WITH v * 100 + 31
  REPLACE F32 WITH v * 100 + 32
  REPLACE F33 WITH v * 100 + 33
  REPLACE F34 WITH v * 100 + 34
  REPLACE F35 WITH v * 100 + 35
  REPLACE F36 WITH v * 100 + 36
  REPLACE F37 WITH v * 100 + 37
  REPLACE F38 WITH v * 100 + 38
  REPLACE F39 WITH v * 100 + 39
  REPLACE F40 WITH v * 100 + 40
ENDFUNC
