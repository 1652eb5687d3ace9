* A function called by a table's filter cannot close that table or replace the filter that is
* running (1887, the table and its filter go on as before); it can still close another table.
PRIVATE cHome, cDir
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_own_filter_changes_" + SYS(3)
MKDIR &cDir
CD &cDir
MKDIR sub

CREATE TABLE t (a N(3))
LOCAL k
FOR k = 1 TO 3
  APPEND BLANK
  REPLACE a WITH k
ENDFOR
PRIVATE cInner, cLog
cInner = ""
SET FILTER TO inner()
CREATE TABLE other (x N(1))
SELECT t

try_inside("USE")
try_inside("USE IN t")
try_inside("USE IN 1")
try_inside("SET FILTER TO")
try_inside("SET FILTER TO a > 0")
try_inside("CREATE TABLE ('sub/t') (z N(1))")
? "made in sub", FILE("sub/t.dbf")
try_inside("USE IN other")
GO TOP
SKIP
? "after", SELECT(), ALIAS(), RECNO()

CD &cHome
RUN rm -rf &cDir

PROCEDURE try_inside(cCommand)
  cInner = cCommand
  cLog = ""
  GO TOP
  SKIP
  ? cCommand, "->", cLog, RECNO(), USED("t"), USED("other")
ENDPROC

* The filter runs the pending command once, then hides record 2.
FUNCTION inner()
  LOCAL c
  IF !EMPTY(cInner)
    c = cInner
    cInner = ""
    TRY
      &c
      cLog = "done"
    CATCH TO e
      cLog = TRANSFORM(e.ErrorNo)
    ENDTRY
  ENDIF
  RETURN a <> 2
ENDFUNC
