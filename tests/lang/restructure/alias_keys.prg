* Tags whose key or FOR expression names the fields through the table's alias (alias.field) are
* built over the new records by PACK, ALTER TABLE and COPY TO WITH CDX, like plainly named ones.
PRIVATE cHome, cDir
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_alias_keys_" + SYS(3)
MKDIR &cDir
CD &cDir

CREATE TABLE t (k N(3), c C(5))
LOCAL i
FOR i = 1 TO 5
  APPEND BLANK
  REPLACE k WITH i
  REPLACE c WITH CHR(70 - i)
ENDFOR
INDEX ON t.c TAG byc
INDEX ON k TAG oddk FOR MOD(t.k, 2) = 1
show("indexed")
GO 2
DELETE
PACK
show("pack")
ALTER TABLE t ADD COLUMN z L
show("add column")
* The rebuilt tags follow later changes.
SET ORDER TO
GO 1
REPLACE c WITH "0"
APPEND BLANK
REPLACE k WITH 7
REPLACE c WITH "B"
show("replaced")
ALTER TABLE t DROP COLUMN z
show("drop column")
* The copy's keys name the alias t, which stays open beside it.
COPY TO t2 WITH CDX
SELECT 0
USE t2
show("copy")
USE
SELECT t
USE

CD &cHome
RUN rm -rf &cDir

PROCEDURE show(cWhat)
  LOCAL nTag, cTag, cRow
  FOR nTag = 1 TO 2
    cTag = IIF(nTag = 1, "byc", "oddk")
    SET ORDER TO (cTag)
    cRow = cWhat + " " + cTag + ":"
    SCAN
      cRow = cRow + " " + TRANSFORM(k) + "/" + RTRIM(c)
    ENDSCAN
    ? cRow
  ENDFOR
  SET ORDER TO
ENDPROC
