* Language threads of one runtime run the same texts under tables of their own, of two layouts
* with the fields in another order and of other types, while the main program runs them under a
* third: each gets what the text means under its own table.
PRIVATE cHome, cDir
LOCAL w[4], i, cSeen
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_threads_bound_texts_" + SYS(3)
MKDIR &cDir
CD &cDir

CREATE TABLE main (cf C(4), nf N(5, 1), name C(8))
FOR i = 1 TO 3
  APPEND BLANK
  REPLACE cf WITH "m" + TRANSFORM(i)
  REPLACE nf WITH i / 2
  REPLACE name WITH "main" + TRANSFORM(i)
ENDFOR
FOR i = 1 TO 4
  w[i] = CREATEOBJECT("Worker", i)
ENDFOR
FOR i = 1 TO 4
  w[i].Start()
ENDFOR
cSeen = walk()
FOR i = 1 TO 4
  w[i].Join()
ENDFOR
? "main", cSeen
FOR i = 1 TO 4
  ? "worker", i, w[i].Seen
ENDFOR
USE
CD &cHome
RUN rm -rf &cDir

* The texts under the selected table's own expressions, 50 rounds: what the last round gave, and
* how many rounds gave something else.
FUNCTION walk()
  LOCAL k, cLast, cRound, nOther
  nOther = 0
  cLast = ""
  FOR k = 1 TO 50
    cRound = located([EVALUATE("name") = "main2" OR ALLTRIM(EVALUATE("name")) == "t2"]) + ;
      located([EVALUATE("LEN(cf) + ROUND(nf, 0)") > 6]) + located([by_macro("vGot = cf")]) + ;
      located([by_macro("vGot = LEN(TRANSFORM(nf)) + LEN(name)")])
    IF k > 1 AND NOT cRound == cLast
      nOther = nOther + 1
    ENDIF
    cLast = cRound
  ENDFOR
  RETURN cLast + "/ " + TRANSFORM(nOther)
ENDFUNC

* The record LOCATE FOR cond finds and vGot, or the number of the error it raises.
FUNCTION located(cCond)
  LOCAL e
  PRIVATE vGot
  vGot = .NULL.
  TRY
    LOCATE FOR &cCond
    RETURN TRANSFORM(RECNO()) + " " + TRANSFORM(vGot) + " "
  CATCH TO e
    RETURN "error " + TRANSFORM(e.ErrorNo) + " "
  ENDTRY
ENDFUNC

* Runs the line; true once the value is more than 5.
FUNCTION by_macro(cLine)
  &cLine
  RETURN VARTYPE(vGot) = "N" AND vGot > 5
ENDFUNC

DEFINE CLASS Worker AS Thread
  Id = 0
  Seen = ""
  FUNCTION Init(id)
    This.Id = id
  ENDFUNC
  FUNCTION Run()
    LOCAL cName, i
    cName = "t" + TRANSFORM(This.Id)
    IF This.Id % 2 = 0
      CREATE TABLE (cName) (nf N(6, 2), name C(6), cf C(9))
    ELSE
      CREATE TABLE (cName) (name C(4), cf N(3), nf C(2))
    ENDIF
    FOR i = 1 TO 3
      APPEND BLANK
      REPLACE name WITH "t" + TRANSFORM(i)
      IF This.Id % 2 = 0
        REPLACE cf WITH "even" + TRANSFORM(i)
        REPLACE nf WITH i * 1.5
      ELSE
        REPLACE cf WITH i * 2
        REPLACE nf WITH "o" + TRANSFORM(i)
      ENDIF
    ENDFOR
    This.Seen = walk()
    USE
  ENDFUNC
ENDDEFINE
