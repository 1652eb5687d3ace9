* A walk of a shared tag while another open of the table changes a record between two steps.
* The walker's copy of its leaf is older than the change: the record it steps to next may have
* left that place (here a blank record given its key, which moves it from the top of the tag to
* the middle). The step then goes on from the pair it left, in the tag as it is now: the keys
* read never go the wrong way, the moved record comes at its new place, and no record comes
* twice. Each case walks on one tag of the field and on one of an expression of it (which a step
* judges by the tag's version rather than by the record's key), in every way a walk goes; the
* last walks a tag that a record leaves by its FOR condition, its key unchanged.
PRIVATE cHome, cDir
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_walk_beside_writer_" + SYS(3)
MKDIR &cDir
CD &cDir

LOCAL aTags[2], i
aTags[1] = "k"
aTags[2] = "ks"
FOR i = 1 TO 2
  ? "tag " + aTags[i]
  * SKIP from the first of three blank records; the second gets its key.
  walk(aTags[i], "GO TOP", 2, 25, "SKIP")
  * SKIP -1 from the first keyed record; the blank one before it gets its key.
  walk(aTags[i], "GO 4", 3, 15, "SKIP -1")
  * The same in descending order, by SKIP.
  walk(aTags[i] + " DESCENDING", "GO 4", 3, 15, "SKIP")
  * SKIP 2 counts the records where they are now.
  walk(aTags[i], "GO TOP", 2, 25, "SKIP 2")
  * SEEK, then SKIP.
  walk(aTags[i], "SEEK " + IIF(i = 1, "0", "STR(0, 10)"), 2, 25, "SKIP")
  * SCAN WHILE, the change made in the loop's first round.
  walk(aTags[i], "GO TOP", 2, 25, "SCAN")
  * At the last key: a record appended meanwhile comes next.
  walk(aTags[i], "GO BOTTOM", 0, 40, "SKIP")
ENDFOR
* A tag whose FOR condition reads another field: the second record leaves it by that field, its
* key staying as it was.
? "tag kw"
walk("kw", "GO TOP", 2, -1, "SKIP")

CD &cHome
RUN rm -rf &cDir

* Records 1 to 3 blank, 4 to 6 with keys 10, 20, 30. The walker stands where cPlace puts it in
* the order cOrder, the writer changes a record (change), and the walker goes on by cStep to the
* end of the order and prints what it met.
PROCEDURE walk(cOrder, cPlace, nRecord, nKey, cStep)
  LOCAL i, cMet
  IF FILE("walk.dbf")
    DELETE FILE walk.dbf
    DELETE FILE walk.cdx
  ENDIF
  CREATE TABLE walk (k N(10), w N(1))
  FOR i = 1 TO 6
    APPEND BLANK
    IF i > 3
      REPLACE k WITH (i - 3) * 10
    ENDIF
  ENDFOR
  INDEX ON STR(k, 10) TAG ks
  INDEX ON k TAG kw FOR w = 0
  INDEX ON k TAG k
  USE
  USE walk SHARED ALIAS walker
  SET ORDER TO &cOrder
  &cPlace
  cMet = ""
  IF cStep == "SCAN"
    SCAN WHILE k < 100
      cMet = cMet + " " + met()
      IF RECNO() = 1
        change(nRecord, nKey)
      ENDIF
    ENDSCAN
  ELSE
    cMet = cMet + " " + met()
    change(nRecord, nKey)
    DO WHILE .T.
      &cStep
      IF EOF() OR BOF()
        EXIT
      ENDIF
      cMet = cMet + " " + met()
    ENDDO
  ENDIF
  ? PADR(cOrder, 14), PADR(cPlace, 16), PADR(cStep, 8), LTRIM(cMet)
  USE IN walker
ENDPROC

* Another open of the table gives record nRecord the key nKey (record 0: appends one with it; a
* key below 0: sets w of the record instead).
PROCEDURE change(nRecord, nKey)
  USE walk SHARED AGAIN IN 0 ALIAS writer
  SELECT writer
  IF nRecord = 0
    APPEND BLANK
  ELSE
    GO nRecord
  ENDIF
  IF nKey < 0
    REPLACE w WITH 1
  ELSE
    REPLACE k WITH nKey
  ENDIF
  USE
  SELECT walker
ENDPROC

* The key read from the record, and the record.
FUNCTION met()
  RETURN TRANSFORM(k) + "/" + TRANSFORM(RECNO())
ENDFUNC
