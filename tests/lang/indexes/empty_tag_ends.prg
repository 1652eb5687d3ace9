* A tag without keys (a FOR no record meets, or any tag after ZAP) has its beginning and its end
* in one place: GO BOTTOM stands at both, as GO TOP does, so the backward walk ends at once; a
* step back at the beginning is refused. Every walk is bounded, so a wrong answer shows as a
* count instead of running for ever.
PRIVATE cHome, cDir
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_empty_tag_ends_" + SYS(3)
MKDIR &cDir
CD &cDir

CREATE TABLE t (name C(8), n N(4))
LOCAL i, e
FOR i = 1 TO 5
  APPEND BLANK
  REPLACE name WITH CHR(64 + i)
  REPLACE n WITH i
ENDFOR
INDEX ON name TAG none FOR n > 100
INDEX ON name TAG down FOR n < 0 DESCENDING
INDEX ON name TAG name

FOR EACH cTag IN ARRAY("none", "down")
  SET ORDER TO &cTag
  GO BOTTOM
  ? cTag, "bottom", BOF(), EOF(), back()
  GO TOP
  ? cTag, "top", BOF(), EOF(), back()
  TRY
    SKIP -1
  CATCH TO e
    ? cTag, "step back", e.ErrorNo
  ENDTRY
ENDFOR

* Chosen at the end of file: the end stays, and a step back reaches the beginning.
SET ORDER TO
GO BOTTOM
SKIP
SET ORDER TO none
? "chosen at eof", BOF(), EOF()
SKIP -1
? "then back", BOF(), EOF()

* A tag with keys still walks back to its first key.
SET ORDER TO name
GO BOTTOM
? "name", back()

ZAP
SET ORDER TO name
GO BOTTOM
? "after zap", BOF(), EOF(), back()

USE
CD &cHome
RUN rm -rf &cDir

* Steps back from where the table stands up to its beginning, at most 10.
FUNCTION back()
  LOCAL k
  k = 0
  DO WHILE !BOF() AND k < 10
    k = k + 1
    SKIP -1
  ENDDO
  RETURN k
ENDFUNC
