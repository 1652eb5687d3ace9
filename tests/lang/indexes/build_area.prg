* Tags built one after another share the memory their keys are sorted in: a bigger table after a
* smaller one, a smaller one again, and a build refused from inside another one's key leave every
* tag in the order it always had (the walks are checked against that order).
PRIVATE cHome, cDir
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_build_area_" + SYS(3)
MKDIR &cDir
CD &cDir
SET EXCLUSIVE ON
CREATE TABLE small (K C(12), D D)
fill(30)
INDEX ON K TAG k
? "small", walk()
SELECT 0
CREATE TABLE big (K C(12), D D)
fill(8000)
* Keys that differ in more than eight bytes, many alike in the first eight that differ, and long
* enough that the memory the first table took is too small.
INDEX ON K + SPACE(200) + DTOS(D) TAG kd
? "big", digest()
INDEX ON D TAG d DESCENDING
? "big descending", digest()
SELECT small
INDEX ON SUBSTR(K, 5) TAG tail
? "small again", walk()
* A key whose evaluation builds a tag of another table.
SELECT big
TRY
   INDEX ON nested(K) TAG nest
CATCH TO e
   ? "nested", e.ErrorNo
ENDTRY
INDEX ON RIGHT(K, 3) + K TAG after
? "after", digest()
USE
SELECT small
USE
CD &cHome
RUN rm -rf &cDir

PROCEDURE fill(n)
   LOCAL i
   FOR i = 1 TO n
      APPEND BLANK
      REPLACE K WITH CHR(65 + i % 3) + "x" + STR((i * 37) % 11, 2) + "-" + STR(i % 5, 1) + "y" + STR((i * 7) % 13, 3)
      REPLACE D WITH {^2024-01-01} + i % 40
   ENDFOR
ENDPROC

FUNCTION walk()
   LOCAL s
   s = ""
   GO TOP
   DO WHILE !EOF()
      s = s + LTRIM(STR(RECNO())) + " "
      SKIP
   ENDDO
   RETURN s
ENDFUNC

* The walk's record numbers folded into one number, and how many there were: any other order of
* the same records gives another number.
FUNCTION digest()
   LOCAL n, h
   n = 0
   h = 0
   GO TOP
   DO WHILE !EOF()
      h = (h * 31 + RECNO()) % 1000003
      n = n + 1
      SKIP
   ENDDO
   RETURN LTRIM(STR(n)) + " records, " + LTRIM(STR(h))
ENDFUNC

FUNCTION nested(k)
   SELECT small
   INDEX ON K TAG inner
   RETURN k
ENDFUNC
