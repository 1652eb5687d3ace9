* CONTINUE before any LOCATE on the table has no condition to go on with: it finds nothing and
* leaves the record where it is, instead of ending the process. At EOF it still raises 4.
PRIVATE cHome, cDir
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_continue_first_" + SYS(3)
MKDIR &cDir
CD &cDir

CREATE TABLE t (n N(3))
LOCAL k
FOR k = 1 TO 3
  APPEND BLANK
  REPLACE n WITH k
ENDFOR
GO 2
check("CONTINUE")
? "stays", RECNO(), FOUND(), EOF()
* A LOCATE whose condition does not compile leaves no condition either.
check("LOCATE FOR n = = 1")
GO 1
check("CONTINUE")
? "after a failed LOCATE", RECNO(), FOUND()
* A later LOCATE makes CONTINUE work as usual.
LOCATE FOR n >= 2
? "locate", RECNO(), FOUND()
CONTINUE
? "continue", RECNO(), FOUND()
CONTINUE
? "continue past", FOUND(), EOF()
* A fresh table at EOF: 4 as for any CONTINUE at the end.
CREATE TABLE empty (x N(1))
check("CONTINUE")

CD &cHome
RUN rm -rf &cDir

PROCEDURE check(cCommand)
  TRY
    &cCommand
    ? cCommand, "-> no error"
  CATCH TO e
    ? cCommand, "->", e.ErrorNo, e.Message
  ENDTRY
ENDPROC
