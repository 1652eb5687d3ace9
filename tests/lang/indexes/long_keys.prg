* Long character keys whose stored parts vary widely: shared prefixes from none to sixty bytes,
* stored bytes from none to about forty, trailing blanks from none to the whole key, blanks inside
* keys, and each key held by several records far apart, so that equal keys run across leaves. An
* ascending, a descending and a FOR tag are walked both ways and searched after they are built,
* after keys are changed, dropped and added again, and after the table is reopened.
PRIVATE cHome, cDir, nBad
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_long_keys_" + SYS(3)
MKDIR &cDir
CD &cDir

nBad = 0
CREATE TABLE lk (id N(4), k C(80), keep L)
LOCAL i
FOR i = 1 TO 600
  APPEND BLANK
  REPLACE id WITH i
  REPLACE k WITH make_key(i)
  REPLACE keep WITH MOD(i, 3) = 0
ENDFOR
INDEX ON k TAG up
INDEX ON k TAG down DESCENDING
INDEX ON k TAG kept FOR keep
verify("built")

* Every fifth record takes another key and every fourth leaves or joins the FOR tag.
SET ORDER TO
FOR i = 1 TO 600
  GO i
  IF MOD(i, 5) = 0
    REPLACE k WITH make_key(i + 37)
  ENDIF
  IF MOD(i, 4) = 0
    REPLACE keep WITH !keep
  ENDIF
ENDFOR
verify("changed")

* The changed keys go back: each is dropped from its place and added again where it was.
SET ORDER TO
FOR i = 600 TO 1 STEP -1
  GO i
  IF MOD(i, 5) = 0
    REPLACE k WITH make_key(i)
  ENDIF
ENDFOR
verify("restored")

USE
USE lk
verify("reopened")
? "mismatches", nBad

USE
CD &cHome
RUN rm -rf &cDir

* Keys repeat every 150 records; one in 150 is all blanks.
FUNCTION make_key(nId)
  LOCAL n
  n = MOD(nId, 150)
  IF n = 0
    RETURN ""
  ENDIF
  RETURN REPLICATE("k", MOD(n * 7, 61)) + CHR(65 + MOD(n, 26)) + IIF(MOD(n, 4) = 1, "  ", "") + ;
    REPLICATE("q", MOD(n * 3, 19)) + IIF(MOD(n, 9) = 2, REPLICATE("z", 30), "")
ENDFUNC

PROCEDURE verify(cWhen)
  check_tag(cWhen, "up", .F., .F.)
  check_tag(cWhen, "down", .T., .F.)
  check_tag(cWhen, "kept", .F., .T.)
ENDPROC

* The walks of a tag against the records sorted by (key, record number), backwards for the
* descending tag; then a SEEK of every record's key lands on the first record of that key in the
* tag's order.
PROCEDURE check_tag(cWhen, cTag, lDescending, lFor)
  LOCAL aWant, n, i, cWant, cGot, cBack, nMissed, cKey
  SET ORDER TO
  DIMENSION aWant[RECCOUNT() + 1]
  n = 0
  SCAN
    IF !lFor OR keep
      n = n + 1
      aWant[n] = k + STR(RECNO(), 6)
    ENDIF
  ENDSCAN
  DIMENSION aWant[n + 1]
  aWant[n + 1] = CHR(255)
  ASORT(@aWant)
  cWant = ""
  FOR i = 1 TO n
    cWant = cWant + aWant[IIF(lDescending, n + 1 - i, i)] + ","
  ENDFOR
  SET ORDER TO (cTag)
  cGot = ""
  SCAN
    cGot = cGot + k + STR(RECNO(), 6) + ","
  ENDSCAN
  cBack = ""
  GO BOTTOM
  DO WHILE !BOF()
    cBack = k + STR(RECNO(), 6) + "," + cBack
    SKIP -1
  ENDDO
  nMissed = 0
  FOR i = 1 TO RECCOUNT()
    SET ORDER TO
    GO i
    IF lFor AND !keep
      LOOP
    ENDIF
    cKey = k
    SET ORDER TO (cTag)
    SEEK cKey
    IF !FOUND() OR !(k == cKey)
      nMissed = nMissed + 1
      LOOP
    ENDIF
    SKIP -1
    IF !BOF() AND k == cKey
      nMissed = nMissed + 1
    ENDIF
  ENDFOR
  ? cWhen, cTag, n, cGot == cWant, cBack == cWant, nMissed
  IF !(cGot == cWant) OR !(cBack == cWant) OR nMissed > 0
    nBad = nBad + 1
  ENDIF
ENDPROC
